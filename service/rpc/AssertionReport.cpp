#include "AssertionReport.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstring>
#include <string>

std::string AssertionReportText(const char* file, int line, const char* expression) {
    const char* slash = std::strrchr(file, '/');
    const char* fileName = slash ? slash + 1 : file;
    return fmt::format("Error:\n\nFile:  {}\nLine:  {}\nExpr:  {}\n\n", fileName, line, expression);
}

void AssertionReport(const char* file, int line, const char* expression) {
    std::string text = "Error Report\n" + AssertionReportText(file, line, expression) +
                       "Do you want to keep running anyway?\n";
    ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}
