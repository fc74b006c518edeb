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
#include "sim/SimulatedLibrary.h"

namespace {

constexpr const char* kLibrary = "KVXComputerAccess";

sim::SimulatedLibrary& Library() {
    static sim::SimulatedLibrary library(kLibrary);
    return library;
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

class SimComputerAccess final : public sim::SimulatedObject<ComputerAccess> {
public:
    SimComputerAccess() : SimulatedObject(Library(), u"SimComputerAccess") {}

    bool IsHardwareConnected() override {
        journal().Record("IsHardwareConnected");
        return control().GetBool("connected", true);
    }
    bool IsClearToSend() override {
        journal().Record("IsClearToSend");
        return control().GetBool("clear_to_send", true);
    }
    void SendKeyReport(const uint8_t* pReport, int iLength) override {
        journal().Record("SendKeyReport", ReportBytes(pReport, iLength), iLength);
    }
    void SendMouseReport(const uint8_t* pReport, int iLength) override {
        journal().Record("SendMouseReport", ReportBytes(pReport, iLength), iLength);
    }
    void CompleteKeyReport() override { journal().Record("CompleteKeyReport"); }

private:
    ~SimComputerAccess() override = default;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) bool bGetComputerAccess(
    ComputerAccess** ppDevice) {
    return sim::HandOut(Library(), "bGetComputerAccess", ppDevice, [] { return new SimComputerAccess(); });
}
