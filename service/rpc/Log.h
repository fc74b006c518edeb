#pragma once

#include <string_view>

// The service's one log operation: the text and a newline to standard output, as one write.
void Log(std::string_view text);
