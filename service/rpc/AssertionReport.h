#pragma once

// The service's report of a failed internal check: the report goes to standard error and
// execution continues as if the check had held.
void AssertionReport(const char* file, int line, const char* expression);

// The report's text, without the closing question.
#include <string>
std::string AssertionReportText(const char* file, int line, const char* expression);

#define ORRELIN_ASSERT(expr)                                     \
    do {                                                         \
        if (!(expr)) AssertionReport(__FILE__, __LINE__, #expr); \
    } while (0)
