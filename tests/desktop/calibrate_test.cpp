// The calibration screen (eyegaze-calibrate) on the test desktop against the running service with
// the simulated tracker: the target where the CALIBRATION_POINT event put it, and a whole run to
// the result picture. Screenshots go to screenshots/calibrate-*.png.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ServiceProcess.h"
#include "SimulatedLibraryRig.h"
#include "TempFolder.h"
#include "screen_capture.h"

// Last: X11's macros (None, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// environ lets posix_spawn give the child the test's own environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using orrelin_test::ServiceOptions;
using orrelin_test::ServiceProcess;
using orrelin_test::SimulatedLibraryRig;
using orrelin_test::TempFolder;

// eyegaze-calibrate in its own process; its progress lines are kept in order.
class CalibrationScreen {
public:
    // Runs the program with its stdout on a pipe, while a reader thread turns that output into
    // lines that WaitFor searches.
    explicit CalibrationScreen(std::vector<std::string> args) {
        int fromChild[2];
        // O_CLOEXEC keeps both pipe ends out of the child; the dup2 onto stdout makes a descriptor
        // without that flag, so only fd 1 carries over.
        if (::pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        const std::string program = std::string(ORRELIN_BIN_DIR) + "/eyegaze-calibrate";
        // argv[0] is the program's path; the argv pointers point into args, which stays alive
        // until posix_spawn returns.
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " + program);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fromChild[1]);
        m_reader = std::thread([this, fd = fromChild[0]] { Read(fd); });
    }
    // The child is stopped and reaped before the join, because the reader thread ends only when
    // the pipe reaches end-of-file.
    ~CalibrationScreen() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        m_reader.join();
    }

    // The first line after the previous match that starts with `prefix`.
    std::optional<std::string> WaitFor(const std::string& prefix,
                                       std::chrono::milliseconds timeout = 30s) {
        // m_next persists across calls, so each search starts after the previous match, and any
        // non-matching lines it passes are consumed too.
        std::unique_lock<std::mutex> lock(m_lock);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (; m_next < m_lines.size(); ++m_next)
                if (m_lines[m_next].rfind(prefix, 0) == 0) return m_lines[m_next++];
            // A wakeup before the deadline rescans the new lines; a closed stream with no match,
            // or a timeout, returns nothing.
            if (m_closed || m_changed.wait_until(lock, deadline) == std::cv_status::timeout)
                return std::nullopt;
        }
    }
    // Waits for the program to end; its exit code (-1 when it did not end within 15 s).
    int ExitCode() {
        // 1500 polls of 10 ms give the 15 s bound.
        for (int i = 0; i < 1500; ++i) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // Clearing m_pid keeps the destructor from signalling or waiting on a process that
                // has already been reaped.
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    std::string All() {
        std::lock_guard<std::mutex> lock(m_lock);
        std::string text;
        for (const std::string& line : m_lines) text += line + "\n";
        return text;
    }

private:
    // Bytes after the last newline wait in pending until the rest of their line arrives; a final
    // fragment without a newline is never stored.
    void Read(int fd) {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                std::lock_guard<std::mutex> lock(m_lock);
                m_lines.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
                m_changed.notify_all();
            }
        }
        ::close(fd);
        // m_closed is set after the last lines are stored, so waiters see every line before they
        // stop waiting.
        std::lock_guard<std::mutex> lock(m_lock);
        m_closed = true;
        m_changed.notify_all();
    }

    pid_t m_pid = -1;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    size_t m_next = 0;
    bool m_closed = false;
};

// Presses and releases a key on the desktop (the focused window gets it).
void PressKey(KeySym key) {
    // Uses its own connection; XSync makes the server process both fake key events before the
    // display is closed.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

class CalibrationScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.Configure("camera_hz = 0\nrate = 60\n");
        ServiceOptions options;
        rig.AddTo(options);
        // The service's pointer stays off this desktop; its screen is the desktop's size.
        options.env["DISPLAY"] = "";
        options.env["ORRELIN_HEADLESS_SCREEN"] = "1920x1080";
        service = std::make_unique<ServiceProcess>(options);
        ASSERT_TRUE(service->WaitUntilReady());
    }

    TempFolder dir;
    SimulatedLibraryRig rig{"KVXEyegazeLib", dir.File("control")};
    std::unique_ptr<ServiceProcess> service;
};

TEST_F(CalibrationScreenTest, TheTargetIsWhereTheEventPutIt) {
    // The long point time keeps the first target on screen while it is captured.
    CalibrationScreen screen({"--point-time", "600000"});
    // The first point, 960 540, is the centre of the 1920x1080 screen.
    ASSERT_EQ(screen.WaitFor("point "), "point 1 960 540") << screen.All();
    ASSERT_TRUE(screen.WaitFor("shown 1")) << screen.All();
    const desktop_test::screen_image shot = desktop_test::capture_whole_screen();
    desktop_test::save_png(shot, "calibrate-target");
    EXPECT_EQ(shot.at(960, 540), 0xff0000u) << "the target's red centre";
    // 12 px right of the centre falls in the white disc, and 40 px right falls on the background
    // outside the target.
    EXPECT_EQ(shot.at(960 + 12, 540), 0xffffffu) << "its white disc";
    EXPECT_EQ(shot.at(960 + 40, 540), 0x202028u) << "the screen around it";
    EXPECT_EQ(shot.at(300, 900), 0x202028u);
}

TEST_F(CalibrationScreenTest, AWholeRunEndsWithTheResultPicture) {
    // A 300 ms point time lets the whole five-point run finish quickly.
    CalibrationScreen screen({"--point-time", "300", "--quality-folder", dir.File("quality")});
    // The centre comes first, then the corners at a tenth of the way in: 1920/10 = 192, 1080/10 =
    // 108, 1728 = 1920 - 192, and 972 = 1080 - 108.
    for (const char* point : {"point 1 960 540", "point 2 192 108", "point 3 1728 108",
                              "point 4 192 972", "point 5 1728 972"}) {
        EXPECT_EQ(screen.WaitFor("point "), point) << screen.All();
        EXPECT_TRUE(screen.WaitFor("ready ")) << screen.All();
    }
    ASSERT_EQ(screen.WaitFor("outcome "), "outcome complete") << screen.All();
    const std::optional<std::string> picture = screen.WaitFor("picture ");
    ASSERT_TRUE(picture) << screen.All();
    // rfind(..., 0) == 0 checks that the picture path starts with the quality folder and file name
    // prefix.
    EXPECT_EQ(picture->rfind("picture " + dir.File("quality") + "/CalData.0.cal_", 0), 0u);
    ASSERT_TRUE(screen.WaitFor("shown-result")) << screen.All();
    const desktop_test::screen_image shot = desktop_test::capture_whole_screen();
    desktop_test::save_png(shot, "calibrate-result");
    // The 740 x 522 picture is centred below the outcome: its grey field, the centre target's
    // red dot.
    const int left = (1920 - 740) / 2, top = 100;
    EXPECT_EQ(shot.at(left + 100, top + 100), 0x808080u);
    EXPECT_EQ(shot.at(left + 370, top + 261), 0xff0000u);
}

TEST_F(CalibrationScreenTest, EscapeCancelsAndTheOutcomeSaysSo) {
    CalibrationScreen screen({"--point-time", "600000"});
    ASSERT_TRUE(screen.WaitFor("shown 1")) << screen.All();
    // The first Escape cancels the run; the program then reports stopping and the cancelled
    // outcome.
    PressKey(XK_Escape);
    EXPECT_TRUE(screen.WaitFor("stopping")) << screen.All();
    ASSERT_EQ(screen.WaitFor("outcome "), "outcome cancelled") << screen.All();
    ASSERT_TRUE(screen.WaitFor("shown-result")) << screen.All();
    desktop_test::save_png(desktop_test::capture_whole_screen(), "calibrate-cancelled");
    // Escape again closes the screen: exit code 2, cancelled.
    PressKey(XK_Escape);
    EXPECT_EQ(screen.ExitCode(), 2);
}

}  // namespace
