// orrelin-ctl: call any function of the running service, or watch its event streams.
#include <fmt/format.h>
#include <google/protobuf/util/json_util.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>
#include <zmq.hpp>

#include "CtlArguments.h"
#include "orrelin.pb.h"
#include "sim/Control.h"

namespace {

using zds::orrel::RpcData;
using zds::orrel::RpcHeader;

// Printed in full by --help and after the error when no command is given. Its port numbers, exit
// codes and stream names must stay in step with Call, Watch and Sim.
constexpr const char* kUsage = R"(orrelin-ctl: a command-line client of the Orrelin device service.

Usage:
  orrelin-ctl call FUNCTION [ARG...] [--context NAME] [--host HOST] [--id TEXT] [--json] [--timeout MS]
  orrelin-ctl watch eyegaze|io|logging [--host HOST] [--count N]
  orrelin-ctl list
  orrelin-ctl sim LIBRARY COMMAND... [--control DIR]
  orrelin-ctl --help

call     Sends one request to tcp://HOST:7060 and prints the reply. FUNCTION is a function
         name in any case (GET_STATUS, pltfm__os_is_locked) or its number. Arguments are typed:
           bool:true  int32:-5  uint32:7  float:1.5  double:2  string:text  bytes:0a0b
           audio:'destination: 1 volume: 5'  tone:'bassLevel: 3'   (protobuf text format)
         The context defaults to the function's family (EG__ -> EYEGAZE, PLTFM__ -> PLATFORM,
         ...; others DEFAULT); --context takes a context name or number.
         Exit code 0 for a reply, 1 for an error reply, 2 when the service does not answer
         within the time-out (default 3000 ms), 64 for a bad command line.
watch    Subscribes to an event stream (eyegaze 7061, io 7062, logging 7063) and prints one
         event per line as JSON until interrupted (or until N events with --count).
list     Prints every function and context name the client knows.
sim      Sends one live command to a simulated device library of the running service and
         prints its reply, for example "sim io press 4" (joystick select down), "sim io release
         4", "sim io hold 2 300", "sim headpointer report 24100 15500", "sim eyegaze blink 300".
         LIBRARY is io, headpointer, eyegaze, platform, audio, ir, computeraccess or a library
         name (KVXIOController). The library listens in the folder DIR (default: the
         KVX_SIM_CONTROL variable, else build/sim-control, where scripts/run.sh puts it).
         Exit code 0 for "ok" or another answer, 1 for "error: ...", 2 when nothing answers.
--json   Prints the reply as one JSON object {"header": ..., "reply": ...}.
)";

// Settings collected from anywhere on the command line; every word that is not a recognised option
// goes into `words`, with the command first.
struct Options {
    std::string host = "127.0.0.1";
    std::string id = "orrelin-ctl";
    std::optional<int> context;
    bool json = false;
    int timeoutMs = 3000;
    // -1 means watch without end, and any negative value behaves the same.
    long count = -1;
    // Empty means Sim falls back to KVX_SIM_CONTROL, then to build/sim-control.
    std::string control;
    std::vector<std::string> words;
};

// Prints the message and ends the process. 64 is the bad-command-line code, and Call and Sim pass
// 2 when there is no answer.
[[noreturn]] void Fail(const std::string& message, int code = 64) {
    std::cerr << "orrelin-ctl: " << message << "\n";
    std::exit(code);
}

// Options may come before, between or after the command words. An unknown word beginning with "--"
// is kept as a command word rather than refused.
Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        // Consumes the following word as this option's value, exiting with code 64 when there is
        // none.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) Fail(word + " needs a value");
            return argv[++i];
        };
        if (word == "--help" || word == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (word == "--host") {
            options.host = next();
        } else if (word == "--id") {
            options.id = next();
        } else if (word == "--context") {
            std::string name = next();
            options.context = orrelin_ctl::ParseContext(name);
            if (!options.context) Fail("unknown context '" + name + "' (see orrelin-ctl list)");
        } else if (word == "--json") {
            options.json = true;
        } else if (word == "--timeout") {
            // atoi gives 0 for text that is not a number.
            options.timeoutMs = std::atoi(next().c_str());
        } else if (word == "--control") {
            options.control = next();
        } else if (word == "--count") {
            options.count = std::atol(next().c_str());
        } else {
            options.words.push_back(word);
        }
    }
    return options;
}

// Field names stay as written in the schema instead of lowerCamelCase, and the returned status is
// discarded.
std::string ToJson(const google::protobuf::Message& message) {
    google::protobuf::util::JsonPrintOptions print;
    print.preserve_proto_field_names = true;
    std::string json;
    (void)google::protobuf::util::MessageToJsonString(message, &json, print);
    return json;
}

// Builds the header and request from the words, sends them as one two-frame REQ message to port
// 7060, and waits for a two-frame reply: header, then payload.
int Call(const Options& options) {
    if (options.words.size() < 2) Fail("call needs a FUNCTION (see orrelin-ctl --help)");
    auto func = orrelin_ctl::ParseFunction(options.words[1]);
    if (!func) Fail("unknown function '" + options.words[1] + "' (see orrelin-ctl list)");

    RpcHeader header;
    header.set_id(options.id);
    // An explicit --context wins; otherwise the function's family prefix decides.
    header.set_context(static_cast<RpcHeader::Context>(
        options.context.value_or(orrelin_ctl::DefaultContextFor(*func))));
    RpcData request;
    request.set_func(static_cast<RpcData::Function>(*func));
    // Words after the function become args in order, and the first bad one ends the program with
    // ParseArgument's message.
    for (size_t i = 2; i < options.words.size(); ++i) {
        std::string error;
        auto value = orrelin_ctl::ParseArgument(options.words[i], error);
        if (!value) Fail(error);
        *request.add_args() = *value;
    }

    zmq::context_t context;
    zmq::socket_t socket(context, zmq::socket_type::req);
    // Linger 0 lets the process exit at once after a time-out instead of holding unsent data, and
    // the receive time-out turns a silent service into a failed recv.
    socket.set(zmq::sockopt::linger, 0);
    socket.set(zmq::sockopt::rcvtimeo, options.timeoutMs);
    const std::string endpoint = fmt::format("tcp://{}:7060", options.host);
    socket.connect(endpoint);
    // The header frame is marked sndmore so both frames travel as one message.
    socket.send(zmq::buffer(header.SerializeAsString()), zmq::send_flags::sndmore);
    socket.send(zmq::buffer(request.SerializeAsString()), zmq::send_flags::none);

    std::vector<zmq::message_t> frames;
    // Collects frames until one has no more-flag, so a reply of any length is read whole before
    // its shape is checked.
    do {
        zmq::message_t frame;
        if (!socket.recv(frame)) {
            Fail(fmt::format("no answer from {} within {} ms: is Orrelin running?", endpoint,
                             options.timeoutMs),
                 2);
        }
        frames.push_back(std::move(frame));
    } while (frames.back().more());

    RpcHeader replyHeader;
    RpcData reply;
    // Anything but exactly a parsable header and payload exits with code 2, the same as no answer.
    if (frames.size() != 2 ||
        !replyHeader.ParseFromArray(frames[0].data(), static_cast<int>(frames[0].size())) ||
        !reply.ParseFromArray(frames[1].data(), static_cast<int>(frames[1].size()))) {
        Fail(fmt::format("the reply from {} is not a header and a payload", endpoint), 2);
    }
    // A reply counts as an error only when it holds exactly one value and that value is an error;
    // this decides exit code 1.
    bool isError = reply.args_size() == 1 && reply.args(0).has_error();

    if (options.json) {
        std::cout << "{\"header\":" << ToJson(replyHeader) << ",\"reply\":" << ToJson(reply)
                  << "}\n";
    } else {
        std::cout << fmt::format("id: {}  context: {}\n", replyHeader.id(),
                                 RpcHeader::Context_Name(replyHeader.context()));
        std::cout << fmt::format("func: {}\n", RpcData::Function_Name(reply.func()));
        if (reply.args_size() == 0) std::cout << "(no values)\n";
        for (int i = 0; i < reply.args_size(); ++i) {
            // Each value goes on its own line, numbered from 0, e.g. "  [0] int32: 5".
            std::cout << fmt::format("  [{}] {}\n", i, orrelin_ctl::DescribeValue(reply.args(i)));
        }
    }
    return isError ? 1 : 0;
}

// Subscribes with an empty filter, which takes every message on the stream, and prints each as one
// line until --count is reached.
int Watch(const Options& options) {
    if (options.words.size() != 2) Fail("watch needs one stream: eyegaze, io or logging");
    const std::string& stream = options.words[1];
    // Port 0 marks an unknown stream name, and the port also selects how each frame is decoded
    // below.
    int port = stream == "eyegaze" ? 7061 : stream == "io" ? 7062 : stream == "logging" ? 7063 : 0;
    if (port == 0) Fail("unknown stream '" + stream + "': eyegaze, io or logging");

    zmq::context_t context;
    zmq::socket_t socket(context, zmq::socket_type::sub);
    socket.set(zmq::sockopt::linger, 0);
    socket.set(zmq::sockopt::subscribe, "");
    socket.connect(fmt::format("tcp://{}:{}", options.host, port));
    // A count of -1 loops without end, and --count 0 prints nothing.
    for (long received = 0; options.count < 0 || received < options.count; ++received) {
        zmq::message_t frame;
        // A failed receive ends the watch with exit code 0.
        if (!socket.recv(frame)) return 0;
        if (port == 7062) {
            zds::orrel::IoEvent event;
            event.ParseFromArray(frame.data(), static_cast<int>(frame.size()));
            std::cout << ToJson(event) << std::endl;
        } else if (port == 7061) {
            zds::orrel::EyeGazeEvent event;
            event.ParseFromArray(frame.data(), static_cast<int>(frame.size()));
            std::cout << ToJson(event) << std::endl;
        } else {
            // Logging frames are not decoded; only their size is printed, as {"bytes":N}, and the
            // doubled braces are fmt's escape for literal braces.
            std::cout << fmt::format("{{\"bytes\":{}}}", frame.size()) << std::endl;
        }
    }
    return 0;
}

// Lists enum values in descriptor order, with the number right-aligned in five columns beside the
// name.
int List() {
    const auto* functions = RpcData::Function_descriptor();
    std::cout << "functions:\n";
    for (int i = 0; i < functions->value_count(); ++i) {
        std::cout << fmt::format("  {:5} {}\n", functions->value(i)->number(),
                                 functions->value(i)->name());
    }
    const auto* contexts = RpcHeader::Context_descriptor();
    std::cout << "contexts:\n";
    for (int i = 0; i < contexts->value_count(); ++i) {
        std::cout << fmt::format("  {:5} {}\n", contexts->value(i)->number(),
                                 contexts->value(i)->name());
    }
    return 0;
}

// The simulated library's name for a short one.
std::string SimulatedLibraryName(const std::string& name) {
    // Short names accepted for LIBRARY, mapped to the library names whose sockets sit in the
    // control folder as NAME.sock.
    static const std::pair<const char*, const char*> kNames[] = {
        {"io", "KVXIOController"},
        {"headpointer", "KVXHeadPointer"},
        {"eyegaze", "KVXEyegazeLib"},
        {"platform", "KVXPlatformLib"},
        {"audio", "KVXAudioController"},
        {"ir", "KVXIRController"},
        {"computeraccess", "KVXComputerAccess"},
    };
    for (const auto& [shortName, library] : kNames)
        if (name == shortName) return library;
    // Any other word is used as the library name unchanged, e.g. KVXIOController.
    return name;
}

// Joins the words after LIBRARY into one command line and sends it to the simulated library's
// socket through sim::SendCommand, using the same --timeout.
int Sim(const Options& options) {
    if (options.words.size() < 3)
        Fail("sim needs a LIBRARY and a COMMAND (see orrelin-ctl --help)");
    std::string folder = options.control;
    // --control wins, and an unset or empty KVX_SIM_CONTROL falls back to build/sim-control.
    if (folder.empty()) {
        const char* variable = std::getenv("KVX_SIM_CONTROL");
        folder = variable != nullptr && *variable != '\0' ? variable : "build/sim-control";
    }
    std::string command;
    // Words are joined with single spaces: "sim io hold 2 300" sends "hold 2 300".
    for (size_t i = 2; i < options.words.size(); ++i)
        command += (i > 2 ? " " : "") + options.words[i];
    const std::string library = SimulatedLibraryName(options.words[1]);
    const auto reply = sim::SendCommand(folder, library, command, options.timeoutMs);
    if (!reply)
        Fail(fmt::format("no answer from {}/{}.sock: is the service running on the simulated "
                         "libraries with this control folder?",
                         folder, library),
             2);
    std::cout << *reply << "\n";
    // rfind at position 0 tests for the "error:" prefix; any other answer, not just "ok", exits
    // with 0.
    return reply->rfind("error:", 0) == 0 ? 1 : 0;
}

}  // namespace

// words[0] picks the command, and because Fail is noreturn the last line needs no return.
int main(int argc, char** argv) {
    Options options = ParseOptions(argc, argv);
    if (options.words.empty()) Fail(std::string("no command given\n\n") + kUsage);
    const std::string& command = options.words[0];
    if (command == "call") return Call(options);
    if (command == "watch") return Watch(options);
    if (command == "list") return List();
    if (command == "sim") return Sim(options);
    Fail("unknown command '" + command + "' (call, watch, list, sim)");
}
