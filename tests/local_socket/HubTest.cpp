#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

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

TEST_F(HubTest, SecondSelectionPeerWaitsUntilTheFirstLeaves) {
    int internal = peer(LocalSocketFiles::kInternalSelectionComm);
    int first = peer(LocalSocketFiles::kSelectionComm);
    ASSERT_TRUE(linked(internal, first));
    int second = connectTo(m_temp.file(LocalSocketFiles::kSelectionComm));
    ASSERT_GE(second, 0);
    m_peers.push_back(second);
    writeAll(internal, frameBytes(2, 3, {1}));
    EXPECT_EQ(readFrame(first), (RawFrame{2, 3, {1}}));
    EXPECT_TRUE(staysQuiet(second, 100ms));

    ::close(first);
    m_peers.erase(std::find(m_peers.begin(), m_peers.end(), first));
    EXPECT_TRUE(linked(internal, second));
}

TEST_F(HubTest, InternalSocketTakesTwoAndAThirdWaits) {
    int selection = peer(LocalSocketFiles::kSelectionComm);
    int a = peer(LocalSocketFiles::kInternalSelectionComm);
    int b = peer(LocalSocketFiles::kInternalSelectionComm);
    ASSERT_TRUE(linked(a, selection));
    ASSERT_TRUE(linked(b, selection));
    int c = peer(LocalSocketFiles::kInternalSelectionComm);
    writeAll(selection, frameBytes(5, 1, {2, 1}));
    EXPECT_TRUE(readFrame(a));
    EXPECT_TRUE(readFrame(b));
    EXPECT_TRUE(staysQuiet(c, 100ms));
}

}  // namespace
