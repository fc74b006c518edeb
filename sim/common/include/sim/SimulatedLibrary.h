// What every simulated device library does the same way: one journal and one control per
// library, operations written as one line that journals the call and answers from the control
// under the same name, the journaled base operations, and the factory export's answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "DeviceLibraries.h"
#include "sim/Control.h"
#include "sim/Journal.h"

// A factory export of a simulated library: the one symbol the library shows (the libraries are
// built with hidden visibility, see add_simulated_library).
#define SIM_FACTORY_EXPORT extern "C" __attribute__((visibility("default")))

namespace sim {

// An answer text read as the type of the default: bool and integers as the control reads them,
// anything else as text. The default when there is no text or it does not read.
template <class T>
auto ReadAnswer(const std::optional<std::string>& text, T defaultAnswer) {
    if constexpr (std::is_same_v<T, bool>) {
        return text ? ParseBoolValue(*text).value_or(defaultAnswer) : defaultAnswer;
    } else if constexpr (std::is_integral_v<T>) {
        if (!text) return defaultAnswer;
        return static_cast<T>(ParseIntValue(*text).value_or(defaultAnswer));
    } else {
        return text ? *text : std::string(defaultAnswer);
    }
}

// Operations written as one line: `return Answer(__func__, true, iMode, bFlag);` journals
// "ShutdownDevice(2, 1)" and answers the value of the key "ShutdownDevice" (true when unset),
// so the journal line and the control key can never differ. Derived supplies where the lines
// go (WriteCall) and where the answers come from (AnswerText): the simulated library's journal
// and control, or a test's recorder.
template <class Derived>
class RecordAndAnswer {
protected:
    template <class... Args>
    void Record(std::string_view name, const Args&... args) {
        static_cast<Derived*>(this)->WriteCall(CallLine(name, args...));
    }

    template <class T, class... Args>
    auto Answer(std::string_view name, T defaultAnswer, const Args&... args) {
        Record(name, args...);
        return Setting(name, defaultAnswer);
    }

    // The same for an operation whose answer depends on one of its arguments: the key is
    // "<name>.<selector>", for example "Control.8" for Control(8, ...).
    template <class Selector, class T, class... Args>
    auto AnswerFor(std::string_view name, const Selector& selector, T defaultAnswer,
                   const Args&... args) {
        Record(name, args...);
        return Setting(std::string(name) + "." + FormatArg(selector), defaultAnswer);
    }

    // A value that is no operation's answer (simulated hardware state, details of an answer
    // under "<Operation>.<detail>"), read the same way and not journaled.
    template <class T>
    auto Setting(std::string_view key, T defaultValue) {
        return ReadAnswer(static_cast<Derived*>(this)->AnswerText(key), defaultValue);
    }
};

// The journal and control of one library, named after the library ("KVXAudioController").
class SimulatedLibrary {
public:
    explicit SimulatedLibrary(const char* name) : m_journal(name), m_control(name) {}
    Journal& journal() { return m_journal; }
    Control& control() { return m_control; }

private:
    Journal m_journal;
    Control m_control;
};

// The one journal and control of the simulated library that answers to `names`.
template <const DeviceLibraryNames& names>
SimulatedLibrary& TheLibrary() {
    static SimulatedLibrary library(names.library);
    return library;
}

// A simulated object of `names`'s library: GetName, GetVersion and Release journaled, and
// Record/Answer on the library's journal and control. A library that serves a second object
// beside the first gives it a prefix, which its journal lines and control keys then carry
// ("secondary.Control(3, ptr, 0)", "secondary.present").
template <class Interface, const DeviceLibraryNames& names>
class SimulatedObject : public Interface,
                        public RecordAndAnswer<SimulatedObject<Interface, names>> {
public:
    explicit SimulatedObject(std::u16string name, std::u16string version = u"1.0",
                             std::string prefix = "")
        : m_name(std::move(name)), m_version(std::move(version)), m_prefix(std::move(prefix)) {}

    const char16_t* GetName() override { return this->Record(__func__), m_name.c_str(); }
    const char16_t* GetVersion() override { return this->Record(__func__), m_version.c_str(); }
    void Release() override {
        this->Record(__func__);
        delete this;
    }

    void WriteCall(const std::string& line) { library().journal().WriteLine(m_prefix + line); }
    std::optional<std::string> AnswerText(std::string_view name) {
        return library().control().Get(m_prefix + std::string(name));
    }

    // The name GetName answers, for the object's own use (not journaled).
    const std::u16string& Name() const { return m_name; }
    const std::string& Prefix() const { return m_prefix; }

private:
    static SimulatedLibrary& library() { return TheLibrary<names>(); }

    const std::u16string m_name;
    const std::u16string m_version;
    const std::string m_prefix;
};

// The body of a factory export: journals "factory(ptr)", refuses when the control says
// "fail.<factory>=true" (or there is no holder), otherwise stores make() in the holder.
template <const DeviceLibraryNames& names, class Interface, class Make>
bool HandOut(const char* factory, Interface** holder, Make make) {
    SimulatedLibrary& library = TheLibrary<names>();
    library.journal().Record(factory, Ptr{holder});
    if (holder == nullptr || library.control().GetBool(std::string("fail.") + factory, false))
        return false;
    *holder = make();
    return true;
}

}  // namespace sim
