#include "local_socket/LocalSocketPath.h"

#include <cstdlib>
#include <cstring>

#include "platform/SecureFiles.h"

namespace local_socket {
namespace {

// The errors of the TEMP value, the file name and the length end in a line feed of their own
// (so the error text shows an empty line after each of them); the folder errors do not.
std::string Line(std::string text) {
    return text + "\n";
}

}  // namespace

LocalSocketPath::LocalSocketPath(const std::string& fileName) : m_fileName(fileName) {
    readTempDirectory();
    checkFileName();
    checkLength();
    if (m_bLengthFits) prepareDirectory();
}

void LocalSocketPath::readTempDirectory() {
    // The value must fit the 108-byte AF_UNIX path field with its NUL, as on Windows where it
    // is read into a buffer of that size. An empty value counts as missing (Windows reports
    // an empty variable as not found).
    const char* value = std::getenv("TEMP");
    if (value == nullptr || *value == '\0') {
        m_errors.push_back(Line("Unable to retrieve environment variable: %Temp%"));
        return;
    }
    if (std::strlen(value) >= kSocketPathFieldSize) {
        m_errors.push_back(Line("%Temp% path longer than maximum path size"));
        return;
    }
    std::string text(value);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(m_separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) m_components.push_back(text.substr(start, end - start));
        start = end + m_separator.size();
    }
    m_bTempDirRead = true;
}

void LocalSocketPath::checkFileName() {
    if (m_fileName.empty()) {
        m_errors.push_back(Line("Socket file name cannot be empty"));
        return;
    }
    m_bFileNamePresent = true;
}

void LocalSocketPath::checkLength() {
    const std::string fullPath = getFullPath();
    if (fullPath.size() >= kSocketPathFieldSize) {
        m_errors.push_back(Line("Path: " + fullPath + " exceeds max path length"));
        return;
    }
    m_bLengthFits = true;
}

void LocalSocketPath::prepareDirectory() {
    using platform::PathState;
    if (platform::InspectPath(getDirectory()) == PathState::Folder) {
        m_bDirectoryReady = true;
        return;
    }
    std::string level = m_separator;
    for (const std::string& component : m_components) {
        level += component + m_separator;
        switch (platform::InspectPath(level)) {
            case PathState::Missing:
                // Created for the user alone: other users must not reach the socket files.
                if (!platform::CreatePrivateFolder(level)) return;
                break;
            case PathState::InvalidName:
                m_errors.push_back("Cannot create given path. It is invalid: " + level);
                return;
            case PathState::OtherFile:
                m_errors.push_back("Path exists, but is not a directory: " + level);
                return;
            case PathState::Folder:
            case PathState::Unknown:
                break;
        }
    }
    m_bDirectoryReady = true;
}

std::string LocalSocketPath::getDirectory() const {
    std::string directory = m_separator;
    for (const std::string& component : m_components) directory += component + m_separator;
    return directory;
}

std::string LocalSocketPath::getErrorText() const {
    std::string text;
    for (const std::string& error : m_errors) text += error + "\n";
    return text;
}

}  // namespace local_socket
