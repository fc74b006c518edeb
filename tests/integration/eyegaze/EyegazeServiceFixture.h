// The running service with the simulated eye tracker, as the eye gaze integration tests drive
// it: the library's journal and control, the events of 7061, requests, the pointer's journal,
// peers of the socket files, and the known folders of a test's own.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../local_socket/TestSupport.h"
#include "ServiceProcess.h"
#include "SimulatedLibraryRig.h"
#include "sim/Control.h"

namespace eyegaze_test {

using namespace orrelin_test;
using test_support::RawFrame;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using zds::orrel::EyeGazeEvent;
using zds::orrel::RpcData;
using zds::orrel::RpcHeader;
using zds::orrel::Value;

using Lines = std::vector<std::string>;

constexpr const char* kLibrary = "KVXEyegazeLib";
// Camera pictures only on command; a steady stream.
constexpr const char* kQuiet = "camera_hz = 0\nrate = 60\n";

inline Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::string Ctl(int code, const std::string& a = "0", const std::string& b = "0",
                       const std::string& prefix = "") {
    return prefix + "Control(" + std::to_string(code) + ", " + a + ", " + b + ")";
}
inline std::string Prm(int parameter, int value) {
    return Ctl(20, std::to_string(parameter), std::to_string(value));
}

// ePrmParam27, the selection push (ePrmBlinkMin, ePrmBlinkMax, ePrmSelectionMode), ePrmParam35.
const Lines kTail = {Prm(27, 2), Prm(22, 300), Prm(23, 800), Prm(20, 0), Prm(35, 1)};
const Lines kDataOn = {Ctl(18, "ptr"), Ctl(6, "1")};
const Lines kDataOff = {Ctl(6), Ctl(18, "null")};
const Lines kTobiiAwake = {Ctl(31), Prm(36, 1)};
const Lines kTobiiAsleep = {Ctl(31), Prm(36, 0)};
const std::string kPresence = Ctl(3, "ptr");
// The geometry block (its bytes: the library's "geometry" command).
const std::string kGeometry = Ctl(20, "8", "ptr");
// The calibration parameters of a start: target size, eyes, (SMI: auto accept,) point count,
// area, presentation, point step.
const Lines kTobiiCalibration = {Prm(16, 30),  Prm(9, 0),  Prm(10, 5),
                                 Prm(18, 100), Prm(33, 0), Prm(12, 0)};
const Lines kSmiCalibration = {Prm(16, 30),  Prm(9, 4),  Prm(11, 0), Prm(10, 5),
                               Prm(18, 100), Prm(33, 0), Prm(12, 0)};
// An SMI tracker without the user's calibration calibrates itself.
const Lines kAutomaticSmiCalibration = {Prm(16, 10),  Prm(9, 4),  Prm(11, 0), Prm(10, 0),
                                        Prm(18, 100), Prm(33, 0), Prm(12, 1), Ctl(11)};
const std::string kStatus = Ctl(8, "ptr");

inline Lines Without(Lines lines, const std::string& unwanted) {
    lines.erase(std::remove(lines.begin(), lines.end(), unwanted), lines.end());
    return lines;
}

inline std::vector<uint8_t> PositionPayload(int32_t x, int32_t y) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &x, 4);
    std::memcpy(bytes.data() + 4, &y, 4);
    return bytes;
}

inline std::string Move(int32_t x, int32_t y, int32_t width = 1920, int32_t height = 1080) {
    return "MoveAbsolute(" + std::to_string(int64_t{x} * 65535 / width) + ", " +
           std::to_string(int64_t{y} * 65535 / height) + ")";
}

// The eye-gaze events of 7061: state events in order, tracking points aside.
class GazeEvents {
public:
    GazeEvents() : m_subscriber(7061) {}

    // Waits until the subscription carries events (the service publishes two for a stop that
    // has nothing to stop), then forgets what arrived.
    bool Connect() {
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (CallService(RpcHeader::EYEGAZE, RpcData::EG__STOP_TRACKING) != "") return false;
            if (m_subscriber.Receive(200ms)) {
                while (m_subscriber.Receive(300ms)) {
                }
                return true;
            }
        }
        return false;
    }
    // The next `count` state and calibration events (tracking points are kept aside; a
    // calibration point reads "CALIBRATION_POINT index x y"), or fewer on time-out.
    Lines States(size_t count, std::chrono::milliseconds timeout = 5s) {
        Lines states;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (states.size() < count && std::chrono::steady_clock::now() < deadline) {
            auto frame = m_subscriber.Receive(200ms);
            if (!frame) continue;
            EyeGazeEvent event;
            if (!event.ParseFromString(*frame)) {
                states.push_back("unparsable");
            } else if (event.type() == EyeGazeEvent::TRACKING_POINT) {
                points.push_back(event);
            } else if (event.type() == EyeGazeEvent::CALIBRATION_POINT) {
                const auto& point = event.calibration();
                states.push_back("CALIBRATION_POINT " + std::to_string(point.index()) + " " +
                                 std::to_string(point.x()) + " " + std::to_string(point.y()));
            } else {
                states.push_back(EyeGazeEvent::Type_Name(event.type()));
            }
        }
        return states;
    }
    // Waits for `count` tracking points in all.
    bool WaitForPoints(size_t count, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (points.size() < count && std::chrono::steady_clock::now() < deadline) {
            auto frame = m_subscriber.Receive(200ms);
            EyeGazeEvent event;
            if (frame && event.ParseFromString(*frame) &&
                event.type() == EyeGazeEvent::TRACKING_POINT)
                points.push_back(event);
        }
        return points.size() >= count;
    }

    std::vector<EyeGazeEvent> points;

private:
    EventSubscriber m_subscriber;
};

class EyegazeService : public ::testing::Test {
protected:
    void TearDown() override {
        for (int fd : m_peers) ::close(fd);
    }

    // The service with the simulated tracker configured by `conf`, a headless 1920 x 1080
    // screen and the pointer's journal; the journal of the start-up is kept in `startup`.
    void Start(const std::string& conf) {
        service.reset();  // one service at a time: it holds the ports
        NewCalls();
        std::filesystem::remove(PointerJournal());
        rig.Configure(conf);
        ServiceOptions options;
        rig.AddTo(options);
        options.env["DISPLAY"] = "";
        options.env["ORRELIN_HEADLESS_SCREEN"] = "1920x1080";
        options.env["ORRELIN_POINTER_JOURNAL"] = PointerJournal();
        // Known folders that outlive one service run, so that files survive a restart.
        options.env["APPDATA"] = m_dir.File("appdata");
        options.env["LOCALAPPDATA"] = m_dir.File("localappdata");
        options.env["PROGRAMDATA"] = m_dir.File("programdata");
        options.env["SYSTEMROOT"] = m_dir.File("systemroot");
        options.env["ORRELIN_MOUNT_TABLE"] = m_dir.File("mounts");
        options.env["ORRELIN_SYSFS_ROOT"] = m_dir.File("sys");
        for (const auto& [name, value] : extraEnv) options.env[name] = value;
        service = std::make_unique<ServiceProcess>(options);
        ASSERT_TRUE(service->WaitUntilReady()) << Joined(service->Lines());
        ASSERT_TRUE(service->WaitForLine(
            "Starting internal local socket for two way selection process communication"));
        startup = NewCalls();
    }

    std::string Call(RpcData::Function func, const std::vector<Value>& args = {}) {
        return CallService(RpcHeader::EYEGAZE, func, args);
    }
    std::string Command(const std::string& command) {
        return sim::SendCommand(rig.Folder(), kLibrary, command).value_or("no answer");
    }

    std::string PointerJournal() const { return m_dir.File("pointer.journal"); }
    Lines PointerMoves() const { return ReadLines(PointerJournal()); }
    // Waits until the tracker has called back at least once more than `moves` pointer moves.
    bool WaitForMoves(size_t moves, std::chrono::milliseconds timeout = 5s) {
        return test_support::waitUntil([&] { return PointerMoves().size() >= moves; }, timeout);
    }
    // Waits until the journal holds `line` after what NewCalls has given so far.
    bool WaitForCall(const std::string& line, std::chrono::milliseconds timeout = 5s) {
        return test_support::waitUntil(
            [&] {
                const Lines lines = rig.LinesFrom(m_consumed);
                return std::find(lines.begin(), lines.end(), line) != lines.end();
            },
            timeout);
    }
    // The journal lines written since the last call.
    Lines NewCalls() {
        Lines calls = rig.LinesFrom(m_consumed);
        m_consumed += calls.size();
        return calls;
    }

    // A peer of one of the service's socket files.
    int Peer(const std::string& name) {
        const int fd = test_support::connectTo(service->temp() + "/" + name);
        EXPECT_GE(fd, 0) << name;
        m_peers.push_back(fd);
        return fd;
    }

    static std::string Joined(const Lines& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
    }

    TempFolder m_dir;
    SimulatedLibraryRig rig{kLibrary, m_dir.File("control")};
    // Added to the service's environment at the next Start.
    std::map<std::string, std::string> extraEnv;
    std::unique_ptr<ServiceProcess> service;
    Lines startup;

private:
    std::vector<int> m_peers;
    size_t m_consumed = 0;
};

}  // namespace eyegaze_test
