#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <memory>

#include "TestSupport.h"
#include "localsocket/LocalSocketHub.h"

using namespace test_support;

namespace {

class HubTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_hub = std::make_unique<LocalSocketHub>(m_stop, m_log.sink());
        m_hub->start();
        ASSERT_TRUE(m_hub->isStarted());
    }
    void TearDown() override {
        m_stop.store(true);
        m_hub->stop();
        for (int fd : m_peers) ::close(fd);
        m_hub.reset();
    }
    int peer(const char* file) {
        int fd = connectTo(m_temp.file(file));
        EXPECT_GE(fd, 0) << file;
        m_peers.push_back(fd);
        return fd;
    }
    void closePeer(int fd) {
        ::close(fd);
        m_peers.erase(std::find(m_peers.begin(), m_peers.end(), fd));
    }
    // The next frame that is not a probe of linked().
    static std::optional<RawFrame> readFrameSkippingProbes(int fd) {
        for (;;) {
            auto frame = readFrame(fd);
            if (!frame || frame->category != 77) return frame;
        }
    }
    // A peer counts as accepted once a frame can travel through it; this sends probes on
    // `from` until one arrives at `to`, and drains the extra probes.
    static bool linked(int from, int to) {
        const auto probe = frameBytes(77, 77, {});
        for (int attempt = 0; attempt < 100; ++attempt) {
            writeAll(from, probe);
            if (auto frame = readFrame(to, 50ms)) {
                while (readFrame(to, 50ms)) {
                }
                return frame->category == 77;
            }
        }
        return false;
    }

    PrivateTemp m_temp;
    std::atomic<bool> m_stop{false};
    LogCapture m_log;
    std::unique_ptr<LocalSocketHub> m_hub;
    std::vector<int> m_peers;
};

TEST_F(HubTest, StartOpensTheFourSocketFilesAndStopRemovesThem) {
    for (const char* file :
         {LocalSocketFiles::kPositionPub, LocalSocketFiles::kPosDataGen,
          LocalSocketFiles::kSelectionComm, LocalSocketFiles::kInternalSelectionComm}) {
        EXPECT_TRUE(std::filesystem::exists(m_temp.file(file))) << file;
    }
    // The accept thread opens the listeners in its own order.
    std::vector<std::string> bound;
    const auto lines = m_log.lines();
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == "Attempting to bind listener socket to: ") bound.push_back(lines[i + 1]);
    }
    EXPECT_EQ(bound, (std::vector<std::string>{m_temp.file("ov_pos_data_gen.sock"),
                                               m_temp.file("ov_position_pub.sock"),
                                               m_temp.file("ov_selection_comm.sock"),
                                               m_temp.file("ov_internal_selection_comm.sock")}));
    m_stop.store(true);
    m_hub->stop();
    EXPECT_FALSE(m_hub->isStarted());
    EXPECT_TRUE(std::filesystem::is_empty(m_temp.path()));
}

TEST_F(HubTest, PositionsFlowOneWayInOrder) {
    int reader = peer(LocalSocketFiles::kPositionPub);
    int producer = peer(LocalSocketFiles::kPosDataGen);
    ASSERT_TRUE(linked(producer, reader));
    for (int i = 0; i < 200; ++i) {
        writeAll(producer, frameBytes(2, i % 2, std::vector<uint8_t>(8, static_cast<uint8_t>(i))));
    }
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(readFrame(reader),
                  (RawFrame{2, i % 2, std::vector<uint8_t>(8, static_cast<uint8_t>(i))}))
            << i;
    }
    // Nothing a reader sends is read: the bytes stay unconsumed in the socket.
    writeAll(reader, frameBytes(5, 0, {1}));
    std::this_thread::sleep_for(100ms);
    int unread = 0;
    ASSERT_EQ(::ioctl(reader, SIOCOUTQ, &unread), 0);
    EXPECT_GT(unread, 0);  // memory of the unread frame, still charged to the sender
    EXPECT_TRUE(staysQuiet(producer, 20ms));
}

TEST_F(HubTest, SelectionRelaysBothWays) {
    int selection = peer(LocalSocketFiles::kSelectionComm);
    int internalA = peer(LocalSocketFiles::kInternalSelectionComm);
    int internalB = peer(LocalSocketFiles::kInternalSelectionComm);
    ASSERT_TRUE(linked(internalA, selection));
    ASSERT_TRUE(linked(internalB, selection));

    struct Case {
        const char* name;
        int from;
        std::vector<int> to;
        RawFrame frame;
    };
    const std::vector<Case> cases = {
        {"selector command reaches both internal clients",
         selection,
         {internalA, internalB},
         {5, 0, {3, 1}}},
        {"switch state reaches the selection process", internalA, {selection}, {2, 2, {1}}},
        {"selection notice from the second client", internalB, {selection}, {2, 4, {0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(c.from, frameBytes(c.frame.category, c.frame.type, c.frame.payload));
        for (int to : c.to) EXPECT_EQ(readFrame(to), c.frame);
        // Not echoed to the sender's side.
        EXPECT_TRUE(staysQuiet(c.from, 30ms));
    }
}

// Each socket file serves up to its maximum of peers; one more waits in the accept queue and is
// served once an earlier peer has left and been pruned.
TEST_F(HubTest, EachFileServesItsMaximumAndAFurtherPeerWaits) {
    enum class Flow { ToPeers, FromPeers };  // seen from the peers of `file`
    struct Case {
        const char* file;
        int maximum;
        const char* counterpart;  // where frames of `file` come from or go to
        Flow flow;
    };
    const std::vector<Case> cases = {
        {LocalSocketFiles::kPositionPub, 1, LocalSocketFiles::kPosDataGen, Flow::ToPeers},
        {LocalSocketFiles::kPosDataGen, 1, LocalSocketFiles::kPositionPub, Flow::FromPeers},
        {LocalSocketFiles::kSelectionComm, 1, LocalSocketFiles::kInternalSelectionComm,
         Flow::ToPeers},
        {LocalSocketFiles::kInternalSelectionComm, 2, LocalSocketFiles::kSelectionComm,
         Flow::ToPeers},
    };
    const RawFrame marker{2, 5, {1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const int counterpart = peer(c.counterpart);
        std::vector<int> served;
        for (int i = 0; i < c.maximum; ++i) {
            served.push_back(peer(c.file));
            ASSERT_TRUE(c.flow == Flow::ToPeers ? linked(counterpart, served.back())
                                                : linked(served.back(), counterpart));
        }
        const int further = peer(c.file);
        // Time for the accept thread to take the further peer if it (wrongly) had room.
        std::this_thread::sleep_for(100ms);
        if (c.flow == Flow::ToPeers) {
            writeAll(counterpart, frameBytes(marker.category, marker.type, marker.payload));
            for (int fd : served) EXPECT_EQ(readFrameSkippingProbes(fd), marker);
            EXPECT_TRUE(staysQuiet(further, 100ms));
        } else {
            writeAll(further, frameBytes(marker.category, marker.type, marker.payload));
            EXPECT_TRUE(staysQuiet(counterpart, 100ms));
        }

        closePeer(served.front());
        if (c.flow == Flow::ToPeers) {
            EXPECT_TRUE(linked(counterpart, further));
        } else {
            // The frame it sent while waiting is read once it is served.
            EXPECT_EQ(readFrameSkippingProbes(counterpart), marker);
        }
        for (int fd : m_peers) ::close(fd);
        m_peers.clear();
    }
}

}  // namespace
