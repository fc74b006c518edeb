// The simulated infrared device's operations, over a recorder: the simulated library's journal
// and control (SimIRController.cpp), or a test's RecordingObject.
//
// Answers and settings:
//   capture_data           hex bytes of the learned signal (blanks allowed); default none
//   IsSignalCaptured       bool; default: a capture was begun and capture_data is set
//   RetrieveSignal         bool; default: capture_data is set
//   RetrieveSignal.length  int: the length RetrieveSignal reports; default the length of
//                          capture_data (which may be more than the caller's buffer)
//   SendSignal             bool, default true: the answer for a well-formed record (a record
//                          with more than 124 durations is refused anyway)
//   GetCapabilities        comma-separated codes, default "5"
//   GetCapabilities.count  int: the count GetCapabilities reports; default the number of codes
//                          listed (only as many as the caller has room for are written)
// SendSignal journals the whole record in hex.
#pragma once

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "IRController.h"
#include "sim/SimulatedLibrary.h"

namespace sim {

inline std::vector<uint8_t> ParseHexBytes(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::vector<int32_t> ParseCodes(const std::string& text) {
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

template <class Recorder>
class IRControllerOperations : public Recorder {
public:
    using Recorder::Recorder;

    bool SendSignal(const LIR_SIGNAL* pSignal, int iFlags) override {
        const bool bAnswer =
            this->Answer(__func__, true, HexBytes{pSignal, sizeof(LIR_SIGNAL)}, iFlags);
        return pSignal != nullptr && pSignal->uCount <= LIR_SIGNAL::kMaxDurations && bAnswer;
    }
    int GetLastError() override { return this->Answer(__func__, 0); }
    void BeginCapture() override {
        this->Record(__func__);
        m_bCaptureBegun = true;
    }
    void EndCapture() override { this->Record(__func__); }
    bool IsSignalCaptured() override {
        return this->Answer(__func__, m_bCaptureBegun && !CaptureData().empty());
    }
    bool RetrieveSignal(uint8_t* pBuffer, int iSize, int* piLength) override {
        const std::vector<uint8_t> data = CaptureData();
        if (!this->Answer(__func__, !data.empty(), Ptr{pBuffer}, iSize, Ptr{piLength}))
            return false;
        const size_t copied = std::min(data.size(), static_cast<size_t>(std::max(iSize, 0)));
        if (pBuffer != nullptr && copied > 0) std::memcpy(pBuffer, data.data(), copied);
        if (piLength != nullptr)
            *piLength = static_cast<int>(
                this->Setting("RetrieveSignal.length", static_cast<int64_t>(data.size())));
        return true;
    }
    void Suspend() override { this->Record(__func__); }
    void Resume() override { this->Record(__func__); }
    int GetFirmwareVersion() override { return this->Answer(__func__, 1); }
    int GetCapabilities(int32_t* piList, int iMax) override {
        const std::vector<int32_t> codes =
            ParseCodes(this->Answer(__func__, "5", Ptr{piList}, iMax));
        const size_t written = std::min(codes.size(), static_cast<size_t>(std::max(iMax, 0)));
        if (piList != nullptr) std::copy_n(codes.begin(), written, piList);
        return static_cast<int>(
            this->Setting("GetCapabilities.count", static_cast<int64_t>(codes.size())));
    }

private:
    std::vector<uint8_t> CaptureData() { return ParseHexBytes(this->Setting("capture_data", "")); }

    std::atomic<bool> m_bCaptureBegun{false};
};

}  // namespace sim
