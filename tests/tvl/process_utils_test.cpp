/*
 * Checks the process helpers on Linux: splitting a command line into arguments, starting a program
 * detached in its own session, finding a running process by its exact executable name, and
 * terminating it. The fixture records every pid it starts and SIGKILLs any that are still alive in
 * TearDown, so a failing test leaves no 30-second sleeps behind. Facts about started processes are
 * read straight from /proc instead of through the helpers under test. Logging is checked through
 * log_text() from the shared folder fixture.
 */
#include "kvx_korvane/tvl/process_utils.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tvl_test_support.h"

namespace tvl = kvx_korvane::tvl;

namespace {

// Starts processes through the helper under test and remembers every pid, so TearDown can clean up
// even after a failed assertion.
class process_test : public tvl_test::folder_test {
protected:
    void TearDown() override {
        // kill with signal 0 only tests whether the pid still exists; a child still running is
        // then killed outright.
        for (auto pid : m_started) {
            if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
        }
        folder_test::TearDown();
    }
    tvl::process_id start(const std::string& command_line) {
        const auto pid = tvl::start_process(command_line);
        m_started.push_back(pid);
        return pid;
    }
    // A copy of sleep under another executable name.
    std::filesystem::path sleeper(const std::string& name) {
        const auto path = m_folder / name;
        // A copy of the binary gives the process an executable name of the test's choosing while
        // it still behaves as sleep; copy_file throws if that name is already taken in m_folder.
        std::filesystem::copy_file("/bin/sleep", path);
        return path;
    }
    std::vector<tvl::process_id> m_started;
};

// Fields 5 and 7 of /proc/<pid>/stat: the session and the controlling terminal.
std::pair<long, long> session_and_terminal(tvl::process_id pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The command name in parentheses may itself contain spaces or parentheses, so parsing starts
    // after the last ')' and skips it plus the following space; the fields after that are state,
    // parent, process group, session and terminal.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    char state = 0;
    long ppid = 0, group = 0, session = 0, terminal = 0;
    rest >> state >> ppid >> group >> session >> terminal;
    return {session, terminal};
}

bool wait_for_file(const std::filesystem::path& path) {
    // Waits for the file to appear for at most 500 × 10 ms, about five seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the writer finish
    return std::filesystem::exists(path);
}

TEST(command_line, splits_at_blanks_and_keeps_quoted_blanks) {
    using v = std::vector<std::string>;
    EXPECT_EQ(tvl::split_command_line("selection --dwell"), (v{"selection", "--dwell"}));
    EXPECT_EQ(tvl::split_command_line("  a \t b  "), (v{"a", "b"}));
    EXPECT_EQ(tvl::split_command_line("\"/opt/my app/sel\" --blink"),
              (v{"/opt/my app/sel", "--blink"}));
    // A backslash before a quote keeps a literal quote inside the word, and an empty pair of
    // quotes gives one empty argument.
    EXPECT_EQ(tvl::split_command_line("say \\\"hi\\\" \"\""), (v{"say", "\"hi\"", ""}));
    // An empty line gives no arguments at all.
    EXPECT_EQ(tvl::split_command_line(""), v{});
}

TEST_F(process_test, a_started_program_runs_in_its_own_session_without_terminal) {
    const auto pid = start("sleep 30");  // found on PATH
    ASSERT_GT(pid, 0);
    const auto [session, terminal] = session_and_terminal(pid);
    // A new session's id equals its leader's pid, and a terminal number of 0 means there is no
    // controlling terminal.
    EXPECT_EQ(session, pid);
    EXPECT_EQ(terminal, 0);
    // The child's standard input points at /dev/null.
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/0"), "/dev/null");
}

TEST_F(process_test, no_descriptor_of_dravel_is_inherited) {
    int pipe_ends[2];
    // The write end stays open in this process, so /proc/self/fd/<number> would exist in the shell
    // if descriptors were inherited.
    ASSERT_EQ(::pipe(pipe_ends), 0);  // deliberately without close-on-exec
    const auto report = m_folder / "fd-report";
    start(
        fmt::format("/bin/sh -c \"if test -e /proc/self/fd/{0}; then echo open; else echo "
                    "closed; fi > {1}\"",
                    pipe_ends[1], report.string()));
    // The shell writes its answer to a file, which is polled because the child runs detached and
    // is not waited for here.
    ASSERT_TRUE(wait_for_file(report));
    EXPECT_EQ(tvl_test::read_file(report), "closed\n");
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

TEST_F(process_test, a_missing_program_throws_its_system_error_text) {
    try {
        tvl::start_process("tvl-no-such-program --dwell");
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        // The message is just the system error text, without the program's name.
        EXPECT_STREQ(error.what(), "No such file or directory");
    }
    // The failure is also logged, with its source and the same error text.
    EXPECT_NE(log_text().find("\tprocess_utils.linux("), std::string::npos);
    EXPECT_NE(log_text().find("\tNo such file or directory\n"), std::string::npos);
}

TEST_F(process_test, found_by_exact_executable_name_then_terminated) {
    const auto pid = start(sleeper("TvlSleeper").string() + " 30");
    EXPECT_EQ(tvl::find_process("TvlSleeper"), pid);
    // Matching is exact and case-sensitive: a different case, a prefix or an empty name finds
    // nothing.
    EXPECT_EQ(tvl::find_process("tvlsleeper"), tvl::no_process);
    EXPECT_EQ(tvl::find_process("TvlSleepe"), tvl::no_process);
    EXPECT_EQ(tvl::find_process(""), tvl::no_process);

    // Once the live process is terminated its name is no longer found, and a normal end writes
    // nothing to the log.
    tvl::terminate_process(pid, 1);
    EXPECT_EQ(tvl::find_process("TvlSleeper"), tvl::no_process);
    EXPECT_EQ(log_text(), "");  // a normal end logs nothing
}

TEST_F(process_test, the_lowest_process_of_a_shared_name_is_found) {
    const auto path = sleeper("TvlTwin").string();
    const auto first = start(path + " 30");
    const auto second = start(path + " 30");
    // Two processes share the name, and the smaller pid is expected whichever of them started
    // first.
    EXPECT_EQ(tvl::find_process("TvlTwin"), std::min(first, second));
}

class absent_pid : public process_test, public ::testing::WithParamInterface<tvl::process_id> {};

TEST_P(absent_pid, is_logged_and_ignored) {
    // None of these pids is a live target, so terminating must not throw and only logs that there
    // is nothing to end.
    EXPECT_NO_THROW(tvl::terminate_process(GetParam(), 1));
    EXPECT_NE(
        log_text().find(fmt::format(
            "\tterminate_process: pid {} no longer exists; nothing to terminate\n", GetParam())),
        std::string::npos)
        << log_text();
}

// -1 and 0 would name process groups to kill(); 4194304 is above any pid_max.
INSTANTIATE_TEST_SUITE_P(pids, absent_pid, ::testing::Values(-1, 0, 4194304));

TEST_F(process_test, an_ended_child_is_not_left_as_a_zombie) {
    const auto pid = start("true");
    const auto stat = "/proc/" + std::to_string(pid);
    // Polls for at most 300 × 10 ms; a child's /proc entry disappears only once it has been
    // reaped, and a zombie would keep it in place.
    for (int i = 0; i < 300 && std::filesystem::exists(stat); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(std::filesystem::exists(stat));
}

}  // namespace
