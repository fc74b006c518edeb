/*
 * Tests the reference-counted SocketMessage buffer and the frame I/O functions recvFullMessage and
 * sendFullMessage over a socket pair. A frame is a 12-byte header holding category, type and
 * payload size, followed by that many payload bytes, and frameBytes builds the expected bytes for
 * comparison. The I/O tests make the local end nonblocking and use a second thread to write, read,
 * close the peer or set a StopFlag after a pause. Receive cases cover frames split into pieces, a
 * closed peer, a stop, invalid parameters and a frame above the receive limit. Send cases cover
 * exact bytes, a closed peer and a stop while the peer reads nothing.
 */
#include <gtest/gtest.h>

#include <thread>

#include "TestSupport.h"
#include "local_socket/SocketMessage.h"

using namespace local_socket;
using namespace test_support;

namespace {

MessageRef freshMessage(uint32_t capacity = 0) {
    // The MessageRef takes the single reference createMessage starts with.
    return MessageRef(createMessage(capacity));
}

TEST(SocketMessageTest, CreateUsesDefaultsForZeroAndInvalidCapacity) {
    struct Case {
        uint32_t asked;
        uint32_t expected;
    };
    // Both 0 and 0xFFFFFFFF, the kInvalidCapacity value, fall back to the default of 100, while 4
    // and 5000 are kept as asked.
    for (const Case& c : {Case{0, 100}, Case{0xFFFFFFFFu, 100}, Case{4, 4}, Case{5000, 5000}}) {
        MessageRef message = freshMessage(c.asked);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->capacity, c.expected) << c.asked;
        // A fresh message has one reference, category 0, type -1 and size 0.
        EXPECT_EQ(message->refCount, 1u);
        EXPECT_EQ(message->header->category, 0);
        EXPECT_EQ(message->header->type, -1);
        EXPECT_EQ(message->header->size, 0u);
    }
}

TEST(SocketMessageTest, ReferencesCountUpAndDown) {
    SocketMessage* message = createMessage(8);
    EXPECT_TRUE(addMessageRef(message));
    EXPECT_TRUE(addMessageRef(message));
    // One reference from creation plus the two added makes 3.
    EXPECT_EQ(message->refCount, 3u);
    releaseMessage(message);
    releaseMessage(message);
    EXPECT_EQ(message->refCount, 1u);
    releaseMessage(message);  // frees; the sanitizer builds catch a leak or double free
    // Null is refused or ignored by all three functions.
    EXPECT_FALSE(addMessageRef(nullptr));
    releaseMessage(nullptr);
    EXPECT_FALSE(setMessageHeader(nullptr, 1, 2, 3));
}

// A frame arriving in the given pieces (with short pauses) is assembled into one message.
TEST(RecvFullMessageTest, AssemblesFramesFromPieces) {
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        // In the first case the 1, 5 and 6 bytes are exactly the 12-byte header, and the 3 payload
        // bytes follow in one piece. In the third case 12 and 400 bytes are followed by the
        // remaining 600.
        std::vector<std::size_t> pieces;  // byte counts; the rest follows in one piece
        uint32_t expectedCapacity;
    };
    const std::vector<uint8_t> thousand(1000, 0x5a);
    const std::vector<Case> cases = {
        {"header in 1, 5 and 6 bytes", {1, 2, 3}, {1, 5, 6}, 100},
        {"size 0 is a header-only frame", {}, {12}, 100},
        {"1000 bytes grow the buffer to exactly 1000", thousand, {12, 400}, 1000},
        {"payload byte by byte", {9, 8, 7}, {12, 1, 1}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        ::fcntl(pair.fd[0], F_SETFL, O_NONBLOCK);
        // The reading end is nonblocking, so the pauses between pieces make recvFullMessage wait
        // for more data and not rely on a blocking read.
        const std::vector<uint8_t> bytes = frameBytes(7, 3, c.payload);
        std::thread writer([&] {
            std::size_t offset = 0;
            for (std::size_t piece : c.pieces) {
                writeAll(pair.fd[1], {bytes.begin() + offset, bytes.begin() + offset + piece});
                offset += piece;
                std::this_thread::sleep_for(5ms);
            }
            if (offset < bytes.size()) writeAll(pair.fd[1], {bytes.begin() + offset, bytes.end()});
        });
        MessageRef message = freshMessage();
        EXPECT_EQ(recvFullMessage(pair.fd[0], nullptr, message.get()), SocketIoResult::Ok);
        writer.join();
        EXPECT_EQ(message->header->category, 7);
        EXPECT_EQ(message->header->type, 3);
        ASSERT_EQ(message->header->size, c.payload.size());
        // The buffer grows to exactly the payload size when the default 100 is too small, and
        // otherwise stays at 100.
        EXPECT_EQ(message->capacity, c.expectedCapacity);
        EXPECT_EQ(std::vector<uint8_t>(message->buffer, message->buffer + c.payload.size()),
                  c.payload);
    }
}

TEST(RecvFullMessageTest, ReportsCloseAndStop) {
    struct Case {
        const char* name;
        // The frame is 20 bytes: 5 stops inside the header, and 15 stops 3 bytes into the payload.
        std::size_t bytesBeforeEnd;  // of a 12 + 8 byte frame
        bool closePeer;              // otherwise the stop flag is set
        SocketIoResult expected;
    };
    const std::vector<Case> cases = {
        {"peer closes before anything", 0, true, SocketIoResult::Closed},
        {"peer closes inside the header", 5, true, SocketIoResult::Closed},
        {"peer closes inside the payload", 15, true, SocketIoResult::Closed},
        {"stop inside the header", 5, false, SocketIoResult::Stopped},
        {"stop inside the payload", 15, false, SocketIoResult::Stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        ::fcntl(pair.fd[0], F_SETFL, O_NONBLOCK);
        const auto bytes = frameBytes(1, 1, {1, 2, 3, 4, 5, 6, 7, 8});
        writeAll(pair.fd[1], {bytes.begin(), bytes.begin() + c.bytesBeforeEnd});
        StopFlag stop{false};
        // After 30 ms the peer end is closed or the stop flag is set, while recvFullMessage waits
        // for the missing bytes.
        std::thread ender([&] {
            std::this_thread::sleep_for(30ms);
            if (c.closePeer) {
                pair.closeEnd(1);
            } else {
                stop.store(true);
            }
        });
        MessageRef message = freshMessage();
        EXPECT_EQ(recvFullMessage(pair.fd[0], &stop, message.get()), c.expected);
        ender.join();
    }
}

TEST(RecvFullMessageTest, RefusesInvalidParameters) {
    SocketPair pair;
    MessageRef good = freshMessage();
    MessageRef tooSmall = freshMessage(4);
    // A declared size of 5 exceeds capacity 4, which both functions must refuse.
    tooSmall->header->size = 5;
    MessageRef invalidCapacity = freshMessage(4);
    invalidCapacity->capacity = kInvalidCapacity;
    struct Case {
        const char* name;
        int socket;
        SocketMessage* message;
    };
    const std::vector<Case> cases = {
        {"socket -1", -1, good.get()},
        {"null message", pair.fd[0], nullptr},
        {"size above capacity", pair.fd[0], tooSmall.get()},
        {"capacity 0xFFFFFFFF", pair.fd[0], invalidCapacity.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case must be refused by both receive and send.
        EXPECT_EQ(recvFullMessage(c.socket, nullptr, c.message), SocketIoResult::InvalidParameter);
        EXPECT_EQ(sendFullMessage(c.socket, nullptr, c.message), SocketIoResult::InvalidParameter);
    }
    // The capacity is set back so the MessageRef frees the message without meeting the invalid
    // value.
    invalidCapacity->capacity = 4;  // let it be freed normally
}

// A frame above the receive limit is read off the stream and dropped; the next frame is intact.
TEST(RecvFullMessageTest, OversizedFrameIsSkippedAndStreamStaysInStep) {
    SocketPair pair;
    ::fcntl(pair.fd[0], F_SETFL, O_NONBLOCK);
    std::thread writer([&] {
        writeAll(pair.fd[1], frameBytes(1, 1, std::vector<uint8_t>(300, 0xee)));
        writeAll(pair.fd[1], frameBytes(2, 5, {42}));
    });
    MessageRef first = freshMessage();
    // A 300-byte payload exceeds the 200-byte limit and gives OutOfMemory, yet its bytes are
    // consumed, so the next read starts on the following header.
    EXPECT_EQ(recvFullMessage(pair.fd[0], nullptr, first.get(), 200), SocketIoResult::OutOfMemory);
    MessageRef second = freshMessage();
    EXPECT_EQ(recvFullMessage(pair.fd[0], nullptr, second.get(), 200), SocketIoResult::Ok);
    writer.join();
    EXPECT_EQ(second->header->category, 2);
    EXPECT_EQ(second->header->type, 5);
    EXPECT_EQ(second->buffer[0], 42);
}

TEST(SendFullMessageTest, SendsExactFrameBytes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
    };
    for (const Case& c : {Case{"size 0 sends 12 bytes", {}}, Case{"payload follows", {1, 2, 3}},
                          Case{"large frame", std::vector<uint8_t>(300000, 0x11)}}) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        ::fcntl(pair.fd[0], F_SETFL, O_NONBLOCK);
        // A payload of size 0 asks for capacity 0, which gives the default buffer.
        MessageRef message = freshMessage(static_cast<uint32_t>(c.payload.size()));
        setMessageHeader(message.get(), -4, 9, static_cast<uint32_t>(c.payload.size()));
        if (!c.payload.empty()) std::memcpy(message->buffer, c.payload.data(), c.payload.size());
        std::optional<std::vector<uint8_t>> received;
        // The bytes are read on another thread, since the large frame may not fit in the socket
        // buffers and sending would otherwise wait for a reader.
        std::thread reader([&] { received = readExactly(pair.fd[1], 12 + c.payload.size()); });
        EXPECT_EQ(sendFullMessage(pair.fd[0], nullptr, message.get()), SocketIoResult::Ok);
        reader.join();
        ASSERT_TRUE(received);
        EXPECT_EQ(*received, frameBytes(-4, 9, c.payload));
        // No bytes beyond the frame follow it.
        EXPECT_TRUE(staysQuiet(pair.fd[1], 20ms));
    }
}

TEST(SendFullMessageTest, ClosedPeerGivesClosedWithoutSignal) {
    SocketPair pair;
    ::fcntl(pair.fd[0], F_SETFL, O_NONBLOCK);
    // The peer end closes before anything is sent.
    pair.closeEnd(1);
    MessageRef message = freshMessage();
    setMessageHeader(message.get(), 1, 1, 0);
    // Without MSG_NOSIGNAL this would raise SIGPIPE and end the test process.
    EXPECT_EQ(sendFullMessage(pair.fd[0], nullptr, message.get()), SocketIoResult::Closed);
}

TEST(SendFullMessageTest, StopWhileThePeerDoesNotRead) {
    SocketPair pair;
    ::fcntl(pair.fd[0], F_SETFL, O_NONBLOCK);
    const uint32_t size = 8 * 1024 * 1024;  // more than the socket buffers hold
    MessageRef message = freshMessage(size);
    setMessageHeader(message.get(), 1, 1, size);
    StopFlag stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(30ms);
        stop.store(true);
    });
    // The peer never reads, so the send cannot finish; setting the stop flag must end it with
    // Stopped.
    EXPECT_EQ(sendFullMessage(pair.fd[0], &stop, message.get()), SocketIoResult::Stopped);
    stopper.join();
}

}  // namespace
