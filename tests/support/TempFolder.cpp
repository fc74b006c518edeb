/*
 * Makes a uniquely named folder under the system temporary folder for one test, and removes it
 * with all its contents on destruction, ignoring removal errors. Construction throws if mkdtemp
 * fails. The free functions read back the files a test made, or replace one by writing beside it
 * and renaming.
 */
#include "TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orrelin_test {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orrelin-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void ReplaceFile(const std::string& path, const std::string& content) {
    // The unnamed stream is closed at the end of this statement, so its content is flushed before
    // the rename.
    std::ofstream(path + ".new", std::ios::binary) << content;
    std::filesystem::rename(path + ".new", path);
}

}  // namespace orrelin_test
