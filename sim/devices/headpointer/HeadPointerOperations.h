// The simulated head pointer's operations, over a recorder: the simulated library's journal and
// control (SimHeadPointer.cpp), or a test's RecordingObject.
//
// Answers: IsConnected (bool; default the sensor's state, see SimHeadPointer.cpp).
// SetCallback is journaled as SetCallback(ptr) or SetCallback(null) and handed to
// CallbackChanged, where the library starts or stops calling back.
#pragma once

#include "HeadPointer.h"
#include "sim/SimulatedLibrary.h"

namespace sim {

template <class Recorder>
class HeadPointerOperations : public Recorder {
public:
    using Recorder::Recorder;

    void SetCallback(HeadPointerCallback callback) override {
        this->Record(__func__, Ptr{reinterpret_cast<const void*>(callback)});
        CallbackChanged(callback);
    }
    bool IsConnected() override { return this->Answer(__func__, SensorConnected()); }

protected:
    virtual void CallbackChanged(HeadPointerCallback) {}
    virtual bool SensorConnected() { return true; }
};

}  // namespace sim
