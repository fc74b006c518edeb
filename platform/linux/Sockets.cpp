/*
 * Wraps the Linux socket calls behind the platform's portable socket interface, using AF_UNIX
 * stream sockets addressed by a filesystem path. The functions return kInvalidSocket, false or a
 * SocketTransfer outcome instead of raw return codes, and leave the exact reason in errno, read
 * through LastSocketError. Sends and receives never block: the caller waits with WaitReadable,
 * WaitWritable or WaitForReadable and then retries. A listener needs BindLocalSocket,
 * ListenOnSocket and then AcceptConnection, in that order. SocketWakeEvent is an eventfd counter
 * that one thread raises and another clears.
 */
#include "platform/Sockets.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// AF_UNIX address of the full path, NUL-terminated in the 108-byte field. The length passed on
// covers the whole structure (110 bytes), as both programs do.
socklen_t MakeAddress(const std::string& fullPath, sockaddr_un& address) {
    // Zeroing the whole structure first is what terminates the path: the copy below stops at most
    // one byte short of sun_path, so the last byte stays NUL.
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::size_t length = fullPath.size();
    // A path as long as sun_path or longer is cut to sun_path minus one bytes, so the socket binds
    // or connects to the cut path, not to the full one.
    if (length >= sizeof(address.sun_path)) length = sizeof(address.sun_path) - 1;
    std::memcpy(address.sun_path, fullPath.data(), length);
    return static_cast<socklen_t>(sizeof(address));
}

// EINTR is folded into the would-block case so that callers simply retry the call instead of
// treating it as a failure.
bool IsInterruptedOrWouldBlock(int error) {
    return error == EINTR || IsSocketWouldBlock(error);
}

}  // namespace

// Linux needs no socket library setup, so startup always succeeds and cleanup does nothing.
bool SocketApiStartup() {
    return true;
}

void SocketApiCleanup() {}

// errno is per thread and any later library call may overwrite it, so this must be read right
// after the failing call.
int LastSocketError() {
    return errno;
}

// True only for errors that mean the handle or the requested socket kind is unusable, so retrying
// cannot help; every other error returns false.
bool IsFatalSocketError(int error) {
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

bool IsSocketWouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

SocketHandle CreateLocalStreamSocket(bool nonBlocking) {
    // SOCK_CLOEXEC keeps the descriptor from leaking into programs started with exec.
    const int flags = SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0);
    const SocketHandle socket = ::socket(AF_UNIX, flags, 0);
    return socket < 0 ? kInvalidSocket : socket;
}

bool SetNonBlocking(SocketHandle socket) {
    // The current status flags are read first so that setting O_NONBLOCK keeps every other flag
    // already set.
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0) return false;
    return ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

void ShutdownSocket(SocketHandle socket) {
    ::shutdown(socket, SHUT_RDWR);
}

void CloseSocket(SocketHandle socket) {
    ::close(socket);
}

bool BindLocalSocket(SocketHandle socket, const std::string& fullPath) {
    sockaddr_un address{};
    const socklen_t length = MakeAddress(fullPath, address);
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

bool ConnectLocalSocket(SocketHandle socket, const std::string& fullPath) {
    sockaddr_un address{};
    const socklen_t length = MakeAddress(fullPath, address);
    return ::connect(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

int MaxListenBacklog() {
    return SOMAXCONN;
}

bool ListenOnSocket(SocketHandle socket, int backlog) {
    return ::listen(socket, backlog) == 0;
}

SocketHandle AcceptConnection(SocketHandle listener) {
    const SocketHandle accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    return accepted < 0 ? kInvalidSocket : accepted;
}

bool PeerIsSameUser(SocketHandle socket, uint32_t& peerUser) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // peerUser is written only when the credentials could be read; on failure it keeps its old
    // value and the result is false.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    peerUser = credentials.uid;
    // The peer's uid is compared with this process's effective uid, not its real uid.
    return credentials.uid == ::geteuid();
}

int RemoveSocketFile(const std::string& fullPath) {
    // A file that is already gone counts as removed and gives 0; any other failure returns its
    // errno.
    if (::unlink(fullPath.c_str()) == 0 || errno == ENOENT) return 0;
    return errno;
}

SocketTransfer ReceiveSome(SocketHandle socket, void* buffer, std::size_t length) {
    // MSG_DONTWAIT makes this single call non-blocking even on a socket opened in blocking mode.
    const ssize_t got = ::recv(socket, buffer, length, MSG_DONTWAIT);
    if (got > 0) return {SocketTransfer::Outcome::Moved, static_cast<std::size_t>(got)};
    if (got == 0) return {SocketTransfer::Outcome::PeerClosed};
    if (IsInterruptedOrWouldBlock(errno)) return {SocketTransfer::Outcome::WouldBlock};
    return {SocketTransfer::Outcome::Failed};
}

SocketTransfer SendSome(SocketHandle socket, std::span<const SendPiece> pieces) {
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (const SendPiece& piece : pieces) {
        // iovec has a non-const base pointer, so the cast is needed; sendmsg only reads the
        // pieces.
        vectors.push_back({const_cast<void*>(piece.data), piece.size});
    }
    msghdr out{};
    out.msg_iov = vectors.data();
    out.msg_iovlen = vectors.size();
    // MSG_NOSIGNAL: a peer that went away gives EPIPE instead of killing the process.
    const ssize_t sent = ::sendmsg(socket, &out, MSG_DONTWAIT | MSG_NOSIGNAL);
    // Moved may cover fewer bytes than the pieces hold, and the count runs across pieces in order,
    // so the caller resends from that byte onward.
    if (sent >= 0) return {SocketTransfer::Outcome::Moved, static_cast<std::size_t>(sent)};
    if (IsInterruptedOrWouldBlock(errno)) return {SocketTransfer::Outcome::WouldBlock};
    // A peer that closed or shut down its end is reported as PeerClosed, the same outcome
    // ReceiveSome gives for end of stream.
    if (errno == EPIPE || errno == ESHUTDOWN) return {SocketTransfer::Outcome::PeerClosed};
    return {SocketTransfer::Outcome::Failed};
}

// The poll result is ignored: the caller retries its receive or send afterwards, which reports
// WouldBlock again if nothing became ready. A timeout of -1 waits without limit and 0 returns at
// once.
void WaitReadable(SocketHandle socket, int timeoutMs) {
    pollfd entry{socket, POLLIN, 0};
    ::poll(&entry, 1, timeoutMs);
}

void WaitWritable(SocketHandle socket, int timeoutMs) {
    pollfd entry{socket, POLLOUT, 0};
    ::poll(&entry, 1, timeoutMs);
}

bool PeerHasClosed(SocketHandle socket) {
    // POLLRDHUP is requested so that a peer that only shut down its writing side is seen; the
    // other three flags are always reported by poll. The zero timeout makes this a check that
    // never waits.
    pollfd entry{socket, POLLRDHUP, 0};
    if (::poll(&entry, 1, 0) <= 0) return false;
    return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool WaitForReadable(std::span<SocketWait> entries, int timeoutMs) {
    std::vector<pollfd> polled;
    polled.reserve(entries.size());
    // revents starts at 0, so on a time-out every entry reads as neither readable nor broken. poll
    // skips a negative handle, and that entry reads the same way.
    for (const SocketWait& entry : entries) polled.push_back({entry.handle, POLLIN, 0});
    const int ready = ::poll(polled.data(), polled.size(), timeoutMs);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].readable = (polled[i].revents & POLLIN) != 0;
        entries[i].broken = (polled[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    }
    // True when any handle has an event, including one that is only broken.
    return ready > 0;
}

// m_handle is negative when eventfd fails, and then Raise and Clear do nothing. The event starts
// at zero, so it is not readable.
SocketWakeEvent::SocketWakeEvent() : m_handle(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SocketWakeEvent::~SocketWakeEvent() {
    if (m_handle >= 0) ::close(m_handle);
}

void SocketWakeEvent::Raise() {
    // Adds 1 to the counter, which makes the descriptor readable until Clear runs.
    if (m_handle >= 0) ::eventfd_write(m_handle, 1);
}

void SocketWakeEvent::Clear() {
    eventfd_t drained = 0;
    // Reading an eventfd without EFD_SEMAPHORE takes the whole count and resets it to zero.
    // EFD_NONBLOCK lets a Clear on an unraised event return instead of waiting.
    if (m_handle >= 0) ::eventfd_read(m_handle, &drained);
}

}  // namespace platform
