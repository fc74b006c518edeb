// Simulated KVXIOController: libKVXIOController.so, journaling every call and obeying
// "KVXIOController.conf" and the live command socket "KVXIOController.sock". Control keys:
// fail.bGetIOController (bool) makes the factory answer false; `held` (input codes) are active
// when the library is loaded; the operations' answers are in IOControllerOperations.h.
//
// Live commands (codes 0..32, several separated by commas):
//   press C[,C...]            the inputs become active
//   release C[,C...]          the inputs become inactive
//   hold C MS                 press now, release MS milliseconds later
//   pattern C DOWN UP COUNT   COUNT presses of DOWN ms, each followed by UP ms released
//   inputs                    replies the active codes ("none" when none)
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IOControllerOperations.h"

namespace {

using Clock = std::chrono::steady_clock;

sim::SimulatedLibrary& Library() {
    return sim::TheLibrary<kIOControllerLibrary>();
}

sim::InputBoard& Board() {
    static sim::InputBoard* board = [] {
        auto* made = new sim::InputBoard();
        for (int code : sim::ParseInputCodes(Library().control().GetString("held", "")))
            made->Set(code, true);
        return made;
    }();
    return *board;
}

// Input changes due later (hold, pattern), applied on a thread of their own.
class Schedule {
public:
    ~Schedule() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    void At(Clock::time_point when, std::vector<int> codes, bool on) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_due.emplace(when, Change{std::move(codes), on});
            if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
        }
        m_changed.notify_all();
    }

private:
    struct Change {
        std::vector<int> codes;
        bool on;
    };

    void Run() {
        std::unique_lock<std::mutex> guard(m_lock);
        while (!m_stop) {
            if (m_due.empty()) {
                m_changed.wait(guard);
                continue;
            }
            const auto next = m_due.begin();
            if (Clock::now() < next->first) {
                m_changed.wait_until(guard, next->first);
                continue;
            }
            const Change change = next->second;
            m_due.erase(next);
            guard.unlock();
            for (int code : change.codes) Board().Set(code, change.on);
            guard.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::multimap<Clock::time_point, Change> m_due;
    bool m_stop = false;
    std::thread m_thread;
};

Schedule& Later() {
    static Schedule schedule;
    return schedule;
}

// Codes of a command argument; false when one is no input code.
bool ReadCodes(const std::string& text, std::vector<int>& codes) {
    codes = sim::ParseInputCodes(text);
    if (codes.empty()) return false;
    for (int code : codes)
        if (code < 0 || code >= sim::InputBoard::kInputs) return false;
    return true;
}

std::string HandleCommand(const std::string& command) {
    std::istringstream words(command);
    std::string verb, codesText;
    words >> verb;
    if (verb == "inputs") {
        const std::string active = Board().ActiveCodes();
        return active.empty() ? "none" : active;
    }
    words >> codesText;
    std::vector<int> codes;
    if (verb != "press" && verb != "release" && verb != "hold" && verb != "pattern")
        return "error: unknown command";
    if (!ReadCodes(codesText, codes)) return "error: input codes are 0..32";
    if (verb == "press" || verb == "release") {
        for (int code : codes) Board().Set(code, verb == "press");
        return "ok";
    }
    if (verb == "hold") {
        long ms = -1;
        if (!(words >> ms) || ms < 0) return "error: hold C MS";
        for (int code : codes) Board().Set(code, true);
        Later().At(Clock::now() + std::chrono::milliseconds(ms), codes, false);
        return "ok";
    }
    long down = -1, up = -1, count = -1;
    if (!(words >> down >> up >> count) || down < 0 || up < 0 || count < 0 || count > 10000)
        return "error: pattern C DOWN UP COUNT";
    auto at = Clock::now();
    for (long i = 0; i < count; ++i) {
        Later().At(at, codes, true);
        at += std::chrono::milliseconds(down);
        Later().At(at, codes, false);
        at += std::chrono::milliseconds(up);
    }
    return "ok";
}

void StartCommandChannel() {
    static sim::CommandChannel channel(Library().control(), HandleCommand);
    channel.Start();
}

using Operations =
    sim::IOControllerOperations<sim::SimulatedObject<IOController, kIOControllerLibrary>>;

class SimIOController final : public Operations {
public:
    SimIOController() : Operations(Board(), u"SimIOController") {}

private:
    ~SimIOController() override = default;
};

}  // namespace

SIM_FACTORY_EXPORT bool bGetIOController(IOController** ppController) {
    Board();
    StartCommandChannel();
    return sim::HandOut<kIOControllerLibrary>(kIOControllerLibrary.factory, ppController,
                                              [] { return new SimIOController(); });
}
