// Starts a program with a chosen TEMP, its standard output and error in a file, and stops it
// with a signal.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// This is the process environment, which the constructor copies for the child.
extern char** environ;

namespace test_support {

class ChildProcess {
public:
    // The child gets the parent's environment with every TEMP entry replaced by one "TEMP=" +
    // tempDir. program is both the spawn path and argv[0], and no PATH search is done. If the
    // spawn fails, m_pid becomes -1 and started() is false.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::string& tempDir, const std::string& outputFile, bool pipeStdin = false)
        : m_outputFile(outputFile) {
        // envp and argv point into these strings, so they must live until posix_spawn returns.
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string(*e).rfind("TEMP=", 0) != 0) env.emplace_back(*e);
        }
        env.push_back("TEMP=" + tempDir);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        std::vector<std::string> argStrings{program};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStrings) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // stderr is duplicated from the already opened stdout, so both streams interleave in one
        // truncated file created with mode 0600.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        int stdinPipe[2] = {-1, -1};
        // If the pipe cannot be made, the child silently gets /dev/null instead, and writeInput
        // then does nothing.
        if (pipeStdin && ::pipe(stdinPipe) == 0) {
            posix_spawn_file_actions_adddup2(&actions, stdinPipe[0], STDIN_FILENO);
            // The child drops the write end, so it sees end of input once the parent calls
            // closeInput.
            posix_spawn_file_actions_addclose(&actions, stdinPipe[1]);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) !=
            0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent keeps only the write end.
        if (stdinPipe[0] >= 0) {
            ::close(stdinPipe[0]);
            m_stdin = stdinPipe[1];
        }
    }
    // Closing input first lets a child reading stdin see end of input. A child that has not been
    // reaped is then killed and waited for, so none outlives the object.
    ~ChildProcess() {
        closeInput();
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    bool started() const { return m_pid > 0; }

    void writeInput(const std::string& text) {
        // The write result is ignored, and a partial write is not retried.
        if (m_stdin >= 0) (void)!::write(m_stdin, text.data(), text.size());
    }
    void closeInput() {
        if (m_stdin >= 0) ::close(m_stdin);
        m_stdin = -1;
    }

    // Exit code, or -1 when it did not end within the timeout (or ended by a signal).
    int waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_exited) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return m_exitCode;
    }

    // The signal goes only to a child not yet reaped, and then waitExit allows the default 10
    // seconds.
    int stop(int signal = SIGINT) {
        if (!m_exited) ::kill(m_pid, signal);
        return waitExit();
    }

    // Rereads the whole output file on every call, so it reflects whatever the child has written
    // so far.
    std::string output() const {
        std::ifstream in(m_outputFile);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<std::string> outputLines() const {
        std::vector<std::string> lines;
        std::istringstream in(output());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Matches whole lines exactly, rereading the file every 5 ms until the deadline.
    bool waitForLine(const std::string& line,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (const auto& l : outputLines()) {
                if (l == line) return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    bool m_exited = false;
    int m_exitCode = -1;
    std::string m_outputFile;
};

}  // namespace test_support
