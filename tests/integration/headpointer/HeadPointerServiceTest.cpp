// The head pointer in the running service with the simulated sensor: raw reports (the
// library's "report" command, delivered on its own thread) turned into pointer moves
// (ORRELIN_POINTER_JOURNAL) and position messages at a reader of "ov_position_pub.sock"; gain,
// re-centring, smoothing and the screen's edges; the PV__ replies; connecting and disconnecting
// the sensor; the service without the library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../local_socket/TestSupport.h"
#include "ServiceProcess.h"
#include "SimulatedLibraryRig.h"
#include "sim/Control.h"

using namespace orrelin_test;
using test_support::RawFrame;
using zds::orrel::RpcData;
using zds::orrel::RpcHeader;
using zds::orrel::Value;

namespace {

using Lines = std::vector<std::string>;

constexpr const char* kLibrary = "KVXHeadPointer";
// The screen of these tests, and reports only on command.
constexpr int32_t kWidth = 1000;
constexpr int32_t kHeight = 800;
constexpr const char* kQuiet = "rate = 0\n";

struct Pixel {
    int32_t x;
    int32_t y;
    bool operator==(const Pixel&) const = default;
};

void PrintTo(const Pixel& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

std::string Move(Pixel p) {
    return "MoveAbsolute(" + std::to_string(int64_t{p.x} * 65535 / kWidth) + ", " +
           std::to_string(int64_t{p.y} * 65535 / kHeight) + ")";
}

class HeadPointerService : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_reader >= 0) ::close(m_reader);
    }

    void Start(const std::string& conf = kQuiet, bool bPresent = true) {
        std::filesystem::remove(PointerJournal());
        TempFolder* dir = &m_dir;
        ServiceOptions options;
        m_rig.Configure(conf);
        m_rig.AddTo(options);
        if (!bPresent)
            options.extraLibraryPaths.push_back(
                UnloadableLibraryFolder(dir->File("unloadable"), kLibrary));
        options.env["DISPLAY"] = "";
        options.env["ORRELIN_HEADLESS_SCREEN"] = "1000x800";
        options.env["ORRELIN_POINTER_JOURNAL"] = PointerJournal();
        service = std::make_unique<ServiceProcess>(options);
        ASSERT_TRUE(service->WaitUntilReady());
        ASSERT_TRUE(service->WaitForLine(
            "Starting internal local socket for two way selection process communication"));
    }

    std::string Call(RpcData::Function func, const std::vector<Value>& args = {}) {
        return CallService(RpcHeader::PIVORA, func, args);
    }
    std::string Command(const std::string& command) {
        return sim::SendCommand(m_rig.Folder(), kLibrary, command).value_or("no answer");
    }
    std::string PointerJournal() const { return m_dir.File("pointer.journal"); }
    Lines PointerMoves() const { return ReadLines(PointerJournal()); }

    // Starts head pointing and a reader of the positions; reports the centre until a position
    // arrives, then forgets what arrived.
    void StartPointing() {
        ASSERT_EQ(Call(RpcData::PV__START_HEADPOINTING), "bool:true");
        m_reader = test_support::connectTo(service->temp() + "/ov_position_pub.sock");
        ASSERT_GE(m_reader, 0);
        ASSERT_TRUE(test_support::waitUntil(
            [&] {
                Command("report 24100 15500");
                return test_support::readFrame(m_reader, 50ms).has_value();
            },
            10000ms));
        while (test_support::readFrame(m_reader, 200ms)) {
        }
    }

    // One raw report; the position message it gives.
    std::optional<Pixel> Report(int h, int v) {
        const std::string reply = Command("report " + std::to_string(h) + " " + std::to_string(v));
        EXPECT_TRUE(reply.starts_with("ok ")) << reply;
        auto frame = test_support::readFrame(m_reader);
        if (!frame) return std::nullopt;
        EXPECT_EQ(frame->category, 2);
        EXPECT_EQ(frame->type, 1);
        if (frame->payload.size() != 8) return std::nullopt;
        Pixel p{};
        std::memcpy(&p.x, frame->payload.data(), 4);
        std::memcpy(&p.y, frame->payload.data() + 4, 4);
        return p;
    }
    // The same report three times, so that the mean of the last three is the position itself.
    std::optional<Pixel> Settled(int h, int v) {
        Report(h, v);
        Report(h, v);
        return Report(h, v);
    }

    TempFolder m_dir;
    SimulatedLibraryRig m_rig{kLibrary, m_dir.File("control")};
    std::unique_ptr<ServiceProcess> service;
    int m_reader = -1;
};

TEST_F(HeadPointerService, StartUpRegistersTheCallbackAndShutdownTakesItBack) {
    Start();
    EXPECT_EQ(m_rig.NewCalls(), (Lines{"bGetKVXHeadPointerObj(ptr)", "SetCallback(ptr)"}));
    EXPECT_EQ(Call(RpcData::PV__IS_CONNECTED), "bool:true");
    EXPECT_EQ(m_rig.NewCalls(), Lines{"IsConnected()"});
    ASSERT_EQ(service->Stop(SIGTERM), 0);
    EXPECT_EQ(m_rig.NewCalls(), (Lines{"SetCallback(null)", "Release()"}));
    const Lines log = service->Lines();
    EXPECT_NE(std::find(log.begin(), log.end(), "De-initializing Pivora library"), log.end());
}

// Gain per adjust value: the settled position of a raw report on a 1000 x 800 screen, with
// smoothing 0 (no box).
TEST_F(HeadPointerService, GainTable) {
    Start();
    EXPECT_EQ(Call(RpcData::PV__SET_SMOOTHING_INDEX, {Int32Value(0)}), "");
    StartPointing();
    struct Case {
        int32_t horizontalAdjust;
        int32_t verticalAdjust;
        int h;
        int v;
        Pixel expected;
    };
    const Case cases[] = {
        // Below a tenth of the span at the lowest gains: 500 - trunc(339.6), and a larger
        // vertical value moves down: 400 - trunc(-243.9).
        {0, 0, 28900, 18650, {161, 643}},
        // The raw centre is the screen's centre whatever the gain.
        {5, 5, 24100, 15500, {500, 400}},
        {0, 10, 24100, 15500, {500, 400}},
        // 500 - trunc(900 / 48200 * 13.49 * 1000) = 500 - 251.
        {5, 5, 25000, 15500, {249, 400}},
        // 500 + 136 (of -136.93), 400 - 74 (of 74.84).
        {10, 10, 24000, 15450, {636, 326}},
        // 500 + 1422 and 400 + 1000: past the edges, onto the last column and row.
        {8, 8, 21690, 17050, {999, 799}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.h) + " " + std::to_string(c.v));
        EXPECT_EQ(Call(RpcData::PV__SET_HORIZONTAL_ADJUST, {Int32Value(c.horizontalAdjust)}), "");
        EXPECT_EQ(Call(RpcData::PV__SET_VERTICAL_ADJUST, {Int32Value(c.verticalAdjust)}), "");
        EXPECT_EQ(Settled(c.h, c.v), c.expected);
        ASSERT_FALSE(PointerMoves().empty());
        EXPECT_EQ(PointerMoves().back(), Move(c.expected));
    }
}

TEST_F(HeadPointerService, TheOffsetsFollowTheHeadPastTheEdge) {
    Start();
    EXPECT_EQ(Call(RpcData::PV__SET_SMOOTHING_INDEX, {Int32Value(0)}), "");
    StartPointing();
    // 500 - trunc(2502 / 48200 * 13.49 * 1000) = -200: x becomes -150 and the offset 50; the
    // pointer stays on the screen.
    EXPECT_EQ(Settled(26602, 15500), (Pixel{0, 400}));
    EXPECT_EQ(PointerMoves().back(), "MoveAbsolute(0, 32767)");
    // The offset stays: the centre now lands 50 pixels to the right.
    EXPECT_EQ(Settled(24100, 15500), (Pixel{550, 400}));
    // Down past the bottom edge: 400 - trunc(-0.1 * 11.85 * 800) = 1348 > 900: y = 900 and the
    // offset -448; the pointer stays on the last row.
    EXPECT_EQ(Settled(24100, 18600), (Pixel{550, 799}));
    EXPECT_EQ(Settled(24100, 15500), (Pixel{550, 0}));
}

TEST_F(HeadPointerService, RecentringMapsTheLastPositionToTheCentre) {
    Start();
    EXPECT_EQ(Call(RpcData::PV__SET_SMOOTHING_INDEX, {Int32Value(0)}), "");
    StartPointing();
    EXPECT_EQ(Call(RpcData::PV__SET_CHIP_MODE), "");
    // Re-centred on the raw position (0, 0) seen last: offsets -6745 and 4740. While
    // capturing, the position is followed without the edge rule (and remembered).
    EXPECT_EQ(Settled(26000, 16000), (Pixel{0, 799}));
    EXPECT_EQ(Call(RpcData::PV__SET_CHIP_MODE), "");
    EXPECT_EQ(Settled(26000, 16000), (Pixel{500, 400}));
    EXPECT_EQ(Call(RpcData::PV__CLEAR_CHIP_MODE), "");
    EXPECT_EQ(Settled(26000, 16000), (Pixel{500, 400}));
    // The offsets (531, -152) stay: the raw centre lands right of and above the centre.
    EXPECT_EQ(Settled(24100, 15500), (Pixel{999, 248}));
}

TEST_F(HeadPointerService, SmoothingBoxAndMean) {
    Start();
    StartPointing();
    EXPECT_EQ(Call(RpcData::PV__SET_SMOOTHING_INDEX, {Int32Value(10)}), "");
    EXPECT_EQ(Call(RpcData::PV__GET_SMOOTHING_INDEX), "int32:10");
    // Right of the centre (807, 248), then back: the box of 25 pixels (5 * 5.0) starts at
    // the position and the pointer is its middle.
    Settled(23000, 15000);
    EXPECT_EQ(Report(24100, 15500), (Pixel{512, 387}));
    EXPECT_EQ(Report(24100, 15500), (Pixel{512, 387}));
    EXPECT_EQ(Report(24100, 15500), (Pixel{512, 387}));
    // 10 pixels to the left: the mean of the last three (496) is near, the box moves to it.
    EXPECT_EQ(Report(24136, 15500), (Pixel{508, 387}));
    // Back inside the box: nothing moves.
    EXPECT_EQ(Report(24100, 15500), (Pixel{508, 387}));
}

TEST_F(HeadPointerService, SettersAndGetters) {
    Start();
    struct Case {
        RpcData::Function set;
        RpcData::Function get;
        std::vector<Value> args;
        std::string reply;
    };
    const Case cases[] = {
        {RpcData::PV__SET_SMOOTHING_INDEX, RpcData::PV__GET_SMOOTHING_INDEX, {}, "int32:2"},
        {RpcData::PV__SET_SMOOTHING_INDEX,
         RpcData::PV__GET_SMOOTHING_INDEX,
         {Int32Value(7)},
         "int32:7"},
        {RpcData::PV__SET_SMOOTHING_INDEX,
         RpcData::PV__GET_SMOOTHING_INDEX,
         {BoolValue(true)},
         "int32:7"},
        {RpcData::PV__SET_SMOOTHING_INDEX,
         RpcData::PV__GET_SMOOTHING_INDEX,
         {Int32Value(11)},
         "int32:10"},
        {RpcData::PV__SET_HORIZONTAL_ADJUST, RpcData::PV__GET_HORIZONTAL_ADJUST, {}, "int32:5"},
        {RpcData::PV__SET_HORIZONTAL_ADJUST,
         RpcData::PV__GET_HORIZONTAL_ADJUST,
         {Int32Value(0)},
         "int32:0"},
        {RpcData::PV__SET_HORIZONTAL_ADJUST,
         RpcData::PV__GET_HORIZONTAL_ADJUST,
         {Int32Value(-4)},
         "int32:0"},
        {RpcData::PV__SET_VERTICAL_ADJUST, RpcData::PV__GET_VERTICAL_ADJUST, {}, "int32:5"},
        {RpcData::PV__SET_VERTICAL_ADJUST,
         RpcData::PV__GET_VERTICAL_ADJUST,
         {Int32Value(10)},
         "int32:10"},
        {RpcData::PV__SET_VERTICAL_ADJUST,
         RpcData::PV__GET_VERTICAL_ADJUST,
         {Int32Value(1000)},
         "int32:10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(RpcData::Function_Name(c.set) + " -> " + c.reply);
        EXPECT_EQ(Call(c.set, c.args), "");
        EXPECT_EQ(Call(c.get), c.reply);
    }
}

TEST_F(HeadPointerService, PauseIsStoredAndThePointerKeepsMoving) {
    Start();
    StartPointing();
    const auto pause = [](int32_t mode) {
        return std::vector<Value>{Int32Value(mode), Int32Value(1), Int32Value(2), Int32Value(3),
                                  Int32Value(4)};
    };
    EXPECT_EQ(Call(RpcData::PV__SET_PAUSE, pause(1)), "bool:true");
    EXPECT_TRUE(service->WaitForLine("Pivora is now paused."));
    EXPECT_TRUE(Report(24100, 15500).has_value());
    EXPECT_EQ(Call(RpcData::PV__SET_PAUSE, pause(7)), "bool:true");
    EXPECT_EQ(Call(RpcData::PV__SET_PAUSE, {Int32Value(0)}), "bool:true");
    EXPECT_EQ(Call(RpcData::PV__SET_PAUSE, pause(0)), "bool:false");
    EXPECT_TRUE(service->WaitForLine("Pivora is no longer paused."));
}

TEST_F(HeadPointerService, StopEndsMovementAndPositions) {
    Start();
    StartPointing();
    const size_t moves = PointerMoves().size();
    EXPECT_EQ(Call(RpcData::PV__STOP_HEADPOINTING), "");
    EXPECT_TRUE(Command("report 20000 12000").starts_with("ok "));
    EXPECT_TRUE(test_support::staysQuiet(m_reader, 300ms));
    EXPECT_EQ(PointerMoves().size(), moves);
}

TEST_F(HeadPointerService, ADisconnectedSensorActivatesWhenItConnects) {
    Start(std::string(kQuiet) + "connected = 0\n");
    EXPECT_EQ(Call(RpcData::PV__IS_CONNECTED), "bool:false");
    EXPECT_EQ(Call(RpcData::PV__START_HEADPOINTING), "bool:false");
    EXPECT_EQ(Command("report 24100 15500"),
              "error: no callback is registered or the sensor is disconnected");
    ASSERT_EQ(Command("connect"), "ok");
    EXPECT_EQ(Call(RpcData::PV__IS_CONNECTED), "bool:true");
    m_reader = test_support::connectTo(service->temp() + "/ov_position_pub.sock");
    ASSERT_GE(m_reader, 0);
    // The waiting start activates the pointer and connects the positions.
    ASSERT_TRUE(test_support::waitUntil(
        [&] {
            Command("report 24100 15500");
            return test_support::readFrame(m_reader, 50ms).has_value();
        },
        10000ms));
    ASSERT_EQ(Command("disconnect"), "ok");
    EXPECT_EQ(Call(RpcData::PV__IS_CONNECTED), "bool:false");
}

TEST_F(HeadPointerService, TheSensorCallsBackFromItsScript) {
    Start("rate = 100\nscript = still 30000 15500 100000\n");
    ASSERT_EQ(Call(RpcData::PV__START_HEADPOINTING), "bool:true");
    // 500 - trunc(5900 / 48200 * 13.49 * 1000) = -1151: the pointer rests on the left edge.
    ASSERT_TRUE(test_support::waitUntil([&] { return PointerMoves().size() >= 5; }, 10000ms));
    EXPECT_TRUE(PointerMoves().back().starts_with("MoveAbsolute(0, ")) << PointerMoves().back();
}

TEST_F(HeadPointerService, WithoutTheLibrary) {
    Start(kQuiet, false);
    EXPECT_EQ(Call(RpcData::PV__IS_CONNECTED), "bool:false");
    EXPECT_EQ(Call(RpcData::PV__START_HEADPOINTING), "bool:false");
    EXPECT_EQ(Call(RpcData::PV__STOP_HEADPOINTING), "");
    EXPECT_EQ(Call(RpcData::PV__GET_SMOOTHING_INDEX), "int32:2");
    EXPECT_EQ(m_rig.Lines(), Lines{});
}

}  // namespace
