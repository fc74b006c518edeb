/*
 * Unit tests of MessageSocketClient over a connected socket pair or a Unix socket bound in a
 * temporary folder. The fixture builds clients whose logger records every line, with its file and
 * column, under a mutex, because the client's threads log while the test thread reads the record.
 * Tests attach a socket, start the receive thread, the send thread or both, write raw frames at
 * the peer end with frameBytes and read what the client sends with readFrame. drain polls the
 * receive queue until enough messages arrive. The cases cover message filters, bounded queues,
 * reference ownership when queueing, reattaching, peer close and connect failures.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "TestSupport.h"
#include "local_socket/MessageSocketClient.h"

using namespace local_socket;
using namespace test_support;

namespace {

// One recorded logger call; the logger lambda drops its third argument, so no line number is kept.
struct LoggedLine {
    std::string text;
    std::string file;
    unsigned column;
};

class ClientFixture : public ::testing::Test {
protected:
    // The name given here starts every logged text, which is why expected texts begin with "unit -
    // ".
    std::unique_ptr<MessageSocketClient> makeClient(uint32_t maxReceive = 0, uint32_t maxSend = 0,
                                                    const std::string& name = "unit") {
        return std::make_unique<MessageSocketClient>(
            maxReceive, maxSend,
            SocketLogger(
                [this](const std::string& text, const char* file, unsigned, unsigned column) {
                    // The lock is needed because the client calls this logger from its own receive
                    // and send threads.
                    std::lock_guard<std::mutex> guard(m_logLock);
                    m_logged.push_back({text, file, column});
                },
                name));
    }
    std::vector<LoggedLine> logged() {
        std::lock_guard<std::mutex> guard(m_logLock);
        // Returns a copy, so callers can walk it without holding the lock while the client keeps
        // logging.
        return m_logged;
    }
    std::size_t loggedCount(const std::string& text) {
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto& line : logged()) n += line.text == text;
        return n;
    }

    static SocketMessage* makeMessage(int32_t category, int32_t type,
                                      std::vector<uint8_t> payload) {
        // Capacity follows the payload size; an empty payload asks for capacity 0, which
        // createMessage turns into its default of 100.
        SocketMessage* message = createMessage(static_cast<uint32_t>(payload.size()));
        setMessageHeader(message, category, type, static_cast<uint32_t>(payload.size()));
        // The copy is skipped for an empty payload.
        if (!payload.empty()) std::memcpy(message->buffer, payload.data(), payload.size());
        return message;
    }

    // Pops everything received within the window as (category, type) pairs.
    static std::vector<std::pair<int, int>> drain(MessageSocketClient& client,
                                                  std::size_t expected) {
        std::vector<std::pair<int, int>> pairs;
        // Each poll pops everything queued, so more than expected can come back; after 1000 ms
        // with too few, the shorter list is returned and the caller's comparison shows what is
        // missing.
        waitUntil(
            [&] {
                while (SocketMessage* message = client.popReceivedMessage()) {
                    pairs.emplace_back(message->header->category, message->header->type);
                    // Every popped message is released here, so the test holds no message past the
                    // poll.
                    releaseMessage(message);
                }
                return pairs.size() >= expected;
            },
            1000ms);
        return pairs;
    }

    std::mutex m_logLock;
    std::vector<LoggedLine> m_logged;
};

using ClientTest = ClientFixture;

// The exact text the client logs when its receive thread ends on a failed read; tests compare it
// character for character.
const std::string kReceiveFailed =
    "unit - Message recieve failed due to socket being shutdown or experiencing and unrecoverable "
    "error. Stopping and disconnecting";

TEST_F(ClientTest, FilterDecidesWhichPairsAreQueued) {
    struct Case {
        const char* name;
        std::vector<std::tuple<int, int, bool>> entries;
        std::vector<std::pair<int, int>> expected;  // of the arrivals below, in order
    };
    // (5,0) arrives twice to show that an accepted pair is queued each time it comes, and (2,0) is
    // accepted by no non-empty case.
    const std::vector<std::pair<int, int>> arrivals = {{5, 0}, {5, 1}, {5, 2}, {2, 0}, {5, 0}};
    const std::vector<Case> cases = {
        {"empty filter queues everything", {}, arrivals},
        {"two accepted pairs", {{5, 0, true}, {5, 1, true}}, {{5, 0}, {5, 1}, {5, 0}}},
        {"an entry set to false drops its pair",
         {{5, 0, true}, {5, 1, true}, {5, 0, false}},
         {{5, 1}}},
        {"only refusals queue nothing", {{2, 0, false}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        auto client = makeClient();
        // Entries apply in order, so a later (5,0,false) overrides the earlier (5,0,true). The
        // (9,9) marker is added only to a non-empty filter, because adding it to an empty one
        // would make the filter non-empty and drop every other arrival.
        for (auto [category, type, accept] : c.entries)
            client->setMessageFilter(category, type, accept);
        // A marker frame, accepted in every case, shows that all arrivals have been handled.
        if (!c.entries.empty()) client->setMessageFilter(9, 9, true);
        ASSERT_TRUE(client->attachSocket(pair.giveAway(), true));
        ASSERT_TRUE(client->startReceiving());
        for (auto [category, type] : arrivals)
            writeAll(pair.fd[1], frameBytes(category, type, {1}));
        writeAll(pair.fd[1], frameBytes(9, 9, {}));
        auto expected = c.expected;
        expected.emplace_back(9, 9);
        // Frames arrive in order, so once the marker is drained every arrival before it has been
        // filtered.
        EXPECT_EQ(drain(*client, expected.size()), expected);
    }
}

TEST_F(ClientTest, FullQueuesDropTheOldest) {
    SocketPair pair;
    // Both the receive queue and the send queue are limited to two messages.
    auto client = makeClient(2, 2);
    ASSERT_TRUE(client->attachSocket(pair.giveAway(), true));
    ASSERT_TRUE(client->startReceiving());
    for (int type : {1, 2, 3}) writeAll(pair.fd[1], frameBytes(4, type, {}));
    // The length reaches two after the second arrival, so the pause below gives the third arrival
    // time to push out the oldest.
    ASSERT_TRUE(waitUntil([&] { return client->receiveQueueLength() == 2; }));
    std::this_thread::sleep_for(30ms);  // the third arrival is in, not only the first two
    // (4,1) was dropped as the oldest when (4,3) arrived.
    EXPECT_EQ(drain(*client, 2), (std::vector<std::pair<int, int>>{{4, 2}, {4, 3}}));

    // Send side: without a send thread the queue keeps the newest two.
    for (int type : {1, 2, 3}) client->queueMessage(makeMessage(4, type, {}), true);
    // The three messages are queued before any send thread exists, so nothing drains them and the
    // queue keeps types 2 and 3.
    EXPECT_EQ(client->sendQueueLength(), 2u);
    ASSERT_TRUE(client->startSending());
    // The send thread sends the kept messages oldest first.
    EXPECT_EQ(readFrame(pair.fd[1])->type, 2);
    EXPECT_EQ(readFrame(pair.fd[1])->type, 3);

    // Only the first drop of each queue is logged.
    for (int type : {4, 5, 6}) client->queueMessage(makeMessage(4, type, {}), true);
    // The receive queue overflowed once when the third frame arrived, and the send queue
    // overflowed once or more, yet each logs a single line.
    EXPECT_EQ(loggedCount("unit - Receive queue full: dropping its oldest messages"), 1u);
    EXPECT_EQ(loggedCount("unit - Send queue full: dropping its oldest messages"), 1u);
}

TEST_F(ClientTest, OwnershipWithAndWithoutTransfer) {
    struct Case {
        const char* name;
        // Without transfer the client takes a reference of its own; with transfer it takes over
        // one of the caller's, so the test adds an extra one first to still hold the message after
        // sending.
        bool transfer;
        uint32_t callerReferences;  // before queueing
    };
    for (const Case& c : {Case{"without transfer the caller keeps its reference", false, 1},
                          Case{"with transfer the queue takes the caller's reference", true, 2}}) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        auto client = makeClient();
        ASSERT_TRUE(client->attachSocket(pair.giveAway(), true));
        ASSERT_TRUE(client->startSending());
        SocketMessage* message = makeMessage(2, 0, {1, 2, 3, 4, 5, 6, 7, 8});
        if (c.callerReferences == 2) addMessageRef(message);  // the test's own observer ref
        ASSERT_TRUE(client->queueMessage(message, c.transfer));
        ASSERT_TRUE(readFrame(pair.fd[1]));
        // The send queue is empty before the count is checked, and the client's release may come
        // later than that.
        ASSERT_TRUE(waitUntil([&] { return client->sendQueueLength() == 0; }));
        // The client released its reference after sending; exactly one remains (ours).
        ASSERT_TRUE(waitUntil([&] {
            // refCount is read under the message's own lock because the send thread may release it
            // at the same moment.
            std::lock_guard<std::mutex> guard(message->lock);
            return message->refCount == 1;
        }));
        // This drops the last reference, which frees the message.
        releaseMessage(message);
    }
    // A null message is refused even with transfer, on a client that has no socket.
    EXPECT_FALSE(makeClient()->queueMessage(nullptr, true));
}

TEST_F(ClientTest, AttachMinusOneLeavesAConnectedClientConnected) {
    SocketPair pair;
    auto client = makeClient();
    ASSERT_TRUE(client->attachSocket(pair.giveAway(), true));
    ASSERT_TRUE(client->startSending());
    // A refused attach of -1 leaves the current socket and send thread in place, shown by the
    // frame below still reaching the same peer.
    EXPECT_FALSE(client->attachSocket(-1, true));
    EXPECT_TRUE(client->isConnected());
    EXPECT_TRUE(client->isSending());
    client->queueMessage(makeMessage(1, 2, {3}), true);
    EXPECT_EQ(readFrame(pair.fd[1]), (RawFrame{1, 2, {3}}));
}

TEST_F(ClientTest, PeerCloseStopsTheReceiverOnceAndDisconnects) {
    SocketPair pair;
    auto client = makeClient();
    ASSERT_TRUE(client->attachSocket(pair.giveAway(), true));
    ASSERT_TRUE(client->startReceiving());
    ASSERT_TRUE(client->startSending());
    // The frame is written before the peer end closes, so it is already in the stream when the
    // read fails.
    writeAll(pair.fd[1], frameBytes(3, 3, {7}));
    pair.closeEnd(1);
    // A failed read disconnects the client, which also stops its send thread.
    ASSERT_TRUE(waitUntil([&] { return !client->isReceiving() && !client->isSending(); }));
    EXPECT_FALSE(client->isConnected());
    // Two threads stop, yet the failure is logged exactly once.
    EXPECT_EQ(loggedCount(kReceiveFailed), 1u);
    // The frame sent just before the close is still delivered.
    EXPECT_EQ(drain(*client, 1), (std::vector<std::pair<int, int>>{{3, 3}}));
    // Every line the client logs names "MessageSocketClient" as its file, with column 0.
    for (const auto& line : logged()) {
        EXPECT_EQ(line.file, "MessageSocketClient");
        EXPECT_EQ(line.column, 0u);
    }
}

TEST_F(ClientTest, SendToClosedPeerLogsAndDisconnects) {
    SocketPair pair;
    auto client = makeClient();
    ASSERT_TRUE(client->attachSocket(pair.giveAway(), true));
    // The peer closes before the send thread starts, so the first send meets a closed socket.
    pair.closeEnd(1);
    client->queueMessage(makeMessage(1, 1, {}), true);
    ASSERT_TRUE(client->startSending());
    ASSERT_TRUE(waitUntil([&] { return !client->isSending(); }));
    EXPECT_FALSE(client->isConnected());
    const auto lines = logged();
    // Two lines in this order: the sender's stop message first, then the failure of the send
    // itself.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text,
              "unit - Unable to send message. Socket was shutdown or experienced and "
              "unrecoverable error. Stopping and disconnecting.");
    EXPECT_EQ(lines[1].text, "unit - Message send failed");
}

TEST_F(ClientTest, IdleSenderNoticesAClosedPeer) {
    SocketPair pair;
    auto client = makeClient();
    ASSERT_TRUE(client->attachSocket(pair.giveAway(), true));
    ASSERT_TRUE(client->startSending());
    // The peer closes while nothing is queued, so the sender must notice the close without sending
    // anything.
    pair.closeEnd(1);
    ASSERT_TRUE(waitUntil([&] { return !client->isConnected(); }));
    EXPECT_TRUE(waitUntil([&] { return !client->isSending(); }));
    // Unlike a failed send, a close noticed while idle logs nothing.
    EXPECT_TRUE(logged().empty());
}

TEST_F(ClientTest, DisconnectKeepsQueuedMessagesAndAttachRestartsThreads) {
    SocketPair first;
    auto client = makeClient();
    ASSERT_TRUE(client->attachSocket(first.giveAway(), true));
    ASSERT_TRUE(client->startSending());
    ASSERT_TRUE(client->startReceiving());
    client->disconnect();
    EXPECT_FALSE(client->isConnected());
    EXPECT_FALSE(client->isSending());
    // A message queued while disconnected stays in the queue and goes out on the next socket.
    client->queueMessage(makeMessage(4, 0, {1}), true);
    // Sending cannot start again until a socket is attached.
    EXPECT_FALSE(client->startSending());  // no socket

    SocketPair second;
    ASSERT_TRUE(client->attachSocket(second.giveAway(), false));
    EXPECT_FALSE(client->isSending());  // nothing was running at the time of the attach
    ASSERT_TRUE(client->startSending());
    // The message queued during the disconnect is the first frame on the new socket.
    EXPECT_EQ(readFrame(second.fd[1]), (RawFrame{4, 0, {1}}));
    ASSERT_TRUE(client->startReceiving());

    // Both threads running: a new attach restarts both, on the new socket.
    SocketPair third;
    // At this attach both threads are running, unlike the attach on the second pair.
    ASSERT_TRUE(client->attachSocket(third.giveAway(), true));
    EXPECT_TRUE(client->isSending());
    EXPECT_TRUE(client->isReceiving());
    writeAll(third.fd[1], frameBytes(6, 1, {}));
    EXPECT_EQ(drain(*client, 1), (std::vector<std::pair<int, int>>{{6, 1}}));
    // A 20 ms read on the second peer returns nothing, because the client moved to the third
    // socket.
    EXPECT_FALSE(readFrame(second.fd[1], 20ms));  // closed, and nothing went there
}

TEST_F(ClientTest, StartOperationsRefuseTwiceAndWithoutSocket) {
    auto client = makeClient();
    // Both start calls are refused before any socket is attached, and a second start of a running
    // thread is refused.
    EXPECT_FALSE(client->startReceiving());
    EXPECT_FALSE(client->startSending());
    SocketPair pair;
    ASSERT_TRUE(client->attachSocket(pair.giveAway(), true));
    EXPECT_TRUE(client->startReceiving());
    EXPECT_FALSE(client->startReceiving());
    EXPECT_TRUE(client->startSending());
    EXPECT_FALSE(client->startSending());
}

// Adds a temporary folder; the tests bind listeners at m_temp.file(name) and connect by the bare
// name through LocalSocketPath.
class ClientPathTest : public ClientFixture {
protected:
    PrivateTemp m_temp;
};

TEST_F(ClientPathTest, ConnectToPathRestartsTheThreadsThatRan) {
    const std::string file = m_temp.file("peer.sock");
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, file.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // A backlog of 4 lets both connects below complete before the test calls accept.
    ASSERT_EQ(::listen(listener, 4), 0);

    auto client = makeClient();
    const LocalSocketPath path("peer.sock");
    // connectToPath returns before accept runs, since the connection only needs a place in the
    // backlog.
    ASSERT_TRUE(client->connectToPath(path, true));
    int firstPeer = ::accept(listener, nullptr, nullptr);
    // The first connect starts no thread, since none was running.
    EXPECT_FALSE(client->isSending());
    ASSERT_TRUE(client->startSending());

    // This connect happens while the send thread runs, so the sender is restarted on the new
    // socket and the receiver, never started, stays stopped.
    ASSERT_TRUE(client->connectToPath(path, true));
    int secondPeer = ::accept(listener, nullptr, nullptr);
    EXPECT_TRUE(client->isSending());
    EXPECT_FALSE(client->isReceiving());
    client->queueMessage(makeMessage(2, 1, {5}), true);
    // The frame reaches the second peer, confirming the restarted sender writes to the new socket.
    EXPECT_EQ(readFrame(secondPeer), (RawFrame{2, 1, {5}}));
    ::close(firstPeer);
    ::close(secondPeer);
    ::close(listener);
}

TEST_F(ClientPathTest, ConnectFailuresAreLogged) {
    // A listener that never accepts and whose accept queue (backlog 0) is already taken.
    const std::string fullFile = m_temp.file("full.sock");
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, fullFile.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    // This connection takes the only place in the backlog-0 accept queue and is never accepted, so
    // later connects find the queue full.
    const int waiting = connectTo(fullFile);
    ASSERT_GE(waiting, 0);

    struct Case {
        const char* name;
        std::string fileName;
        std::vector<std::string> expectedLog;
    };
    // Each case lists the exact log lines in order; error numbers appear as decimal values, and an
    // empty name produces two lines, the first naming the folder path with a trailing "/".
    const std::vector<Case> cases = {
        {"nobody listens",
         "absent.sock",
         {"unit - Error while connecting to socket: " + std::to_string(ENOENT)}},
        {"empty name",
         "",
         {"unit - Provided local socket path is not valid: " + m_temp.path() + "/",
          "unit - Socket file name cannot be empty\n\n"}},
        {"accept queue full: refused at once, not waited for",
         "full.sock",
         {"unit - Error while connecting to socket: " + std::to_string(EAGAIN)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty record; the previous case's client was destroyed at the
        // end of its iteration.
        m_logged.clear();
        auto client = makeClient();
        std::atomic<bool> finished{false};
        // Starts as true, so only a false returned by connectToPath passes the check below.
        bool connected = true;
        // The connect runs on its own thread so that a call that waits for a place in the queue
        // can be detected by the timeout and woken.
        std::thread attempt([&] {
            connected = client->connectToPath(LocalSocketPath(c.fileName), true);
            finished.store(true);
        });
        const bool returned = waitUntil([&] { return finished.load(); }, 2000ms);
        // Closing the listener wakes a waiting connect so join can return; -1 marks it closed so
        // it is not closed again at the end.
        if (!returned) {
            ::close(listener);  // wakes a connect that waits for a place
            listener = -1;
        }
        attempt.join();
        EXPECT_TRUE(returned) << "connectToPath waited for a place in the accept queue";
        // Each case must fail, not connect, and leave the client disconnected.
        EXPECT_FALSE(connected);
        EXPECT_FALSE(client->isConnected());
        std::vector<std::string> texts;
        for (const auto& line : logged()) texts.push_back(line.text);
        EXPECT_EQ(texts, c.expectedLog);
    }
    ::close(waiting);
    // The listener is closed here unless a timed-out case already closed it.
    if (listener >= 0) ::close(listener);
}

}  // namespace
