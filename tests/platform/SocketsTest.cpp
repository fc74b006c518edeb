// The platform's local stream sockets: a listener on a socket file, a connection moving bytes
// both ways without waiting, the peer's user, a peer that leaves, and the wake event.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "TempFolder.h"
#include "platform/Sockets.h"

namespace {

using platform::SocketHandle;
using platform::SocketTransfer;

// A listener bound to a socket file and one connection to it, both ends non-blocking.
class SocketPair : public ::testing::Test {
protected:
    // Bind and listen come before connect. The non-blocking listener is then waited on for up to
    // 5000ms so that the accept finds the queued client. The accepted socket is made non-blocking
    // explicitly so that both ends behave alike.
    void SetUp() override {
        ASSERT_TRUE(platform::SocketApiStartup());
        listener = platform::CreateLocalStreamSocket(true);
        ASSERT_NE(listener, platform::kInvalidSocket);
        ASSERT_TRUE(platform::BindLocalSocket(listener, path));
        ASSERT_TRUE(platform::ListenOnSocket(listener, platform::MaxListenBacklog()));
        client = platform::CreateLocalStreamSocket(true);
        ASSERT_TRUE(platform::ConnectLocalSocket(client, path));
        platform::SocketWait wait[1] = {{listener}};
        ASSERT_TRUE(platform::WaitForReadable(wait, 5000));
        server = platform::AcceptConnection(listener);
        ASSERT_NE(server, platform::kInvalidSocket);
        ASSERT_TRUE(platform::SetNonBlocking(server));
    }
    // Closes only the handles still set, skipping any that a test closed and marked invalid, then
    // balances the SocketApiStartup call.
    void TearDown() override {
        for (SocketHandle socket : {client, server, listener})
            if (socket != platform::kInvalidSocket) platform::CloseSocket(socket);
        platform::SocketApiCleanup();
    }

    // Declared before path because path is initialised from folder, and members are initialised in
    // declaration order.
    orrelin_test::TempFolder folder;
    std::string path = folder.File("test.sock");
    SocketHandle listener = platform::kInvalidSocket;
    SocketHandle client = platform::kInvalidSocket;
    SocketHandle server = platform::kInvalidSocket;
};

// SendSome writes all the pieces in one send and counts bytes across them all. The receiver gets
// them joined and in order: 4 + 7 = 11 bytes reading "headpayload".
TEST_F(SocketPair, PiecesGoOutInOneSendAndArriveInOrder) {
    const std::string header = "head", payload = "payload";
    const platform::SendPiece pieces[] = {{header.data(), header.size()},
                                          {payload.data(), payload.size()}};
    const SocketTransfer sent = platform::SendSome(client, pieces);
    EXPECT_EQ(sent.outcome, SocketTransfer::Outcome::Moved);
    EXPECT_EQ(sent.bytes, header.size() + payload.size());

    // Waits up to 5000ms so the bytes have arrived before the single non-blocking receive.
    platform::WaitReadable(server, 5000);
    std::string received(64, '\0');
    const SocketTransfer got = platform::ReceiveSome(server, received.data(), received.size());
    ASSERT_EQ(got.outcome, SocketTransfer::Outcome::Moved);
    EXPECT_EQ(received.substr(0, got.bytes), "headpayload");
}

// A peer that is open but has sent nothing gives WouldBlock, not PeerClosed, and PeerHasClosed
// stays false.
TEST_F(SocketPair, NothingToReadWouldBlock) {
    char byte = 0;
    EXPECT_EQ(platform::ReceiveSome(server, &byte, 1).outcome, SocketTransfer::Outcome::WouldBlock);
    EXPECT_FALSE(platform::PeerHasClosed(server));
}

TEST_F(SocketPair, APeerThatLeavesIsSeenByBothDirections) {
    platform::CloseSocket(client);
    // Marked invalid so TearDown does not close the client a second time.
    client = platform::kInvalidSocket;
    EXPECT_TRUE(platform::PeerHasClosed(server));
    char byte = 0;
    EXPECT_EQ(platform::ReceiveSome(server, &byte, 1).outcome, SocketTransfer::Outcome::PeerClosed);
    const platform::SendPiece piece[] = {{"x", 1}};
    // The first send may still be taken; the process never gets a broken-pipe signal.
    SocketTransfer sent = platform::SendSome(server, piece);
    if (sent.outcome == SocketTransfer::Outcome::Moved) sent = platform::SendSome(server, piece);
    EXPECT_EQ(sent.outcome, SocketTransfer::Outcome::PeerClosed);
}

// The all-ones starting value proves that PeerIsSameUser wrote the peer's user id into peerUser.
TEST_F(SocketPair, ThePeerRunsAsThisUser) {
    uint32_t peerUser = 0xFFFFFFFF;
    EXPECT_TRUE(platform::PeerIsSameUser(server, peerUser));
    EXPECT_NE(peerUser, 0xFFFFFFFFu);
}

// The only pending connection was accepted in SetUp, so a non-blocking accept fails and the last
// error is a would-block code.
TEST_F(SocketPair, NoWaitingPeerWouldBlockTheAccept) {
    EXPECT_EQ(platform::AcceptConnection(listener), platform::kInvalidSocket);
    EXPECT_TRUE(platform::IsSocketWouldBlock(platform::LastSocketError()));
}

// The wake handle is readable from Raise until Clear. An invalid handle may sit in the wait list
// and is reported as not readable.
TEST(Sockets, TheWakeEventEndsAWaitUntilCleared) {
    platform::SocketWakeEvent wake;
    ASSERT_NE(wake.Handle(), platform::kInvalidSocket);
    platform::SocketWait waits[2] = {{wake.Handle()}, {platform::kInvalidSocket}};
    EXPECT_FALSE(platform::WaitForReadable(waits, 0));
    wake.Raise();
    EXPECT_TRUE(platform::WaitForReadable(waits, 5000));
    EXPECT_TRUE(waits[0].readable);
    EXPECT_FALSE(waits[1].readable);
    wake.Clear();
    EXPECT_FALSE(platform::WaitForReadable(waits, 0));
}

// RemoveSocketFile returns 0 when the file, or even its folder, is missing, so it can be called
// unconditionally before a bind.
TEST(Sockets, RemovingASocketFile) {
    orrelin_test::TempFolder folder;
    const std::string path = folder.File("gone.sock");
    EXPECT_EQ(platform::RemoveSocketFile(path), 0);  // missing: no error
    const SocketHandle socket = platform::CreateLocalStreamSocket(false);
    ASSERT_TRUE(platform::BindLocalSocket(socket, path));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(platform::RemoveSocketFile(path), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(platform::RemoveSocketFile(folder.path() + "/no-folder/x.sock"), 0);
    platform::CloseSocket(socket);
}

// Bad argument, bad handle, wrong-type and unsupported-protocol errors count as fatal.
// Would-block, address-in-use, access, missing-file, descriptor-limit, aborted-connection and
// interrupt errors do not.
TEST(Sockets, FatalErrorSet) {
    for (int error : {EFAULT, EINVAL, ENOTSOCK, EBADF, EPROTOTYPE, EPROTONOSUPPORT, ESOCKTNOSUPPORT,
                      EOPNOTSUPP, EAFNOSUPPORT}) {
        EXPECT_TRUE(platform::IsFatalSocketError(error)) << error;
    }
    for (int error : {EAGAIN, EADDRINUSE, EACCES, ENOENT, EMFILE, ECONNABORTED, EINTR}) {
        EXPECT_FALSE(platform::IsFatalSocketError(error)) << error;
    }
}

}  // namespace
