// A private folder for one test, and reading back the files a test made.
#pragma once

#include <string>
#include <vector>

namespace orrelin_test {

// A fresh folder below the system's temporary folder, removed with everything in it when the
// object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The whole file (empty when it cannot be read), and its lines without line ends.
std::string ReadFile(const std::string& path);
std::vector<std::string> ReadLines(const std::string& path);
// Replaces the file in one step: written beside it and renamed over it, so a reader that
// watches the file never sees half of it.
void ReplaceFile(const std::string& path, const std::string& content);

}  // namespace orrelin_test
