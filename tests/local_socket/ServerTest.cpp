/*
 * Tests LocalSocketServer against raw peers. Each fixture test builds servers that share one
 * private TEMP folder, one stop flag and one log capture, opens the listener, connects peers with
 * connectTo and waits for acceptPending to take them. The tests follow the log lines of opening a
 * listener, the replacement of a stale socket file, bind retries that end only when the stop flag
 * is set, and the client maximum with pruning of dead connections. They also check the
 * per-connection queue limit, what each mode allows, and how broadcast and collect share and hand
 * back message references.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>

#include "TestSupport.h"
#include "local_socket/LocalSocketServer.h"

using namespace local_socket;
using namespace test_support;

namespace {

class ServerTest : public ::testing::Test {
protected:
    std::unique_ptr<LocalSocketServer> makeServer(const std::string& name, int32_t maxClients,
                                                  SocketServerMode mode) {
        // Every server logs into m_log and watches m_stop; its file name is placed under the
        // private TEMP folder.
        return std::make_unique<LocalSocketServer>(name, maxClients, mode, m_stop, m_log.sink());
    }
    // Connects a raw peer and lets the server accept it.
    int connectAndAccept(LocalSocketServer& server) {
        int peer = connectTo(server.path().getFullPath());
        // acceptPending is polled every millisecond for up to three seconds, until it reports that
        // the pending connection has been taken.
        EXPECT_TRUE(waitUntil([&] { return server.acceptPending(); })) << "peer not accepted";
        return peer;
    }
    static SocketMessage* makeMessage(int32_t category, int32_t type, uint8_t byte) {
        SocketMessage* message = createMessage(1);
        setMessageHeader(message, category, type, 1);
        // The header gives a payload size of one, matching the single byte in the buffer.
        message->buffer[0] = byte;
        return message;
    }

    PrivateTemp m_temp;
    StopFlag m_stop{false};
    LogCapture m_log;
};

TEST_F(ServerTest, OpenLogsEveryStepAndCloseRemovesTheFile) {
    auto server = makeServer("steps.sock", 1, SocketServerMode::Bidirectional);
    server->openListener();
    ASSERT_TRUE(server->isListening());
    const std::string full = m_temp.file("steps.sock");
    // The order is exact: the bound path appears as its own line right after the bind-attempt
    // line.
    EXPECT_EQ(m_log.lines(), (std::vector<std::string>{
                                 "Attempting to create listener socket",
                                 "Listener socket created successfully",
                                 "Setting socket to non-blocking",
                                 "Attempting to bind listener socket to: ",
                                 full,
                                 "Socket bind successful",
                                 "Putting the socket into listen mode",
                             }));
    EXPECT_TRUE(std::filesystem::exists(full));
    server->closeListener();
    EXPECT_FALSE(server->isListening());
    EXPECT_FALSE(std::filesystem::exists(full));
}

TEST_F(ServerTest, StaleSocketFileIsReplaced) {
    const std::string full = m_temp.file("stale.sock");
    {
        // A socket file left behind by a run that crashed.
        int old = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, full.c_str());
        // Binding creates the socket file and closing leaves it on disk, so a plain bind to this
        // path would fail with EADDRINUSE; one successful bind shows the server cleared it first.
        ASSERT_EQ(::bind(old, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(old);
    }
    auto server = makeServer("stale.sock", 1, SocketServerMode::ReceiveOnly);
    server->openListener();
    EXPECT_TRUE(server->isListening());
    EXPECT_EQ(m_log.count("Socket bind successful"), 1u);
    int peer = connectAndAccept(*server);
    EXPECT_GE(peer, 0);
    ::close(peer);
    // A connection logs through the server's log, its empty name before the separator.
    EXPECT_TRUE(waitUntil([&] {
        return m_log.count(
                   " - Message recieve failed due to socket being shutdown or "
                   "experiencing and unrecoverable error. Stopping and disconnecting") == 1;
    }));
}

TEST_F(ServerTest, BadBindAddressForEmptyName) {
    // An empty name makes the path invalid, so openListener logs the bind-address failure followed
    // by the path's error text, and none of the socket-creation steps.
    auto server = makeServer("", 1, SocketServerMode::SendOnly);
    server->openListener();
    EXPECT_FALSE(server->isListening());
    EXPECT_EQ(m_log.lines(), (std::vector<std::string>{"Bad bind address",
                                                       "Socket file name cannot be empty\n\n"}));
}

TEST_F(ServerTest, BindFailureRetriesUntilShutdown) {
    // A directory at the socket path cannot be deleted as a file, so every bind fails.
    std::filesystem::create_directory(m_temp.file("busy.sock"));
    auto server = makeServer("busy.sock", 1, SocketServerMode::SendOnly);
    // openListener keeps retrying on this thread, so the stop flag has to be set from another one
    // after two failures; join waits for that thread.
    std::thread stopper([&] {
        waitUntil([&] { return m_log.count("Failed to bind listener socket. Error code: ") >= 2; });
        m_stop.store(true);
    });
    server->openListener();
    stopper.join();
    EXPECT_FALSE(server->isListening());
    EXPECT_GE(m_log.count("Failed to bind listener socket. Error code: "), 2u);
    // The error code is logged on its own line; binding over an existing directory gives
    // EADDRINUSE.
    EXPECT_GE(m_log.count(std::to_string(EADDRINUSE)), 1u);
}

TEST_F(ServerTest, MaximumClientsAndPruning) {
    auto server = makeServer("max.sock", 1, SocketServerMode::Bidirectional);
    server->openListener();
    int first = connectAndAccept(*server);
    EXPECT_EQ(server->clientCount(), 1);
    // With the one client slot taken, pollHandle reports kInvalidSocket, so nothing would wait on
    // the listener.
    EXPECT_EQ(server->pollHandle(), kInvalidSocket);  // full: nothing to wait for

    int second = connectTo(m_temp.file("max.sock"));  // waits in the accept queue
    ASSERT_GE(second, 0);
    // The server is full, so the second peer stays in the listener's backlog and clientCount stays
    // 1.
    EXPECT_FALSE(server->acceptPending());
    EXPECT_EQ(server->clientCount(), 1);

    ::close(first);  // the receive thread finds the connection dead
    // Once the dead connection is pruned, acceptPending takes the waiting peer, so the count is
    // back to 1 and not 2.
    ASSERT_TRUE(waitUntil([&] { return server->acceptPending(); }));
    EXPECT_EQ(server->clientCount(), 1);

    // The second peer is the one served now.
    MessageList list{makeMessage(4, 2, 9)};
    // broadcastMessages takes the list's reference, which leaves the list empty.
    EXPECT_TRUE(server->broadcastMessages(list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(readFrame(second), (RawFrame{4, 2, {9}}));
    ::close(second);
}

// A peer that stops reading does not make its connection's queue grow without bound: beyond
// the limit the oldest messages are dropped, the newest kept.
TEST_F(ServerTest, StalledPeerKeepsOnlyTheNewestMessages) {
    constexpr uint32_t kLimit = 3;
    // The last argument limits each connection's queue to three messages.
    LocalSocketServer server("stalled.sock", 1, SocketServerMode::SendOnly, m_stop, m_log.sink(),
                             kLimit);
    server.openListener();
    int peer = connectAndAccept(server);
    // Each message is larger than the socket buffers: the first one sent never completes.
    constexpr uint32_t kSize = 1u << 20;
    std::vector<SocketMessage*> observed;
    for (int i = 0; i < 10; ++i) {
        SocketMessage* message = createMessage(kSize);
        setMessageHeader(message, 2, i, kSize);
        // With this extra reference, a count above one means a connection still holds the message.
        addMessageRef(message);  // the test's observer reference
        observed.push_back(message);
        MessageList list{message};
        ASSERT_TRUE(server.broadcastMessages(list));
    }
    auto heldByConnection = [](SocketMessage* message) {
        std::lock_guard<std::mutex> guard(message->lock);
        return message->refCount > 1;
    };
    // At most the limit queued plus the one being sent; the newest is among them.
    EXPECT_TRUE(waitUntil([&] {
        // Ten messages with a limit of three: at most four are held (three queued, one stuck in
        // sending), so six or more have been dropped.
        return std::count_if(observed.begin(), observed.end(), heldByConnection) <= kLimit + 1;
    }));
    EXPECT_TRUE(heldByConnection(observed.back()));
    for (SocketMessage* message : observed) releaseMessage(message);
    ::close(peer);
}

TEST_F(ServerTest, ModesDecideCollectAndBroadcast) {
    struct Case {
        SocketServerMode mode;
        bool collects;
        bool broadcasts;
    };
    const std::vector<Case> cases = {{SocketServerMode::SendOnly, false, true},
                                     {SocketServerMode::ReceiveOnly, true, false},
                                     {SocketServerMode::Bidirectional, true, true}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // A client maximum of 0 is passed here; the broadcast test below serves three peers with
        // the same value.
        auto server = makeServer("mode" + std::to_string(index++) + ".sock", 0, c.mode);
        server->openListener();
        int peer = connectAndAccept(*server);

        writeAll(peer, frameBytes(5, 0, {1}));
        MessageList collected;
        if (c.collects) {
            ASSERT_TRUE(waitUntil([&] {
                // Collecting is repeated until the peer's frame has been read.
                collected = server->collectMessages();
                return !collected.empty();
            }));
            EXPECT_EQ(collected.front()->header->category, 5);
        } else {
            std::this_thread::sleep_for(30ms);
            // A send-only server does not hand over what its peer sent.
            EXPECT_TRUE(server->collectMessages().empty());
        }
        releaseMessages(collected);

        SocketMessage* message = makeMessage(2, 0, 7);
        addMessageRef(message);  // observer
        MessageList list{message};
        // A receive-only server returns false and leaves the list untouched, so the test releases
        // that reference itself.
        EXPECT_EQ(server->broadcastMessages(list), c.broadcasts);
        if (c.broadcasts) {
            EXPECT_TRUE(list.empty());
            EXPECT_EQ(readFrame(peer), (RawFrame{2, 0, {7}}));
        } else {
            EXPECT_TRUE(staysQuiet(peer, 30ms));
            releaseMessages(list);
        }
        // Once the connection has sent or dropped the message, only the observer reference
        // remains; waiting for that checks that no connection keeps a reference.
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard<std::mutex> guard(message->lock);
            return message->refCount == 1;
        }));
        releaseMessage(message);
        ::close(peer);
    }
}

TEST_F(ServerTest, BroadcastSharesOneMessageAndCollectTakesOnePerClient) {
    auto server = makeServer("many.sock", 0, SocketServerMode::Bidirectional);
    server->openListener();
    std::vector<int> peers;
    for (int i = 0; i < 3; ++i) peers.push_back(connectAndAccept(*server));

    for (int i = 0; i < 3; ++i) {
        writeAll(peers[i], frameBytes(5, i, {}));
        writeAll(peers[i], frameBytes(5, 10 + i, {}));
    }
    // Each collect takes at most one message per connection; per connection, order is kept.
    std::map<int, std::vector<int>> byPeer;  // type / 10 is not the peer: type % 10 is
    std::size_t total = 0;
    ASSERT_TRUE(waitUntil([&] {
        MessageList round = server->collectMessages();
        // Each round takes at most one message per connection, so three connections give at most
        // three.
        EXPECT_LE(round.size(), 3u);
        for (SocketMessage* m : round) {
            // Peer i sends types i and 10 + i, so type % 10 names the peer; type 11, for example,
            // came from peer 1.
            byPeer[m->header->type % 10].push_back(m->header->type);
            ++total;
        }
        releaseMessages(round);
        return total == 6;
    }));
    // Each peer's two messages arrive in the order it sent them.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(byPeer[i], (std::vector<int>{i, 10 + i}));

    MessageList list{makeMessage(2, 4, 1)};
    // The one message reaches each of the three peers.
    EXPECT_TRUE(server->broadcastMessages(list));
    for (int peer : peers) {
        EXPECT_EQ(readFrame(peer), (RawFrame{2, 4, {1}}));
        ::close(peer);
    }
}

}  // namespace
