// The simulated eye gaze device's operations, over a recorder: the simulated library's journal
// and control (SimEyegazeLib.cpp, which adds the gaze stream), or a test's recorder.
//
// Answers and settings (a secondary device's keys carry its prefix, "secondary.present"):
//   GetSecondary   bool, default false: the device serves a second device beside it
//   Control.<code> int: the result of Control(<code>, ...) whatever the device would answer
//                  (out-variables are still filled): Control.1=1 the hardware is not connected,
//                  Control.3=-3 presence is not supported, Control.31=-3 the tracker cannot keep
//                  the system awake, Control.5=-1 connecting fails
//   present        bool, default true: the flag eCtlQueryPresent fills in
//   fault          bool, default false: a Tobii answers eCtlQueryStatus with -5 and the flag
//                  set; an SMIEyegaze_NG clears its flag (healthy)
//   stall          bool, default false: an SMIEyegaze_NG clears its healthy flag (the stream
//                  also stops calling back)
//   model          text, default "IS5_Base_KVX": what eCtlQueryModel fills in, cut to the buffer
// Control is journaled with "ptr"/"null" for the arguments that are addresses
// (IsControlAddress), numbers otherwise. Unknown codes answer -3.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "CEyegazeLib.h"
#include "EyegazeRecords.h"
#include "sim/SimulatedLibrary.h"

namespace sim {

// An argument of Control as the journal writes it.
inline std::string EyegazeControlArg(int iCode, int which, intptr_t value, intptr_t a) {
    if (IsControlAddress(iCode, which, a)) return FormatArg(Ptr{reinterpret_cast<void*>(value)});
    return FormatArg(static_cast<int64_t>(value));
}

// The calibration control codes. They do not take the device's lock: eCtlCalibrate blocks until
// the calibration ends while eCtlAcceptPoint and eCtlCancelCalibration move it on. A device
// without a calibration of its own (the unit tests' doubles) answers 0 to each.
inline bool IsCalibrationCode(int iCode) {
    switch (iCode) {
        case eCtlCalibrate:
        case eCtlAcceptPoint:
        case eCtlSaveCalibration:
        case eCtlLoadCalibration:
        case eCtlCancelCalibration:
        case eCtlQueryCalibrationProgress:
        case eCtlQueryCalibrationResult:
            return true;
        default:
            return false;
    }
}

template <class Recorder>
class EyegazeOperations : public Recorder {
public:
    using Recorder::Recorder;

    void* GetData() override {
        this->Record(__func__);
        alignas(16) static unsigned char s_data[1024] = {};
        return s_data;
    }
    CEyegazeLib* GetSecondary() override {
        return this->Answer(__func__, false) ? MakeSecondary() : nullptr;
    }
    int Control(int iCode, intptr_t a, intptr_t b) override {
        this->Record(__func__, iCode, EyegazeControlArg(iCode, 0, a, a),
                     EyegazeControlArg(iCode, 1, b, a));
        int natural = kEyegazeOk;
        if (IsCalibrationCode(iCode)) {
            natural = CalibrationControl(iCode, a, b);
        } else {
            std::lock_guard<std::mutex> guard(m_lock);
            natural = NaturalAnswer(iCode, a, b);
        }
        return this->Setting(std::string(__func__) + "." + std::to_string(iCode), natural);
    }

    // What eCtlSetCallback registered last; null when none.
    TrackerCallback Callback() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_callback;
    }

protected:
    // The device handed out by GetSecondary.
    virtual CEyegazeLib* MakeSecondary() { return nullptr; }
    // The callback or the data switch changed (under the device's lock).
    virtual void DataFlowChanged(TrackerCallback /*callback*/, bool /*bEnabled*/) {}
    // eCtlSetParameter (under the device's lock).
    virtual void ParameterSet(int /*iParameter*/, intptr_t /*value*/) {}
    // What eCtlQueryLastError fills in.
    virtual int LastError() { return 0; }
    // A calibration code (IsCalibrationCode), outside the device's lock.
    virtual int CalibrationControl(int /*iCode*/, intptr_t /*a*/, intptr_t /*b*/) {
        return kEyegazeOk;
    }

private:
    bool IsSmiNg() const { return this->Name() == u"SMIEyegaze_NG"; }
    bool IsTobii() const { return this->Name().starts_with(u'T'); }

    template <class T>
    static void Fill(intptr_t address, T value) {
        if (address != 0) *reinterpret_cast<T*>(address) = value;
    }

    // What the simulated hardware answers, before any "Control.<code>" override.
    int NaturalAnswer(int iCode, intptr_t a, intptr_t b) {
        switch (iCode) {
            case eCtlQueryConnected:
            case eCtlStream:
            case eCtlConnect:
            case eCtlReset:
            case eCtlQueryKeepAwake:
                return kEyegazeOk;
            case eCtlQueryPresent:
                Fill<bool>(a, this->Setting("present", true));
                return kEyegazeOk;
            case eCtlEnableData:
                m_bDataEnabled = a != 0;
                DataFlowChanged(m_callback, m_bDataEnabled);
                return kEyegazeOk;
            case eCtlSetCallback:
                m_callback = reinterpret_cast<TrackerCallback>(a);
                DataFlowChanged(m_callback, m_bDataEnabled);
                return kEyegazeOk;
            case eCtlQueryStatus:
                return AnswerStatus(a);
            case eCtlSetParameter:
                ParameterSet(static_cast<int>(a), b);
                return kEyegazeOk;
            case eCtlQueryLastError:
                Fill<int>(a, LastError());
                return kEyegazeOk;
            case eCtlQueryModel:
                return AnswerModel(a, b);
            default:
                return kEyegazeNotSupported;
        }
    }

    // Tobii: a fault is -5 with the flag set. SMI NG: the flag tells that it is healthy.
    int AnswerStatus(intptr_t a) {
        const bool fault = this->Setting("fault", false);
        if (IsSmiNg()) {
            Fill<bool>(a, !fault && !this->Setting("stall", false));
            return kEyegazeOk;
        }
        Fill<bool>(a, fault);
        return fault && IsTobii() ? kEyegazeFault : kEyegazeOk;
    }

    int AnswerModel(intptr_t a, intptr_t b) {
        const std::string model = this->Setting("model", "IS5_Base_KVX");
        if (a == 0 || b <= 0) return -1;
        const size_t length = std::min(model.size(), static_cast<size_t>(b) - 1);
        std::memcpy(reinterpret_cast<char*>(a), model.data(), length);
        reinterpret_cast<char*>(a)[length] = '\0';
        return kEyegazeOk;
    }

    mutable std::mutex m_lock;  // one Control at a time changes the device's state
    TrackerCallback m_callback = nullptr;
    bool m_bDataEnabled = false;
};

}  // namespace sim
