/*
 * Copies eye-camera pictures from tracker callbacks into a shared memory section and hands each
 * one over through a shared event. A copy happens only while the event is clear, and the event is
 * set once the copy is complete.
 */
#include "CameraImage.h"

#include <algorithm>
#include <cstring>

#include "AssertionReport.h"

void CopyCameraImage(const uint8_t* pData, size_t size, uint8_t* pSection) {
    for (size_t k = 0; k < kCameraImageRows; ++k) {
        uint8_t* row = pSection + k * kCameraImageRowBytes;
        // Row k begins (k + 1) rows before the end of the picture.
        const size_t back = (k + 1) * kCameraImageRowBytes;
        // For example, with a 1000-byte picture row 1 needs 992 bytes and is copied whole. Row 2
        // needs 1488, so 488 zero bytes precede its last 8. Rows 3 and beyond are all zero.
        if (back <= size) {
            std::memcpy(row, pData + (size - back), kCameraImageRowBytes);
            continue;
        }
        // The row begins before the picture: only its tail (from pData on) exists.
        const size_t missing = std::min(back - size, kCameraImageRowBytes);
        std::memset(row, 0, missing);
        if (missing < kCameraImageRowBytes)
            std::memcpy(row + missing, pData, kCameraImageRowBytes - missing);
    }
}

CameraImageExchange::CameraImageExchange(const std::string& sectionName,
                                         const std::string& readyName) {
    auto section = platform::SharedMemory::Create(sectionName, kCameraImageBytes);
    auto ready = platform::SharedEvent::Create(readyName);
    if (section && ready) {
        m_section = std::move(section);
        m_ready = std::move(ready);
    }
}

void CameraImageExchange::Offer(const CameraImageRecord& record, int imageType) {
    if (imageType == eImageTrackStatus) {
        AssertionReport(__FILE__, __LINE__, "eImageType != CEyegazeLib::eTrackStatus");
        return;
    }
    if (imageType != eImageEyeCamera || !IsOpen() || record.pData == nullptr) return;
    // A picture that arrives while the viewer still holds the previous one is dropped.
    if (m_ready->IsSet()) return;
    CopyCameraImage(record.pData, record.uSize, m_section->Data());
    m_ready->Set();
}
