// The infrared remote-control object: forwards capture, retrieve and send to the IR library.
#pragma once

#include <cstdint>
#include <string>

#include "DeviceHolder.h"
#include "IRController.h"

class CIRCommunication {
public:
    // Capacity at which a retrieve request is refused instead of allocated (1 MiB; a learned
    // signal record is a few hundred bytes).
    static constexpr uint32_t kMaxRetrieveSize = 1u << 20;
    // GetCapabilities is given room for this many codes.
    static constexpr int kMaxCapabilities = 20;

    CIRCommunication() = default;
    CIRCommunication(const CIRCommunication&) = delete;
    CIRCommunication& operator=(const CIRCommunication&) = delete;

    // The IR library's object; empty when the library is absent.
    devices::DeviceHolder<IRController>& Device() { return m_device; }

    void Suspend();
    void Resume();
    void BeginCapture();
    void EndCapture();
    bool IsSignalCaptured();
    // Asks for at most uSize bytes (uSize <= kMaxRetrieveSize); *pSignal holds the learned
    // bytes on true, uSize zero bytes otherwise.
    bool bRetrieveIRData(std::string* pSignal, uint32_t uSize);
    // Refuses (false) bytes shorter than the library's signal record.
    bool bSendIRData(const std::string& signal);
    bool HaveBlaster();

private:
    devices::DeviceHolder<IRController> m_device{kIRControllerLibrary};
};
