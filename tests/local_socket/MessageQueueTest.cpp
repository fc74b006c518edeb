// The connections' message queue: bounded by count and by bytes, the oldest dropped first.
#include <gtest/gtest.h>

#include <vector>

#include "local_socket/MessageQueue.h"

using namespace local_socket;

namespace {

// A message whose buffer holds `bytes` bytes, numbered by its type.
SocketMessage* Numbered(int32_t number, uint32_t bytes) {
    // The type field carries the push index, so the order DrainNumbers returns shows which
    // messages survived and in what order; the header's size equals the buffer size.
    SocketMessage* message = createMessage(bytes);
    setMessageHeader(message, 2, number, bytes);
    return message;
}

std::vector<int32_t> DrainNumbers(MessageQueue& queue) {
    std::vector<int32_t> numbers;
    // pop returns null once the queue is empty, which ends the loop; the test then owns each
    // popped message's reference and releases it.
    while (SocketMessage* message = queue.pop()) {
        numbers.push_back(message->header->type);
        releaseMessage(message);
    }
    return numbers;
}

struct Case {
    const char* name;
    uint32_t maxMessages;
    std::size_t maxBytes;
    std::vector<uint32_t> sizes;  // pushed in order, numbered from 0
    // The value push returned for each push, that is how many older messages it dropped.
    std::vector<std::size_t> droppedPerPush;
    std::vector<int32_t> kept;
};

// Dropping repeats from the front while a limit is exceeded but never removes the message just
// pushed: with 300 bytes allowed, pushing 250 onto 100+100 drops both older ones, and 1000 onto
// 100 drops the 100 and then stays alone above the limit.
TEST(MessageQueue, DropsTheOldestWhileALimitIsExceeded) {
    const std::vector<Case> cases = {
        {"no limits", 0, 0, {100, 100, 100}, {0, 0, 0}, {0, 1, 2}},
        {"count", 2, 0, {100, 100, 100, 100}, {0, 0, 1, 1}, {2, 3}},
        {"bytes", 0, 250, {100, 100, 100}, {0, 0, 1}, {1, 2}},
        {"exactly at the byte limit", 0, 300, {100, 100, 100}, {0, 0, 0}, {0, 1, 2}},
        {"a large message pushes out several", 0, 300, {100, 100, 250}, {0, 0, 2}, {2}},
        {"a message above the limit alone stays", 0, 300, {100, 1000}, {0, 1}, {1}},
        {"... until the next one arrives", 0, 300, {1000, 100}, {0, 1}, {1}},
        {"both limits, bytes first", 3, 250, {100, 100, 100}, {0, 0, 1}, {1, 2}},
        {"both limits, count first", 2, 1000, {100, 100, 100}, {0, 0, 1}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A limit of zero means no limit, as the "no limits" case keeps all three. In the "bytes"
        // case, the third push brings the total to 300 bytes, above 250, so message 0 goes and 200
        // bytes remain.
        MessageQueue queue(c.maxMessages, c.maxBytes);
        std::vector<std::size_t> dropped;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            dropped.push_back(queue.push(Numbered(static_cast<int32_t>(i), c.sizes[i])));
        }
        EXPECT_EQ(dropped, c.droppedPerPush);
        std::size_t keptBytes = 0;
        // Kept numbers index c.sizes, so the expected byte total is the sum of the kept messages'
        // sizes.
        for (int32_t number : c.kept) keptBytes += c.sizes[static_cast<std::size_t>(number)];
        EXPECT_EQ(queue.bytes(), keptBytes);
        EXPECT_EQ(queue.size(), c.kept.size());
        EXPECT_EQ(DrainNumbers(queue), c.kept);
        EXPECT_EQ(queue.bytes(), 0u);
    }
}

TEST(MessageQueue, DroppingAndClearingGiveBackTheQueuesReferenceOnly) {
    SocketMessage* shared = Numbered(0, 100);
    // The count is now two, so the test's reference survives when the queue gives its own back.
    addMessageRef(shared);  // one reference for this test, one for the queue
    {
        MessageQueue queue(1, 0);
        queue.push(shared);
        // With a count limit of one, this push drops shared, which brings it back to a single
        // reference.
        queue.push(Numbered(1, 100));  // drops `shared`
        EXPECT_EQ(shared->refCount, 1u);
        addMessageRef(shared);
        queue.push(shared);
        // clear releases the queue's reference to each message still queued.
        queue.clear();
        EXPECT_EQ(shared->refCount, 1u);
        EXPECT_TRUE(queue.empty());
        addMessageRef(shared);
        queue.push(shared);
    }  // the destructor clears too
    EXPECT_EQ(shared->refCount, 1u);
    releaseMessage(shared);
}

}  // namespace
