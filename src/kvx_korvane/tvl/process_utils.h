#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvx_korvane::tvl {

// A process identifier; -1 means that there is no process.
using process_id = std::int32_t;
inline constexpr process_id no_process = -1;

// Splits a command line into arguments: blanks and tabs separate them, double quotes
// group blanks into one argument (the quotes themselves are dropped) and \" is a
// literal quote.
std::vector<std::string> split_command_line(const std::string& command_line);

// Starts the program named by the first argument (searched on PATH when it has no '/')
// in a new session, without a controlling terminal, with standard input and outputs on
// /dev/null and no other inherited descriptor. The child is reaped when it ends.
// Logs and throws the system error text when it cannot be started.
process_id start_process(const std::string& command_line);

// Ends the process forcibly (SIGKILL; the exit code cannot be chosen on Linux) and waits
// up to 5000 ms for it to end. A process that cannot be reached is logged and ignored.
void terminate_process(process_id pid, int exit_code);

// The lowest-numbered running (not zombie) process whose executable file name equals
// `executable_name` exactly (case-sensitive), or -1.
process_id find_process(const std::string& executable_name);

// The same search, keeping only processes that `accept` takes (for example those of this desktop).
process_id find_process(const std::string& executable_name,
                        const std::function<bool(process_id)>& accept);

// True while the process exists and has not ended (a zombie or dead process has ended).
bool process_is_running(process_id pid);

// The value of one variable in the process's environment as it was started; nothing when the
// process cannot be read (ended, another user's) or has no such variable.
std::optional<std::string> process_environment_value(process_id pid, const std::string& name);

}  // namespace kvx_korvane::tvl
