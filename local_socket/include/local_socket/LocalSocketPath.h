// Where socket files live: in the folder named by the TEMP environment variable.
#pragma once

#include <string>
#include <vector>

namespace local_socket {

// Size of the AF_UNIX path field; a full path must fit with its terminating NUL.
inline constexpr std::size_t kSocketPathFieldSize = 108;

// A socket file path in the TEMP folder, validated (and its folder created) on construction.
// On Linux the separator is "/" and the directory string begins with it ("/tmp/x/").
class LocalSocketPath {
public:
    LocalSocketPath() = default;  // empty and invalid
    explicit LocalSocketPath(const std::string& fileName);

    // All four checks passed: TEMP read, file name present, length fits, directory ready.
    bool isValid() const {
        return m_bTempDirRead && m_bFileNamePresent && m_bLengthFits && m_bDirectoryReady;
    }
    bool isTempDirRead() const { return m_bTempDirRead; }
    bool isFileNamePresent() const { return m_bFileNamePresent; }
    bool isLengthFitting() const { return m_bLengthFits; }
    bool isDirectoryReady() const { return m_bDirectoryReady; }

    const std::string& getSeparator() const { return m_separator; }
    const std::vector<std::string>& getDirectoryComponents() const { return m_components; }
    // Separator, then every component followed by the separator: "/tmp/x/".
    std::string getDirectory() const;
    const std::string& getFileName() const { return m_fileName; }
    std::string getFullPath() const { return getDirectory() + m_fileName; }
    // Every error followed by "\n", in the order found.
    std::string getErrorText() const;
    const std::vector<std::string>& getErrors() const { return m_errors; }

private:
    void readTempDirectory();
    void checkFileName();
    void checkLength();
    void prepareDirectory();

    std::string m_separator = "/";
    std::vector<std::string> m_components;
    std::string m_fileName;
    bool m_bTempDirRead = false;
    bool m_bFileNamePresent = false;
    bool m_bLengthFits = false;
    bool m_bDirectoryReady = false;
    std::vector<std::string> m_errors;
};

}  // namespace local_socket
