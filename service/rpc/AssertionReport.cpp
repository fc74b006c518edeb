/*
 * Builds a failed-check report from the base file name, line and expression text, and writes it
 * with a closing question to standard error.
 */
#include "AssertionReport.h"

#include <fmt/format.h>

#include <cstring>
#include <string>

#include "platform/ConsoleOutput.h"

std::string AssertionReportText(const char* file, int line, const char* expression) {
    const char* slash = std::strrchr(file, '/');
    const char* fileName = slash ? slash + 1 : file;
    return fmt::format("Error:\n\nFile:  {}\nLine:  {}\nExpr:  {}\n\n", fileName, line, expression);
}

void AssertionReport(const char* file, int line, const char* expression) {
    std::string text = "Error Report\n" + AssertionReportText(file, line, expression) +
                       "Do you want to keep running anyway?\n";
    platform::WriteStandardError(text);
}
