// Stand-in for the outside selection program: connects to one socket file in TEMP, prints every
// frame it receives and sends the frames it is given.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "FrameText.h"
#include "local_socket/LocalSocketPath.h"
#include "local_socket/MessageSocketClient.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage = R"(usage: selection-standin [options]

Connects to a socket file in the TEMP folder, prints every frame it receives and sends frames.

  --socket NAME        socket file name in TEMP (default "ov_selection_comm.sock")
  --dravel             the overlay's socket, "kvx_korvane_selection_result.socket"
  --send FRAME         send FRAME after connecting (repeatable, sent in order)
  --no-stdin           do not read frames from standard input
  --connect-wait MS    keep trying to connect for MS milliseconds (default 5000)
  --count N            exit after N frames were received
  --exit-after MS      exit MS milliseconds after connecting
  --dwell, --blink, --switch
                       run as the overlay's selection program: the overlay's socket, no
                       standard input, up to 60 s to connect; the mode is printed
  --help               this text

When started by the overlay (standard output on /dev/null) the environment steers it:
  SELECTION_STANDIN_OUTPUT     append the output lines to this file
  SELECTION_STANDIN_DELAY_MS   wait this long before the first connection attempt
  SELECTION_STANDIN_SEND       frames to send after connecting, separated by ';'

FRAME is CATEGORY:TYPE or CATEGORY:TYPE:PAYLOAD; PAYLOAD is a comma-separated list of items
  i8:N u8:N i16:N u16:N i32:N u32:N i64:N u64:N  (decimal, or hex with 0x; little-endian)
  f32:X f64:X                                     (floating point, little-endian)
  hex:0a0b...                                     (raw bytes)
  text:...                                        (the rest of the line as bytes, commas too)
Examples: 5:0:u8:3,u8:1   4:0:i32:2   2:0:f32:100.5,f32:200   4:1:text:{"a":1}

Standard input takes one FRAME per line; "quit" ends the program; empty lines are ignored.

Output, one line each, flushed at once:
  connected PATH
  sent category=C type=T size=S hex=...
  frame category=C type=T size=S hex=... [text="..."]   (text only when every byte is printable)
  disconnected                                          (the peer closed the connection)
  error: ...                                            (on standard error)
Exit code: 0 normal end, 1 could not connect, 2 bad arguments or socket path.
)";

// Set only by the SIGINT/SIGTERM handler; both the connect retry loop and the main loop stop when
// they see it.
std::atomic<bool> g_bInterrupted{false};
// While connection attempts repeat, the client's reports are kept, not printed.
std::atomic<bool> g_bConnecting{true};
// The last report made while connecting, shown in the could-not-connect message.
std::string g_lastConnectError;

void onSignal(int) {
    g_bInterrupted.store(true);
}

// count and exitAfterMs are -1 for no limit; mode stays empty unless --dwell, --blink or --switch
// is given.
struct Options {
    std::string socketName = "ov_selection_comm.sock";
    std::vector<std::string> frames;
    bool readStdin = true;
    int connectWaitMs = 5000;
    long count = -1;
    long exitAfterMs = -1;
    std::string mode;
};

// Flushes after every line so the output reaches a redirected file or pipe at once.
void printLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void printError(const std::string& line) {
    std::fputs(("error: " + line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

// A non-negative decimal number that fits an int (a bad value is refused, never thrown).
bool parseWholeNumber(const std::string& text, long& number) {
    // from_chars reads a leading minus into long, and the range check then refuses it; an empty
    // text or a "+" sign fails parsing.
    const char* end = text.data() + text.size();
    auto [rest, status] = std::from_chars(text.data(), end, number);
    return status == std::errc() && rest == end && number >= 0 && number <= INT_MAX;
}

// Options apply in order, so later ones override earlier ones: "--dwell --socket x" connects to x,
// while "--socket x --dwell" uses the overlay's socket. --help only sets the flag, so a bad option
// after it still fails.
bool parseArguments(int argc, char** argv, Options& options, bool& help) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument and moves i past it; false when none is left.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--socket") {
            if (!value(options.socketName)) return false;
        } else if (arg == "--dravel") {
            options.socketName = "kvx_korvane_selection_result.socket";
        } else if (arg == "--dwell" || arg == "--blink" || arg == "--switch") {
            options.mode = arg;
            options.socketName = "kvx_korvane_selection_result.socket";
            options.readStdin = false;
            options.connectWaitMs = 60000;
        } else if (arg == "--send") {
            if (!value(text)) return false;
            options.frames.push_back(text);
        } else if (arg == "--no-stdin") {
            options.readStdin = false;
        } else if ((arg == "--connect-wait" || arg == "--count" || arg == "--exit-after") &&
                   value(text)) {
            // A numeric option with no following argument fails the value call above and falls
            // through to the unknown-or-incomplete branch.
            long number = 0;
            if (!parseWholeNumber(text, number)) {
                printError("not a whole number for " + arg + ": " + text);
                return false;
            }
            // The cast to int holds because parseWholeNumber already limited the number to
            // INT_MAX.
            if (arg == "--connect-wait") options.connectWaitMs = static_cast<int>(number);
            if (arg == "--count") options.count = number;
            if (arg == "--exit-after") options.exitAfterMs = number;
        } else {
            printError("unknown or incomplete option: " + arg);
            return false;
        }
    }
    return true;
}

// Prints "sent" once the message is queued, not when it reaches the peer. A malformed frame is
// reported and yields false: main turns this into exit code 2 for startup frames, while
// standard-input frames just carry on.
bool sendFrame(local_socket::MessageSocketClient& client, const std::string& text) {
    std::string error;
    auto spec = selection_standin::parseFrameSpec(text, error);
    if (!spec) {
        printError(error);
        return false;
    }
    const auto size = static_cast<uint32_t>(spec->payload.size());
    local_socket::SocketMessage* message = local_socket::createMessage(size);
    if (message == nullptr) return false;
    local_socket::setMessageHeader(message, spec->category, spec->type, size);
    if (size > 0) std::memcpy(message->buffer, spec->payload.data(), size);
    client.queueMessage(message, true);
    printLine("sent " + selection_standin::describeFrame(spec->category, spec->type,
                                                         spec->payload.data(), size));
    return true;
}

// At least one attempt is made even with a wait of 0. Attempts are 20 ms apart, and an interrupt
// stops the loop early.
bool connectWithRetry(local_socket::MessageSocketClient& client,
                      const local_socket::LocalSocketPath& path, int waitMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (client.connectToPath(path, false)) return true;
        if (Clock::now() >= deadline || g_bInterrupted.load()) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// Reads what standard input has ready and handles each complete line; false on "quit".
bool handleInput(local_socket::MessageSocketClient& client, std::string& pending, bool& open) {
    char chunk[4096];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof(chunk));
    // End of input or a read error marks standard input closed but keeps the program running; the
    // main loop then waits on arrivals instead of polling input.
    if (got <= 0) {
        open = false;
        return true;
    }
    // A line without its newline stays in pending until the rest arrives; a trailing '\r' is
    // dropped so CRLF input works.
    pending.append(chunk, static_cast<std::size_t>(got));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line == "quit") return false;
        sendFrame(client, line);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool help = false;
    // A parse failure prints the usage on standard error and exits with 2, even when --help was
    // also given.
    if (!parseArguments(argc, argv, options, help)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    // Redirecting before anything is printed sends the mode line and all later output to the file;
    // a file that cannot be opened ends the program with 2.
    if (const char* output = std::getenv("SELECTION_STANDIN_OUTPUT"); output && *output) {
        if (std::freopen(output, "a", stdout) == nullptr) return 2;
    }
    if (!options.mode.empty()) printLine("mode " + options.mode);
    if (const char* delay = std::getenv("SELECTION_STANDIN_DELAY_MS"); delay && *delay) {
        long number = 0;
        // A delay that is not a valid whole number is ignored, and no waiting happens.
        if (parseWholeNumber(delay, number))
            std::this_thread::sleep_for(std::chrono::milliseconds(number));
    }
    if (const char* send = std::getenv("SELECTION_STANDIN_SEND"); send && *send) {
        std::string frames = send;
        // Frames from the environment follow any --send frames. Splitting runs to one past the end
        // so the last piece is taken, and empty pieces are skipped: "5:0;;4:0:i32:2" gives two
        // frames.
        for (std::size_t start = 0; start <= frames.size();) {
            const std::size_t end = std::min(frames.find(';', start), frames.size());
            if (end > start) options.frames.push_back(frames.substr(start, end - start));
            start = end + 1;
        }
    }

    const local_socket::LocalSocketPath path(options.socketName);
    if (!path.isValid()) {
        printError("socket path not usable: " + path.getFullPath() + "\n" + path.getErrorText());
        return 2;
    }
    local_socket::MessageNotifier arrivals;
    local_socket::MessageSocketClient client(
        0, 0,
        local_socket::SocketLogger(
            [](const std::string& text, const char*, unsigned, unsigned) {
                // While connecting, each failed attempt may report; only the latest report is kept
                // for the final error message.
                if (g_bConnecting.load()) {
                    g_lastConnectError = text;
                } else {
                    printError(text);
                }
            },
            "selection-standin"));
    client.setReceiveNotifier(&arrivals);
    // Exit code 1 when no attempt succeeded before the deadline or before an interrupt.
    if (!connectWithRetry(client, path, options.connectWaitMs)) {
        printError("could not connect to " + path.getFullPath() + " (" + g_lastConnectError + ")");
        return 1;
    }
    // Cleared before sending and receiving start, so reports from then on go to standard error.
    g_bConnecting.store(false);
    client.startSending();
    client.startReceiving();
    printLine("connected " + path.getFullPath());
    for (const std::string& frame : options.frames) {
        if (!sendFrame(client, frame)) return 2;
    }

    const auto started = Clock::now();
    long received = 0;
    bool stdinOpen = options.readStdin;
    std::string pending;
    while (!g_bInterrupted.load()) {
        // Every frame ready now is printed before the count limit is checked.
        while (local_socket::SocketMessage* message = client.popReceivedMessage()) {
            printLine("frame " + selection_standin::describeFrame(
                                     message->header->category, message->header->type,
                                     message->buffer, message->header->size));
            local_socket::releaseMessage(message);
            ++received;
        }
        if (options.count >= 0 && received >= options.count) break;
        if (options.exitAfterMs >= 0 &&
            Clock::now() - started >= std::chrono::milliseconds(options.exitAfterMs)) {
            break;
        }
        // Waiting for an empty receive queue lets frames that came in before the peer closed be
        // printed before "disconnected".
        if (!client.isConnected() && client.receiveQueueLength() == 0) {
            printLine("disconnected");
            break;
        }
        // Both branches block for at most 10 ms, so the interrupt flag, the limits and the
        // connection are rechecked at that pace. While standard input is open, arrivals are only
        // noticed when the poll times out or input comes.
        const uint64_t seen = arrivals.sequence();
        if (stdinOpen) {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            if (::poll(&input, 1, 10) > 0 && !handleInput(client, pending, stdinOpen)) break;
        } else {
            arrivals.waitChanged(seen, 10ms);
        }
    }
    // Let queued frames go out before the connection closes.
    const auto flushDeadline = Clock::now() + 500ms;
    // Waits up to 500 ms for the send queue to empty; whatever is still queued after that is left
    // when disconnecting.
    while (client.isConnected() && client.sendQueueLength() > 0 && Clock::now() < flushDeadline) {
        std::this_thread::sleep_for(1ms);
    }
    // Every way out of the loop, interrupt and peer close included, ends with exit code 0.
    client.disconnect();
    return 0;
}
