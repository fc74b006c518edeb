/*
 * Implements the process helpers for Linux on top of posix_spawnp, pidfd system calls and /proc.
 * start_process spawns the child and hands it to a detached waiter thread that reaps it.
 * terminate_process opens a pidfd, sends SIGKILL through it and polls the same descriptor until
 * the process exits. find_process and process_is_running read each process's /proc folder: the
 * "exe" link for the name and "stat" for the state letter.
 */
#include "kvx_korvane/tvl/process_utils.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kvx_korvane/tvl/error_report.h"

namespace kvx_korvane::tvl {
namespace {

constexpr const char* unit = "process_utils.linux";
constexpr int exit_wait_ms = 5000;
// The wait result reported when the process did not end in time (WAIT_TIMEOUT).
constexpr int wait_timeout_result = 258;

// unique_fd owns one descriptor and closes it on destruction unless it is negative. Copying is
// deleted, so the descriptor is closed only once.
class unique_fd {
public:
    explicit unique_fd(int fd) : m_fd(fd) {}
    ~unique_fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Returns a descriptor for the process, or -1 with errno set. The flags argument is 0.
int pidfd_open(process_id pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// The signal reaches the process the pidfd was opened on, even when its pid has been reused since.
int pidfd_send_signal(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// Children are reaped by a detached waiter, so an ended child never stays a zombie.
void reap_when_ended(process_id pid) {
    // The thread captures the pid by value. waitpid is retried on EINTR, and any other failure
    // ends the loop.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

std::string executable_name_of(const std::filesystem::path& process_folder) {
    std::error_code error;
    // The exe link cannot be read for another user's process or for a kernel thread. The empty
    // name returned then never equals a search name, because find_process rejects empty names.
    auto target = std::filesystem::read_symlink(process_folder / "exe", error);
    if (error) return {};
    auto name = target.filename().string();
    constexpr std::string_view deleted = " (deleted)";
    // The kernel appends " (deleted)" when the executable file has been removed or replaced.
    // Stripping it lets such a process still match its name.
    if (name.ends_with(deleted)) name.resize(name.size() - deleted.size());
    return name;
}

// The process state letter from /proc/<pid>/stat ('Z' for a zombie), or 0.
char process_state(const std::filesystem::path& process_folder) {
    std::ifstream stat(process_folder / "stat");
    std::string text;
    std::getline(stat, text);
    // The command name sits in parentheses and may itself contain ')' or blanks, so the last ')'
    // is searched. For "1234 (my prog) S 1", ')' is at index 13 and the state letter 'S' at index
    // 15.
    const auto close = text.rfind(')');
    // A missing or unreadable stat file gives empty text, so the result is '\0'.
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '\0';
}

}  // namespace

// For `a "b c" d\"e` the result is three arguments: a, b c and d"e.
std::vector<std::string> split_command_line(const std::string& command_line) {
    std::vector<std::string> arguments;
    std::string current;
    bool in_argument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < command_line.size(); ++i) {
        const char c = command_line[i];
        // Only a backslash followed by a quote is an escape; any other backslash is kept as a
        // literal character.
        if (c == '\\' && i + 1 < command_line.size() && command_line[i + 1] == '"') {
            current += '"';
            in_argument = true;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            // A quote marks an argument as started, so "" on its own yields one empty argument.
            in_argument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (in_argument) arguments.push_back(std::move(current));
            current.clear();
            in_argument = false;
        } else {
            current += c;
            in_argument = true;
        }
    }
    if (in_argument) arguments.push_back(std::move(current));
    return arguments;
}

process_id start_process(const std::string& command_line) {
    const auto arguments = split_command_line(command_line);
    // A command line that is empty or only blanks yields no arguments and is reported as ENOENT.
    if (arguments.empty()) log_and_throw(system_error_text(ENOENT), unit);

    std::vector<char*> argv;
    // argv points into `arguments`, which stays alive until posix_spawnp returns.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    // Each standard descriptor is reopened on /dev/null: input read-only, the two outputs
    // write-only.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                           fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // A new session: its own process group and no controlling terminal.
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno, so `result` is what gets
    // passed to system_error_text.
    const int result = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), ::environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (result != 0) log_and_throw(system_error_text(result), unit);
    // The waiter thread is started only after a successful spawn, with the pid that was filled in.
    reap_when_ended(pid);
    return pid;
}

// The exit code is ignored: SIGKILL ends the process with no chosen code.
void terminate_process(process_id pid, int /*exit_code*/) {
    const auto nothing_to_terminate = [pid] {
        log_as(fmt::format("terminate_process: pid {} no longer exists; nothing to terminate", pid),
               unit);
    };
    // pid 0 and negative values name process groups to kill(): never a single process.
    if (pid <= 0) return nothing_to_terminate();
    // Opening the pidfd before signalling ties the kill to this exact process, not to a pid reused
    // later.
    const unique_fd process(pidfd_open(pid));
    // kill(pid, 0) failing with EPERM means another user's process. Like a pidfd that cannot be
    // opened, it is only logged, and nothing is thrown.
    if (process.get() < 0 || (::kill(pid, 0) != 0 && errno == EPERM)) {
        return nothing_to_terminate();
    }
    // ESRCH: the process ended by itself since it was opened; what was asked is done.
    if (pidfd_send_signal(process.get(), SIGKILL) != 0 && errno != ESRCH) {
        log_and_throw(system_error_text(errno), unit);
    }
    // A pidfd becomes readable once its process has exited, so POLLIN marks the end of the wait.
    pollfd ended{process.get(), POLLIN, 0};
    int result = 0;
    do {
        result = ::poll(&ended, 1, exit_wait_ms);
    } while (result < 0 && errno == EINTR);
    if (result < 0) log_and_throw(system_error_text(errno), unit);
    // A timeout is only logged, not thrown, and the function returns normally.
    if (result == 0) {
        log_as(fmt::format(
                   "terminate_process: pid {} did not signal exit within {} ms (wait result {})",
                   pid, exit_wait_ms, wait_timeout_result),
               unit);
    }
}

process_id find_process(const std::string& executable_name) {
    // This predicate accepts every pid, so the first living match is returned.
    return find_process(executable_name, [](process_id) { return true; });
}

process_id find_process(const std::string& executable_name,
                        const std::function<bool(process_id)>& accept) {
    // An empty name returns at once; otherwise it would match every process whose exe link cannot
    // be read.
    if (executable_name.empty()) return no_process;
    std::error_code error;
    std::vector<process_id> pids;
    // Iteration stops quietly on an error, and the pids collected up to then are still searched.
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
         it.increment(error)) {
        const auto name = it->path().filename().string();
        process_id pid = 0;
        const auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // Only names that are all digits are process folders; entries such as "self" fail the
        // full-length parse.
        if (ec == std::errc() && ptr == name.data() + name.size()) pids.push_back(pid);
    }
    // /proc lists its entries in no promised order; sorting makes the lowest matching pid win.
    std::sort(pids.begin(), pids.end());
    for (process_id pid : pids) {
        const std::filesystem::path folder = fmt::format("/proc/{}", pid);
        if (executable_name_of(folder) != executable_name) continue;
        const char state = process_state(folder);
        // A zombie (Z) or a dead process (X) has ended.
        if (state == 'Z' || state == 'X') continue;
        // `accept` is called only for processes that match the name and have not ended.
        if (accept(pid)) return pid;
    }
    return no_process;
}

bool process_is_running(process_id pid) {
    // Zero and negative values name no single process.
    if (pid <= 0) return false;
    const std::filesystem::path folder = fmt::format("/proc/{}", pid);
    const char state = process_state(folder);
    // A state of 0 means stat could not be read, usually because the process is gone.
    return state != 0 && state != 'Z' && state != 'X';
}

std::optional<std::string> process_environment_value(process_id pid, const std::string& name) {
    // environ holds NUL-separated "NAME=value" entries, hence binary mode and '\0' as the
    // delimiter.
    std::ifstream file(fmt::format("/proc/{}/environ", pid), std::ios::binary);
    if (!file) return std::nullopt;
    const std::string prefix = name + "=";
    std::string entry;
    while (std::getline(file, entry, '\0')) {
        // The prefix includes '=', so "PATH" does not match "PATHEXT=...". The first match wins,
        // and "NAME=" returns an empty string.
        if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
    }
    return std::nullopt;
}

}  // namespace kvx_korvane::tvl
