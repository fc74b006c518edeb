// Helpers of the tests that run on the test desktop (tests/desktop/run-desktop.sh): the test
// application as a child process that reports JSON lines, screen captures, and a GLib main loop
// turned until a condition holds.
#pragma once

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "screen_capture.h"

// environ lets posix_spawn give the child the test's own environment.
extern char** environ;

namespace desktop_test {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Generous: the conditions normally hold within milliseconds; the bound only ends a broken run.
inline constexpr auto patience = 15s;

// The test application (desktop-test-app) in its own process; its reports are kept in order.
class test_application {
public:
    // One pipe carries JSON commands to the child's stdin and the other carries its JSON reports
    // back; construction blocks until the ready report supplies the window id.
    test_application() {
        int to_child[2];
        int from_child[2];
        if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
        const std::string program = std::string(ORRELIN_BIN_DIR) + "/desktop-test-app";
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) != 0) {
            throw std::runtime_error("cannot start " + program);
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_child[0]);
        ::close(from_child[1]);
        // The write end is wrapped in a FILE so send can write and flush whole lines.
        m_commands = ::fdopen(to_child[1], "w");
        m_reader = std::thread([this, fd = from_child[0]] { read_reports(fd); });
        const auto ready = wait_for([](const json& line) { return line["event"] == "ready"; });
        if (!ready) throw std::runtime_error("the test application did not come up");
        m_window = (*ready)["window"].get<unsigned long>();
    }

    // Sends quit and closes stdin, waits up to 500 x 10 ms = 5 s, then kills the child; the reader
    // is joined only once the child is gone and its pipe has reached end-of-file.
    ~test_application() {
        send({{"cmd", "quit"}});
        std::fclose(m_commands);
        int status = 0;
        for (int i = 0; i < 500 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_reader.join();
    }

    unsigned long window() const { return m_window; }

    void send(const json& command) {
        // Each command is one JSON line, flushed at once so the child sees it without buffering
        // delay.
        const std::string line = command.dump() + "\n";
        std::fwrite(line.data(), 1, line.size(), m_commands);
        std::fflush(m_commands);
    }

    // The first report after the previous match that satisfies `predicate`.
    std::optional<json> wait_for(const std::function<bool(const json&)>& predicate,
                                 std::chrono::milliseconds timeout = patience) {
        // m_next persists across calls, so successive waits consume reports in order, and reports
        // passed over without a match are not seen again.
        std::unique_lock lock(m_lock);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (; m_next < m_lines.size(); ++m_next) {
                if (predicate(m_lines[m_next])) return m_lines[m_next++];
            }
            // After a close or a timeout, the reports are scanned once more, so lines that arrived
            // just before the deadline are still found.
            if (m_closed || m_changed.wait_until(lock, deadline) == std::cv_status::timeout) {
                for (; m_next < m_lines.size(); ++m_next) {
                    if (predicate(m_lines[m_next])) return m_lines[m_next++];
                }
                return std::nullopt;
            }
        }
    }

    // An empty widget matches any widget; value() with defaults makes reports that lack these
    // fields simply not match.
    std::optional<json> wait_event(const std::string& event, const std::string& widget = "") {
        return wait_for([&](const json& line) {
            return line.value("event", "") == event &&
                   (widget.empty() || line.value("widget", "") == widget);
        });
    }

    // Every report between the previous match and the fence's answer; the fence is a command
    // whose answer proves that everything before it has been reported.
    std::vector<json> reports_until_fence() {
        // The start is taken before sending the fence; after the fence's answer is matched, m_next
        // - 1 is its index, so the answer itself is left out.
        const std::size_t from = position();
        send({{"cmd", "fence"}});
        wait_event("fence");
        std::lock_guard lock(m_lock);
        return {m_lines.begin() + static_cast<long>(from),
                m_lines.begin() + static_cast<long>(m_next - 1)};
    }

    std::size_t position() {
        std::lock_guard lock(m_lock);
        return m_next;
    }

    // Collects every geometry report until geometry-done and keeps the last one for widget; if
    // none was found, it throws.
    json geometry(const std::string& widget) {
        send({{"cmd", "geometry"}});
        std::optional<json> found;
        while (auto line = wait_for([](const json& l) {
                   return l["event"] == "geometry" || l["event"] == "geometry-done";
               })) {
            if ((*line)["event"] == "geometry-done") break;
            if ((*line)["widget"] == widget) found = line;
        }
        if (!found) throw std::runtime_error("no geometry for " + widget);
        return *found;
    }

    // Each of these commands waits for its acknowledging report, so later reports are read past it
    // in order.
    json state(const std::string& widget) {
        send({{"cmd", "state"}, {"widget", widget}});
        return wait_event("state", widget).value_or(json{});
    }

    void focus(const std::string& widget) {
        send({{"cmd", "focus"}, {"widget", widget}});
        wait_event("focused", widget);
    }

    void set_text(const std::string& widget, const std::string& text, int caret) {
        send({{"cmd", "set"}, {"widget", widget}, {"text", text}, {"caret", caret}});
        wait_event("state", widget);
    }

private:
    // Lines that are not valid JSON are skipped, because parse is called without exceptions and
    // returns a discarded value.
    void read_reports(int fd) {
        FILE* input = ::fdopen(fd, "r");
        char* line = nullptr;
        size_t capacity = 0;
        while (::getline(&line, &capacity, input) > 0) {
            json parsed = json::parse(line, nullptr, false);
            if (parsed.is_discarded()) continue;
            std::lock_guard lock(m_lock);
            m_lines.push_back(std::move(parsed));
            m_changed.notify_all();
        }
        std::free(line);
        std::fclose(input);
        // m_closed is set after the last report is stored, so waiters see every report before they
        // give up.
        std::lock_guard lock(m_lock);
        m_closed = true;
        m_changed.notify_all();
    }

    pid_t m_pid = -1;
    FILE* m_commands = nullptr;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<json> m_lines;
    std::size_t m_next = 0;
    bool m_closed = false;
    unsigned long m_window = 0;
};

// The centre of a reported geometry.
inline std::pair<int, int> centre_of(const json& geometry) {
    // Integer division rounds down; for example, x 10 with width 31 gives a centre x of 25.
    return {geometry["x"].get<int>() + geometry["width"].get<int>() / 2,
            geometry["y"].get<int>() + geometry["height"].get<int>() / 2};
}

// Turns the default GLib main context until `condition` holds; false after the patience.
inline bool run_main_loop_until(const std::function<bool()>& condition,
                                std::chrono::milliseconds timeout = patience) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Each iteration is non-blocking; when nothing was dispatched, a 1 ms sleep keeps the loop
        // from spinning.
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace desktop_test
