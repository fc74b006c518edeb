#include "local_socket/LocalSocketPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace local_socket {
namespace {

enum class LevelState { Directory, NotDirectory, Missing, InvalidName, OtherError };

// The errors of the TEMP value, the file name and the length end in a line feed of their own
// (so the error text shows an empty line after each of them); the folder errors do not.
std::string Line(std::string text) {
    return text + "\n";
}

LevelState inspect(std::string path) {
    // Without the trailing separator, so that a file at this level is seen as a file.
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode) ? LevelState::Directory : LevelState::NotDirectory;
    }
    switch (errno) {
        case ENOENT:
            return LevelState::Missing;
        case ENAMETOOLONG:
        case EINVAL:
            return LevelState::InvalidName;
        default:
            return LevelState::OtherError;
    }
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
    if (inspect(getDirectory()) == LevelState::Directory) {
        m_bDirectoryReady = true;
        return;
    }
    std::string level = m_separator;
    for (const std::string& component : m_components) {
        level += component + m_separator;
        switch (inspect(level)) {
            case LevelState::Missing:
                // Created for the user alone: other users must not reach the socket files.
                if (::mkdir(level.c_str(), 0700) != 0) return;
                break;
            case LevelState::InvalidName:
                m_errors.push_back("Cannot create given path. It is invalid: " + level);
                return;
            case LevelState::NotDirectory:
                m_errors.push_back("Path exists, but is not a directory: " + level);
                return;
            case LevelState::Directory:
            case LevelState::OtherError:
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
