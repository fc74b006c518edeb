// Local stream sockets (AF_UNIX socket files): creating, binding, connecting and accepting,
// moving bytes without waiting, and waiting for readiness with a bounded time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

// A socket handle; kInvalidSocket stands for "no socket".
using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;

// The socket library's start-up and clean-up around socket use (Windows needs them; nothing to
// do on Linux). Kept as calls so that every owner has the same start-up and clean-up flow.
bool SocketApiStartup();
void SocketApiCleanup();

// The error number of the last failed socket call of this thread.
int LastSocketError();

// Errors after which retrying a listener or accept is pointless: invalid arguments, not a
// socket, unsupported protocol, family or operation.
bool IsFatalSocketError(int error);

// The call found nothing to do on a non-blocking socket and may be tried again later.
bool IsSocketWouldBlock(int error);

// A new local stream socket, not inherited by started programs; kInvalidSocket on failure.
SocketHandle CreateLocalStreamSocket(bool nonBlocking);
bool SetNonBlocking(SocketHandle socket);
void ShutdownSocket(SocketHandle socket);  // both directions; result ignored
void CloseSocket(SocketHandle socket);     // result ignored

// The socket file path goes into the address as it is (cut to the address field, 107 bytes
// and a terminator); the address length passed on is the whole address structure.
bool BindLocalSocket(SocketHandle socket, const std::string& fullPath);
bool ConnectLocalSocket(SocketHandle socket, const std::string& fullPath);
// The largest accept queue the system grants.
int MaxListenBacklog();
bool ListenOnSocket(SocketHandle socket, int backlog);
// A waiting connection, not inherited by started programs; kInvalidSocket when none waits or
// the accept failed (LastSocketError tells which).
SocketHandle AcceptConnection(SocketHandle listener);
// Whether the peer of a connected socket runs as the same user as this process; peerUser is
// set whenever the peer's user could be told.
bool PeerIsSameUser(SocketHandle socket, uint32_t& peerUser);
// Deletes a socket file; 0, or the error number of the failure (a missing file is no error).
int RemoveSocketFile(const std::string& fullPath);

// One step of a transfer on a non-blocking socket.
struct SocketTransfer {
    enum class Outcome {
        Moved,       // `bytes` bytes went (possibly 0 for a send)
        WouldBlock,  // nothing now: wait for readiness and try again
        PeerClosed,  // the peer has closed its end, or went away while sending
        Failed,      // any other error (LastSocketError)
    };
    Outcome outcome;
    std::size_t bytes = 0;
};

// Reads what is there, at most `length` bytes, without waiting.
SocketTransfer ReceiveSome(SocketHandle socket, void* buffer, std::size_t length);

// Sends as much of the pieces, in order, as the socket takes now, in one call, without waiting.
// A peer that went away never ends the process.
struct SendPiece {
    const void* data;
    std::size_t size;
};
SocketTransfer SendSome(SocketHandle socket, std::span<const SendPiece> pieces);

// Waits at most timeoutMs for the socket to become readable (or writable).
void WaitReadable(SocketHandle socket, int timeoutMs);
void WaitWritable(SocketHandle socket, int timeoutMs);

// Whether the peer has closed its end or the connection broke; does not wait.
bool PeerHasClosed(SocketHandle socket);

// One entry of WaitForReadable: a handle (kInvalidSocket entries are passed over) and what
// was found.
struct SocketWait {
    SocketHandle handle;
    bool readable = false;
    bool broken = false;  // error, hang-up or an invalid handle
};
// Waits at most timeoutMs until one of the handles is readable or broken, and marks each
// entry. False on time-out or failure.
bool WaitForReadable(std::span<SocketWait> entries, int timeoutMs);

// A signal another thread raises to end a WaitForReadable early: its handle goes into the list
// of waited handles. Raised stays raised until Clear.
class SocketWakeEvent {
public:
    SocketWakeEvent();
    ~SocketWakeEvent();
    SocketWakeEvent(const SocketWakeEvent&) = delete;
    SocketWakeEvent& operator=(const SocketWakeEvent&) = delete;

    SocketHandle Handle() const { return m_handle; }
    void Raise();
    void Clear();

private:
    SocketHandle m_handle;
};

}  // namespace platform
