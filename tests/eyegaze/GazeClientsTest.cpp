// What leaves the tracker on the socket files, byte for byte: positions on
// "ov_pos_data_gen.sock" while tracking runs, blink selections on
// "ov_internal_selection_comm.sock" while the internal selection channel runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "GazeMessages.h"
#include "TestSupport.h"
#include "TrackerFixture.h"

namespace {

using namespace eyegaze_test;
using test_support::RawFrame;
using test_support::readFrame;

// A listening socket file in TEMP, standing in for the service's socket hub.
class Listener {
public:
    // Binds a Unix stream socket at path with a backlog of 4; strncpy leaves the last byte of the
    // zeroed address as the terminator.
    explicit Listener(const std::string& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_fd, 4);
    }
    ~Listener() {
        if (m_peer >= 0) ::close(m_peer);
        ::close(m_fd);
    }
    // The connection of the client under test.
    int Peer() {
        // Accepts on the first call and keeps that connection; accept blocks until a client
        // connects, so the tests call this only after telling the tracker to connect.
        if (m_peer < 0) m_peer = ::accept(m_fd, nullptr, nullptr);
        return m_peer;
    }

private:
    int m_fd = -1;
    int m_peer = -1;
};

// Copies each value's bytes in host order: on a little-endian host -5 becomes FB FF FF FF.
std::vector<uint8_t> Int32Bytes(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> bytes;
    for (int32_t value : values) {
        uint8_t le[4];
        std::memcpy(le, &value, 4);
        bytes.insert(bytes.end(), le, le + 4);
    }
    return bytes;
}

// A position frame is category 2, type 0, with x then y as 8 bytes; a blink selection is category
// 2, type 4, with one zero byte.
TEST(GazeMessages, PositionAndBlinkSelectionFrames) {
    local_socket::MessageRef position(MakePositionMessage(-5, 70000));
    EXPECT_EQ(position->header->category, 2);
    EXPECT_EQ(position->header->type, 0);
    ASSERT_EQ(position->header->size, 8u);
    EXPECT_EQ(std::vector<uint8_t>(position->buffer, position->buffer + 8),
              Int32Bytes({-5, 70000}));

    local_socket::MessageRef blink(MakeBlinkSelectionMessage());
    EXPECT_EQ(blink->header->category, 2);
    EXPECT_EQ(blink->header->type, 4);
    ASSERT_EQ(blink->header->size, 1u);
    EXPECT_EQ(blink->buffer[0], 0);
}

TEST_F(TrackerTest, PositionsFlowToTheFeedSocketWhileTracking) {
    Listener feed(temp + "/ov_pos_data_gen.sock");
    EyeTracker& t = TrackerOf(u"Tobii");
    t.SetSmoothingIndex(1);
    t.StartTracking();
    const int peer = feed.Peer();
    ASSERT_GE(peer, 0);
    // Each valid sample yields one frame carrying its x and y unchanged.
    for (auto [x, y] : std::vector<std::pair<int32_t, int32_t>>{{10, 20}, {-40, 3000}}) {
        GazeSample sample = ValidSample(x, y);
        DeliverSample(sample);
        EXPECT_EQ(readFrame(peer), (RawFrame{2, 0, Int32Bytes({x, y})}));
    }
    // A gaze point event is sent on the same socket as the samples.
    Deliver(eEvtGazePoint, 700, 500);
    EXPECT_EQ(readFrame(peer), (RawFrame{2, 0, Int32Bytes({700, 500})}));

    // Stopping tracking disconnects the feed client.
    t.StopTracking();
    EXPECT_FALSE(t.FeedClient().Client().isConnected());
}

TEST_F(TrackerTest, ABlinkSelectionGoesToTheSelectionChannel) {
    Listener selection(temp + "/ov_internal_selection_comm.sock");
    EyeTracker& t = TrackerOf(u"Tobii");
    t.ConnectNotificationClient();
    const int peer = selection.Peer();
    ASSERT_GE(peer, 0);
    t.SetSelectionType(1);
    t.StartTracking();
    pointer.SetPosition({300, 400});
    Deliver(eEvtBlinkSelection);
    EXPECT_EQ(readFrame(peer), (RawFrame{2, 4, {0}}));
    // The pointer move uses 0..65535 coordinates over a 1920 by 1080 screen: 300 becomes 300 *
    // 65535 / 1920 = 10239 and 400 becomes 24272.
    EXPECT_EQ(pointer.Moves().back(),
              (platform::PointerPosition{300 * 65535 / 1920, 400 * 65535 / 1080}));

    t.DisconnectNotificationClient();
    Deliver(eEvtBlinkSelection);
    EXPECT_EQ(t.NotificationClient().Client().sendQueueLength(), 0u)
        << "nothing is queued while the channel is down";
}

// Without SetSelectionType(1), a blink neither sends a frame nor moves the pointer.
TEST_F(TrackerTest, WithoutBlinkSelectionABlinkSendsNothing) {
    Listener selection(temp + "/ov_internal_selection_comm.sock");
    EyeTracker& t = TrackerOf(u"Tobii");
    t.ConnectNotificationClient();
    const int peer = selection.Peer();
    t.StartTracking();
    Deliver(eEvtBlinkSelection);
    EXPECT_TRUE(test_support::staysQuiet(peer));
    EXPECT_TRUE(pointer.Moves().empty());
}

}  // namespace
