// The eye gaze library's device object, as handed out by bGetEyegazeObject.
#pragma once

#include <cstdint>

#include "KVXObject.h"

// Control codes.
enum EyegazeControl : int {
    eCtlQueryConnected = 1,
    eCtlQueryPresent = 3,
    eCtlStream = 4,
    eCtlConnect = 5,
    eCtlEnableData = 6,
    eCtlQueryStatus = 8,
    eCtlReset = 9,
    eCtlCalibrate = 11,
    eCtlAcceptPoint = 12,
    eCtlSaveCalibration = 14,
    eCtlLoadCalibration = 15,
    eCtlSetCallback = 18,
    eCtlSetParameter = 20,
    eCtlQueryLastError = 24,
    eCtlCancelCalibration = 28,
    eCtlQueryCalibrationProgress = 29,
    eCtlQueryCalibrationResult = 30,
    eCtlQueryKeepAwake = 31,
    eCtlQueryModel = 32,
};

// Parameter ids of eCtlSetParameter.
enum EyegazeParameter : int {
    ePrmGeometry = 8,
    ePrmWhichEyes = 9,
    ePrmPointCount = 10,
    ePrmAutoAccept = 11,
    ePrmPointStep = 12,
    ePrmTargetSize = 16,
    ePrmArea = 18,
    ePrmSelectionMode = 20,
    ePrmBlinkMin = 22,
    ePrmBlinkMax = 23,
    ePrmStreamVariant = 24,
    ePrmParam27 = 27,
    ePrmApiLog = 29,
    ePrmParam30 = 30,
    ePrmPresentation = 33,
    ePrmParam35 = 35,
    ePrmKeepAwake = 36,
};

// Control results.
constexpr int kEyegazeOk = 0;
constexpr int kEyegazeNotSupported = -3;
constexpr int kEyegazeFault = -5;

// Operations in slot order after the KVXObject base. The arguments of Control carry either a
// number or the address of an out-variable, so they are pointer-sized.
class CEyegazeLib : public KVXObject {
public:
    // The library's static data block; not used by the service.
    virtual void* GetData() = 0;
    // 0 on success, -3 when the code is not supported, other values for failures.
    virtual int Control(int iCode, intptr_t a, intptr_t b) = 0;
    // A second device served by the same library, or nullptr.
    virtual CEyegazeLib* GetSecondary() = 0;
};

// Factory export of libKVXEyegazeLib.so.
extern "C" bool bGetEyegazeObject(CEyegazeLib** ppEyegaze);
