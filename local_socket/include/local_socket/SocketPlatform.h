// The few socket calls whose Windows and Linux forms differ, in one place.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <string>

#include "local_socket/SocketMessage.h"

namespace local_socket {

class LocalSocketPath;

// Windows needs WSAStartup/WSACleanup around socket use; Linux needs nothing. Kept as calls so
// the start-up and clean-up flow of every owner stays the same on both systems.
bool socketApiStartup();
void socketApiCleanup();

// The error number of the last failed socket call of this thread (errno on Linux).
int lastSocketError();

bool setNonBlocking(SocketHandle socket);
// shutdown(both directions); result ignored.
void shutdownSocket(SocketHandle socket);
// close; result ignored.
void closeSocket(SocketHandle socket);

// Errors after which retrying a listener or accept is pointless: invalid arguments, not a
// socket, unsupported protocol, family or operation.
bool isFatalSocketError(int error);

// AF_UNIX address of the full path, NUL-terminated in the 108-byte field. The returned length
// covers the whole structure (110 bytes), as both programs pass it on.
socklen_t makeSocketAddress(const LocalSocketPath& path, sockaddr_un& address);
socklen_t makeSocketAddress(const std::string& fullPath, sockaddr_un& address);

}  // namespace local_socket
