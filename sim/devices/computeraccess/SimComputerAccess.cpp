// Simulated KVXComputerAccess: journals every call and obeys "KVXComputerAccess.conf".
//
// Control keys:
//   fail.bGetComputerAccess  bool, default false: the factory answers false
//   connected      bool, default true: IsHardwareConnected's answer
//   clear_to_send  bool, default true: IsClearToSend's answer
// Reports are journaled as their bytes in two-digit hex separated by blanks, then the length:
// "SendMouseReport(05 0a ff, 3)".
#include <string>

#include "ComputerAccess.h"
#include "sim/Control.h"
#include "sim/Journal.h"

namespace {

constexpr const char* kLibrary = "KVXComputerAccess";

sim::Journal& TheJournal() {
    static sim::Journal journal(kLibrary);
    return journal;
}

sim::Control& TheControl() {
    static sim::Control control(kLibrary);
    return control;
}

std::string ReportBytes(const uint8_t* pReport, int iLength) {
    if (pReport == nullptr) return "null";
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < iLength; ++i) {
        if (i > 0) text += ' ';
        text += kDigits[pReport[i] >> 4];
        text += kDigits[pReport[i] & 0x0F];
    }
    return text;
}

class SimComputerAccess final : public ComputerAccess {
public:
    const char16_t* GetName() override {
        TheJournal().Record("GetName");
        return u"SimComputerAccess";
    }
    const char16_t* GetVersion() override {
        TheJournal().Record("GetVersion");
        return u"1.0";
    }
    void Release() override {
        TheJournal().Record("Release");
        delete this;
    }

    bool IsHardwareConnected() override {
        TheJournal().Record("IsHardwareConnected");
        return TheControl().GetBool("connected", true);
    }
    bool IsClearToSend() override {
        TheJournal().Record("IsClearToSend");
        return TheControl().GetBool("clear_to_send", true);
    }
    void SendKeyReport(const uint8_t* pReport, int iLength) override {
        TheJournal().Record("SendKeyReport", ReportBytes(pReport, iLength), iLength);
    }
    void SendMouseReport(const uint8_t* pReport, int iLength) override {
        TheJournal().Record("SendMouseReport", ReportBytes(pReport, iLength), iLength);
    }
    void CompleteKeyReport() override { TheJournal().Record("CompleteKeyReport"); }

private:
    ~SimComputerAccess() override = default;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) bool bGetComputerAccess(
    ComputerAccess** ppDevice) {
    TheJournal().Record("bGetComputerAccess", sim::Ptr{ppDevice});
    if (ppDevice == nullptr || TheControl().GetBool("fail.bGetComputerAccess", false)) return false;
    *ppDevice = new SimComputerAccess();
    return true;
}
