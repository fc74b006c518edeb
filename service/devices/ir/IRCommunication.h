// The infrared remote-control object: forwards capture, retrieve and send to the IR library.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class IRController;
namespace devices {
class DeviceLibraryLoader;
}

class CIRCommunication {
public:
    // Capacity at which a retrieve request is refused instead of allocated (1 MiB; a learned
    // signal record is a few hundred bytes).
    static constexpr uint32_t kMaxRetrieveSize = 1u << 20;
    // GetCapabilities is given room for this many codes.
    static constexpr int kMaxCapabilities = 20;

    CIRCommunication();
    ~CIRCommunication();
    CIRCommunication(const CIRCommunication&) = delete;
    CIRCommunication& operator=(const CIRCommunication&) = delete;

    // Binds KVXIRController; the device stays empty when the library is absent.
    void Initialize();
    // Releases the device (release protocol) and frees the loader.
    void Deinitialize();
    // Uses the given device instead of binding one (the caller keeps ownership).
    void AttachDevice(IRController* pDevice);
    bool HasDevice() const { return m_pDevice != nullptr; }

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
    IRController* m_pDevice = nullptr;
    bool m_bOwnsDevice = false;
    std::unique_ptr<devices::DeviceLibraryLoader> m_pLoader;
};
