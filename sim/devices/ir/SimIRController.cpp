// Simulated KVXIRController: journals every call and obeys "KVXIRController.conf".
//
// Control keys:
//   fail.bGetIRController  bool, default false: the factory answers false
//   capture_data       hex bytes of the learned signal (blanks allowed); default none
//   captured           bool: IsSignalCaptured's answer; default: a capture was begun and
//                      capture_data is set
//   retrieve_result    bool: RetrieveSignal's answer; default: capture_data is set
//   retrieve_length    int: the length RetrieveSignal reports; default the length of
//                      capture_data (which may be more than the caller's buffer)
//   send_result        bool, default true: SendSignal's answer for a well-formed record
//   capabilities       comma-separated codes, default "5"
//   capabilities_count int: the count GetCapabilities reports; default the number of codes
//                      listed (only as many as the caller has room for are written)
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "IRController.h"
#include "sim/SimulatedLibrary.h"

namespace {

constexpr const char* kLibrary = "KVXIRController";

sim::SimulatedLibrary& Library() {
    static sim::SimulatedLibrary library(kLibrary);
    return library;
}

std::vector<uint8_t> ParseHex(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string Hex(const uint8_t* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::vector<int32_t> ParseCodes(const std::string& text) {
    std::vector<int32_t> codes;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        if (item.find_first_not_of(" \t") != std::string::npos)
            codes.push_back(static_cast<int32_t>(std::strtol(item.c_str(), nullptr, 10)));
        start = end + 1;
    }
    return codes;
}

class SimIRController final : public sim::SimulatedObject<IRController> {
public:
    SimIRController() : SimulatedObject(Library(), u"SimIRController") {}

    // Journals the whole record in hex; the record is always sizeof(LIR_SIGNAL) bytes.
    bool SendSignal(const LIR_SIGNAL* pSignal, int iFlags) override {
        if (pSignal == nullptr) {
            journal().Record("SendSignal", sim::Ptr{nullptr}, iFlags);
            return false;
        }
        journal().Record("SendSignal",
                            Hex(reinterpret_cast<const uint8_t*>(pSignal), sizeof(LIR_SIGNAL)),
                            iFlags);
        if (pSignal->uCount > LIR_SIGNAL::kMaxDurations) return false;
        return control().GetBool("send_result", true);
    }
    int GetLastError() override {
        journal().Record("GetLastError");
        return 0;
    }
    void BeginCapture() override {
        journal().Record("BeginCapture");
        m_bCaptureBegun = true;
    }
    void EndCapture() override { journal().Record("EndCapture"); }
    bool IsSignalCaptured() override {
        journal().Record("IsSignalCaptured");
        return control().GetBool("captured", m_bCaptureBegun && !CaptureData().empty());
    }
    bool RetrieveSignal(uint8_t* pBuffer, int iSize, int* piLength) override {
        journal().Record("RetrieveSignal", sim::Ptr{pBuffer}, iSize, sim::Ptr{piLength});
        const std::vector<uint8_t> data = CaptureData();
        if (!control().GetBool("retrieve_result", !data.empty())) return false;
        const size_t copied = std::min(data.size(), static_cast<size_t>(std::max(iSize, 0)));
        if (pBuffer != nullptr && copied > 0) std::memcpy(pBuffer, data.data(), copied);
        if (piLength != nullptr)
            *piLength = static_cast<int>(
                control().GetInt("retrieve_length", static_cast<int64_t>(data.size())));
        return true;
    }
    void Suspend() override { journal().Record("Suspend"); }
    void Resume() override { journal().Record("Resume"); }
    int GetFirmwareVersion() override {
        journal().Record("GetFirmwareVersion");
        return 1;
    }
    int GetCapabilities(int32_t* piList, int iMax) override {
        journal().Record("GetCapabilities", sim::Ptr{piList}, iMax);
        const std::vector<int32_t> codes = ParseCodes(control().GetString("capabilities", "5"));
        const size_t written = std::min(codes.size(), static_cast<size_t>(std::max(iMax, 0)));
        if (piList != nullptr) std::copy_n(codes.begin(), written, piList);
        return static_cast<int>(
            control().GetInt("capabilities_count", static_cast<int64_t>(codes.size())));
    }

private:
    ~SimIRController() override = default;

    std::vector<uint8_t> CaptureData() {
        return ParseHex(control().GetString("capture_data", ""));
    }

    std::atomic<bool> m_bCaptureBegun{false};
};

}  // namespace

extern "C" __attribute__((visibility("default"))) bool bGetIRController(
    IRController** ppController) {
    return sim::HandOut(Library(), "bGetIRController", ppController, [] { return new SimIRController(); });
}
