#include "local_socket/SocketPlatform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "local_socket/LocalSocketPath.h"

namespace local_socket {

bool socketApiStartup() {
    return true;
}

void socketApiCleanup() {}

int lastSocketError() {
    return errno;
}

bool setNonBlocking(SocketHandle socket) {
    int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0) return false;
    return ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

void shutdownSocket(SocketHandle socket) {
    ::shutdown(socket, SHUT_RDWR);
}

void closeSocket(SocketHandle socket) {
    ::close(socket);
}

bool isFatalSocketError(int error) {
    switch (error) {
        case EFAULT:           // WSAEFAULT
        case EINVAL:           // WSAEINVAL
        case ENOTSOCK:         // WSAENOTSOCK
        case EBADF:            // WSAENOTSOCK: not a valid handle at all
        case EPROTOTYPE:       // WSAEPROTOTYPE
        case EPROTONOSUPPORT:  // WSAEPROTONOSUPPORT
        case ESOCKTNOSUPPORT:  // WSAESOCKTNOSUPPORT
        case EOPNOTSUPP:       // WSAEOPNOTSUPP
        case EAFNOSUPPORT:     // WSAEAFNOSUPPORT
            return true;
        default:
            // WSANOTINITIALISED, WSAEINVALIDPROCTABLE and WSAEINVALIDPROVIDER have no Linux form.
            return false;
    }
}

socklen_t makeSocketAddress(const std::string& fullPath, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::size_t length = fullPath.size();
    if (length >= sizeof(address.sun_path)) length = sizeof(address.sun_path) - 1;
    std::memcpy(address.sun_path, fullPath.data(), length);
    return static_cast<socklen_t>(sizeof(address));
}

socklen_t makeSocketAddress(const LocalSocketPath& path, sockaddr_un& address) {
    return makeSocketAddress(path.getFullPath(), address);
}

}  // namespace local_socket
