// The simulated computer-access device's operations, over a recorder: the simulated library's
// journal and control (SimComputerAccess.cpp), or a test's RecordingObject.
//
// Answers: IsHardwareConnected and IsClearToSend (bool, default true). Reports are journaled
// as their bytes in two-digit hex separated by blanks, then the length:
// "SendMouseReport(05 0a ff, 3)".
#pragma once

#include <cstddef>
#include <cstdint>

#include "ComputerAccess.h"
#include "sim/SimulatedLibrary.h"

namespace sim {

// A report's bytes as the journal shows them, blank-separated.
inline HexBytes ReportBytes(const uint8_t* pReport, int iLength) {
    return {pReport, static_cast<std::size_t>(iLength < 0 ? 0 : iLength), " "};
}

template <class Recorder>
class ComputerAccessOperations : public Recorder {
public:
    using Recorder::Recorder;

    bool IsHardwareConnected() override { return this->Answer(__func__, true); }
    bool IsClearToSend() override { return this->Answer(__func__, true); }
    void SendKeyReport(const uint8_t* pReport, int iLength) override {
        this->Record(__func__, ReportBytes(pReport, iLength), iLength);
    }
    void SendMouseReport(const uint8_t* pReport, int iLength) override {
        this->Record(__func__, ReportBytes(pReport, iLength), iLength);
    }
    void CompleteKeyReport() override { this->Record(__func__); }
};

}  // namespace sim
