// What the eye gaze library hands the service through its callback, shared by the service and
// the simulated library: the callback itself, its event types and the records it points to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CEyegazeLib.h"

// The callback registered with eCtlSetCallback. p1 and p2 carry a number or the address of a
// record, depending on the event type, so they are pointer-sized.
using TrackerCallback = void (*)(int iType, intptr_t p1, intptr_t p2);

// First argument of the callback.
enum TrackerEventType : int {
    eEvtGazePoint = 1,         // p1 gaze x, p2 gaze y (screen pixels)
    eEvtBlinkSelection = 2,    // the library saw a selecting blink
    eEvtCameraImage = 7,       // p1 CameraImageRecord address, p2 image type
    eEvtCalibrationPoint = 8,  // p1 CalibrationPointRecord address
    eEvtGazeSample = 9,        // p1 GazeSample address
};

// Image types of eEvtCameraImage.
enum EyegazeImageType : int {
    eImageTrackStatus = 1,  // never expected by the service
    eImageEyeCamera = 2,
};

// One gaze sample: 120 bytes, little-endian, doubles are IEEE 754 binary64.
struct GazeSample {
    int64_t llTimestamp;          // all bits set is reserved (the sample ring's stop marker)
    double dLeftPorX, dLeftPorY;  // left point of regard, pixels
    double dLeftPupil;            // left pupil diameter, pixels; 0 = left eye not found
    double dLeftPosX, dLeftPosY, dLeftPosZ;
    double dRightPorX, dRightPorY;
    double dRightPupil;  // 0 = right eye not found
    double dRightPosX, dRightPosY, dRightPosZ;
    int32_t iGazeX, iGazeY;  // screen pixels
    int32_t iDistance;       // millimetres; 0 = unknown
    uint8_t bValid;          // gaze valid when non-zero
    uint8_t padding[3];
};
static_assert(sizeof(GazeSample) == 120, "a gaze sample is 120 bytes");
static_assert(offsetof(GazeSample, dLeftPupil) == 24 && offsetof(GazeSample, dRightPorX) == 56 &&
                  offsetof(GazeSample, iGazeX) == 104 && offsetof(GazeSample, iDistance) == 112 &&
                  offsetof(GazeSample, bValid) == 116,
              "gaze sample layout");

// A calibration target shown by the library (screen pixels).
struct CalibrationPointRecord {
    int32_t iIndex;
    int32_t iX;
    int32_t iY;
};

// A camera picture. The service reads only the address of the bytes and their number; on a
// 64-bit system the address is 8 bytes wide, so the number follows it at offset 16.
struct CameraImageRecord {
    int32_t iWidth;
    int32_t iHeight;
    const uint8_t* pData;
    uint32_t uSize;
};

// The camera image section the service fills: 300 rows of 496 bytes.
inline constexpr size_t kCameraImageRowBytes = 496;
inline constexpr size_t kCameraImageRows = 300;
inline constexpr size_t kCameraImageBytes = kCameraImageRowBytes * kCameraImageRows;  // 148800

// Size of the model text buffer of eCtlQueryModel, terminator included.
inline constexpr int kModelTextBytes = 20;

// Whether argument a (which = 0) or b (which = 1) of Control(code, a, b) is an address for this
// code, so that journals write "ptr"/"null" for it instead of a number that changes every run.
// `a` is given because eCtlSetParameter's value is an address only for some parameters.
inline bool IsControlAddress(int iCode, int which, intptr_t a) {
    switch (iCode) {
        case eCtlQueryPresent:
        case eCtlQueryStatus:
        case eCtlSaveCalibration:
        case eCtlLoadCalibration:
        case eCtlSetCallback:
        case eCtlQueryLastError:
        case eCtlQueryCalibrationProgress:
        case eCtlQueryModel:
            return which == 0;
        case eCtlSetParameter:
            return which == 1 && (a == ePrmGeometry || a == ePrmApiLog);
        case eCtlQueryCalibrationResult:
            // b is always an address; a is 0 or 1 for the SMI kinds, an address for Tobii.
            return which == 1 || (a != 0 && a != 1);
        default:
            return false;
    }
}

// One point of a Tobii calibration result (eCtlQueryCalibrationResult on a Tobii tracker: a is
// the address of an array of these, b the address of an int32 that holds the array's capacity
// on the way in and the number of points the tracker has on the way out). 32 bytes.
struct TobiiCalibrationPoint {
    float fX, fY;  // target, 0..1 of the picture
    int32_t iLeftStatus;
    float fLeftX, fLeftY;
    int32_t iRightStatus;
    float fRightX, fRightY;
};
static_assert(sizeof(TobiiCalibrationPoint) == 32, "a Tobii result point is 32 bytes");
// Status of an eye's point that is valid.
inline constexpr int32_t kCalibrationEyeValid = 2;

// The SMI calibration picture (eCtlQueryCalibrationResult with a = 1; b is its address): 24 bits
// a pixel (blue, green, red), each row padded to a multiple of 4 bytes, as the rows of a BMP;
// the tracker hands the picture's top row first, so the BMP they make stands on its head and
// the service turns it over. On a 64-bit system the address of the bytes sits at offset 16.
struct SmiCalibrationImage {
    int32_t iHeight;
    int32_t iWidth;
    uint32_t uByteCount;
    const uint8_t* pData;
};
