// What every simulated device library does the same way: one journal and one control per
// library, the journaled base operations of its objects, and the factory export's answer.
#pragma once

#include <string>

#include "sim/Control.h"
#include "sim/Journal.h"

namespace sim {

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

// GetName, GetVersion and Release of a simulated object, each journaled.
template <class Interface>
class SimulatedObject : public Interface {
public:
    SimulatedObject(SimulatedLibrary& library, const char16_t* name,
                    const char16_t* version = u"1.0")
        : m_library(library), m_name(name), m_version(version) {}

    const char16_t* GetName() override {
        m_library.journal().Record("GetName");
        return m_name;
    }
    const char16_t* GetVersion() override {
        m_library.journal().Record("GetVersion");
        return m_version;
    }
    void Release() override {
        m_library.journal().Record("Release");
        delete this;
    }

protected:
    Journal& journal() { return m_library.journal(); }
    Control& control() { return m_library.control(); }

private:
    SimulatedLibrary& m_library;
    const char16_t* m_name;
    const char16_t* m_version;
};

// The body of a factory export: journals "factory(ptr)", refuses when the control says
// "fail.<factory>=true" (or there is no holder), otherwise stores make() in the holder.
template <class Interface, class Make>
bool HandOut(SimulatedLibrary& library, const char* factory, Interface** holder, Make make) {
    library.journal().Record(factory, Ptr{holder});
    if (holder == nullptr || library.control().GetBool(std::string("fail.") + factory, false))
        return false;
    *holder = make();
    return true;
}

}  // namespace sim
