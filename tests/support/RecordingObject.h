// A test double of a device interface, written like a simulated library: each operation is one
// line, `return Answer(__func__, true, a, b);`, that records the call in the journal's form
// ("Name(a, b)") and answers the value the test put under the operation's name.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/SimulatedLibrary.h"

namespace orrelin_test {

// Not thread-safe on purpose: a test that calls it from two threads at once has found a data
// race, which ThreadSanitizer reports.
template <class Interface>
class RecordingObject : public Interface, public sim::RecordAndAnswer<RecordingObject<Interface>> {
public:
    std::vector<std::string> calls;
    // Answers by operation name, read as the simulated libraries read their control values.
    std::map<std::string, std::string, std::less<>> answers;

    const char16_t* GetName() override { return u"Recording"; }
    const char16_t* GetVersion() override { return u""; }
    // The holder never releases an attached object; a test sees it here if it did.
    void Release() override { this->Record(__func__); }

    void WriteCall(const std::string& line) { calls.push_back(line); }
    std::optional<std::string> AnswerText(std::string_view name) const {
        const auto answer = answers.find(name);
        if (answer == answers.end()) return std::nullopt;
        return answer->second;
    }
};

}  // namespace orrelin_test
