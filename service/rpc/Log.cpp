/*
 * Puts the text and a newline in one buffer and hands it to the platform's standard-output writer.
 */
#include "Log.h"

#include <string>

#include "platform/ConsoleOutput.h"

void Log(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    platform::WriteStandardOutput(line);
}
