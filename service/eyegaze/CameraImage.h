// Camera pictures from the tracker, copied into the named shared memory "KVXEGCAMERAIMAGE" for
// a viewer in another process, with the ready flag "KVXEGImageReady" that the viewer clears.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "EyegazeRecords.h"
#include "platform/SharedMemory.h"

inline constexpr const char* kCameraImageSection = "KVXEGCAMERAIMAGE";
inline constexpr const char* kCameraImageReadyEvent = "KVXEGImageReady";

// Copies a picture into a 148800-byte section in 496-byte rows, the last row of the picture
// first: row k of the section is row 299 - k counted back from the end of the picture's bytes.
// Of a picture shorter than the section only its own bytes are read; the rows (or the part of a
// row) that would lie before its start are zero.
void CopyCameraImage(const uint8_t* pData, size_t size, uint8_t* pSection);

class CameraImageExchange {
public:
    // Creates the section and the ready flag; when either cannot be created neither is kept.
    // (Tests give names of their own.)
    explicit CameraImageExchange(const std::string& sectionName = kCameraImageSection,
                                 const std::string& readyName = kCameraImageReadyEvent);

    bool IsOpen() const { return m_section != nullptr; }

    // Callback type 7. The track-status type is not expected (an assertion report); a camera
    // picture is copied when the viewer has taken the previous one (the flag is clear).
    void Offer(const CameraImageRecord& record, int imageType);

private:
    std::unique_ptr<platform::SharedMemory> m_section;
    std::unique_ptr<platform::SharedEvent> m_ready;
};
