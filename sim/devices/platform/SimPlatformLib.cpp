// Simulated platform library: answers every PlatformLib operation from its control file
// ("KVXPlatformLib.conf", keys below), keeps the lock state and power-key setting in memory,
// keeps key-file copies in a folder, and journals every call.
//
// Control keys (an operation's name gives the answer of that operation):
//   fail.bGetPlatformLibOsLevelNoHw, fail.bGetPlatformLib   factory answers false (default 0)
//   GetDeviceIdentity    12 hex digits (default 5a0000c0ffee)
//   IsOsLocked           initial lock state (default 0); SetOsLock changes it when it succeeds
//   GetPowerKeySettings  initial setting (default 0); SetPowerKeySettings changes it
//   GetBtModuleCommPort  port name (default COM5); GetBtModuleCommPort.unterminated=1 fills
//                        the whole buffer without a terminator
//   GetHidBluetoothInfo  success (default 1); GetHidBluetoothInfo.numbers gives the three
//                        numbers "a,b,c" (default 1,2,3)
//   KeyFileStore         folder of the platform's key-file copy (default
//                        <control dir>/KVXPlatformLib.keystore, or /tmp/... without one)
//   ShutdownDevice, CheckHardwareConnection, SupportsConnectedStandby, PreventSleep,
//   AllowSleep, GetBluetoothModuleType, IsAppInstalled, SetAppAsDefault, FetchKeyFile,
//   StoreKeyFile, IsDedicatedModeOldVersion, HasAdaptiveBrightness, SetOsLock, InitializeCom:
//   the answer (defaults in the code below).
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "PlatformLib.h"
#include "WideText.h"
#include "sim/SimulatedLibrary.h"

namespace {

namespace fs = std::filesystem;

// Name of the key-file copy inside the KeyFileStore folder; FetchKeyFile copies from it and
// StoreKeyFile copies onto it.
constexpr const char* kKeyFileName = "KVXKey";

// The platform library's control, read for the KeyFileStore setting and used to build the command
// channel.
sim::Control& TheControl() {
    return sim::TheLibrary<kPlatformLibrary>().control();
}

// Built on the first call only, so repeated factory calls start this same channel rather than a
// new one.
sim::CommandChannel& TheCommands() {
    static sim::CommandChannel channel(TheControl());
    return channel;
}

// The simulated hardware's state, shared by the operating-system-level and hardware objects.
struct PlatformState {
    // Guards the three fields below; each operation takes it only after its Answer call has
    // returned.
    std::mutex lock;
    // Empty until SetOsLock succeeds; until then IsOsLocked returns the control's IsOsLocked
    // answer.
    std::optional<bool> locked;
    // Empty until SetPowerKeySettings is called; until then GetPowerKeySettings returns the
    // control's answer.
    std::optional<int32_t> powerKeySetting;
    // Count of PreventSleep calls not yet matched by AllowSleep; AllowSleep never takes it below
    // zero.
    int sleepRequests = 0;
};

// One state for the whole process, so the OS-level and hardware-level objects see each other's
// lock and power-key changes.
PlatformState& TheState() {
    static PlatformState state;
    return state;
}

// Reads two hex digits per byte from the front of the text, and bytes with no full pair left stay
// zero. So "0a1b" gives 0a 1b 00 00 00 00, and "abc" gives ab 00 00 00 00 00.
std::array<uint8_t, 6> ParseIdentity(const std::string& hex) {
    std::array<uint8_t, 6> identity{};
    for (size_t i = 0; i < identity.size() && 2 * i + 1 < hex.size(); ++i) {
        identity[i] = static_cast<uint8_t>(std::strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
    }
    return identity;
}

// A KeyFileStore setting wins; otherwise the folder sits in the control directory, or in the
// system temp directory when ControlDirectory returns empty.
fs::path KeyFileStore() {
    if (auto folder = TheControl().Get("KeyFileStore")) return *folder;
    const std::string controlDir = sim::ControlDirectory();
    return fs::path(controlDir.empty() ? fs::temp_directory_path().string() : controlDir) /
           "KVXPlatformLib.keystore";
}

// Errors land in the error_code, so nothing throws. A missing source gives false, and an existing
// destination is overwritten.
bool CopyFile(const fs::path& from, const fs::path& to) {
    std::error_code error;
    if (!fs::exists(from, error)) return false;
    fs::create_directories(to.parent_path(), error);
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
}

class SimPlatformLib final : public sim::SimulatedObject<PlatformLib, kPlatformLibrary> {
public:
    // The two factories differ only in this flag, which picks the name the object is created with.
    explicit SimPlatformLib(bool bHardwareLevel)
        : SimulatedObject(bHardwareLevel ? u"KVXPlatformLib" : u"KVXPlatformLibOsLevel",
                          u"sim 1.0") {}

    // The hex text is parsed again on each call into the member buffer. The returned pointer stays
    // the same, but its bytes follow the latest answer, and the lock keeps two callers from
    // writing the buffer at once.
    const uint8_t* GetDeviceIdentity() override {
        const std::string hex = Answer(__func__, "5a0000c0ffee");
        std::lock_guard<std::mutex> guard(m_identityLock);
        m_identity = ParseIdentity(hex);
        return m_identity.data();
    }
    // Answer is called even when a stored lock state exists; its value only matters before the
    // first successful SetOsLock.
    bool IsOsLocked() override {
        const bool bInitial = Answer(__func__, false);
        std::lock_guard<std::mutex> guard(TheState().lock);
        return TheState().locked.value_or(bInitial);
    }
    bool ShutdownDevice(int32_t iMode, bool bFlag) override {
        return Answer(__func__, true, iMode, bFlag);
    }
    bool CheckHardwareConnection() override { return Answer(__func__, true); }
    int32_t GetPowerKeySettings() override {
        const int32_t iInitial = Answer(__func__, int32_t{0});
        std::lock_guard<std::mutex> guard(TheState().lock);
        return TheState().powerKeySetting.value_or(iInitial);
    }
    void SetPowerKeySettings(int32_t iSetting) override {
        Record(__func__, iSetting);
        std::lock_guard<std::mutex> guard(TheState().lock);
        TheState().powerKeySetting = iSetting;
    }
    // Both buffers receive the same port name, each truncated or left unterminated by FillPort
    // according to its own capacity.
    void GetBtModuleCommPort(char16_t* pszPort, uint32_t uPortCapacity, char16_t* pszSecond,
                             uint32_t uSecondCapacity) override {
        const std::u16string port =
            devices::Utf8ToUtf16(Answer(__func__, "COM5", sim::Ptr{pszPort}, uPortCapacity,
                                        sim::Ptr{pszSecond}, uSecondCapacity));
        const bool bUnterminated = Setting("GetBtModuleCommPort.unterminated", false);
        FillPort(pszPort, uPortCapacity, port, bUnterminated);
        FillPort(pszSecond, uSecondCapacity, port, bUnterminated);
    }
    bool SupportsConnectedStandby() override { return Answer(__func__, false); }
    // The handle handed back is the shared state's address; only a true answer touches the counter
    // or the handle.
    bool PreventSleep(PowerRequestHandle* phRequest, const char16_t* pszReason) override {
        if (!Answer(__func__, true, sim::Ptr{phRequest}, pszReason)) return false;
        std::lock_guard<std::mutex> guard(TheState().lock);
        ++TheState().sleepRequests;
        if (phRequest != nullptr) *phRequest = &TheState();
        return true;
    }
    bool AllowSleep(PowerRequestHandle* phRequest) override {
        if (!Answer(__func__, true, sim::Ptr{phRequest})) return false;
        std::lock_guard<std::mutex> guard(TheState().lock);
        if (TheState().sleepRequests > 0) --TheState().sleepRequests;
        if (phRequest != nullptr) *phRequest = nullptr;
        return true;
    }
    void Restore() override { Record(__func__); }
    int32_t GetBluetoothModuleType() override { return Answer(__func__, int32_t{0}); }
    bool IsAppInstalled(int32_t iApp) override { return Answer(__func__, false, iApp); }
    bool SetAppAsDefault(int32_t iApp) override { return Answer(__func__, true, iApp); }
    // A false answer or a null path ends before any copy; otherwise the result is whether the
    // stored copy could be copied to the given path.
    bool FetchKeyFile(const char16_t* pszPath) override {
        if (!Answer(__func__, true, pszPath) || pszPath == nullptr) return false;
        return CopyFile(KeyFileStore() / kKeyFileName, devices::Utf16ToUtf8(pszPath));
    }
    bool StoreKeyFile(const char16_t* pszPath) override {
        if (!Answer(__func__, true, pszPath) || pszPath == nullptr) return false;
        return CopyFile(devices::Utf16ToUtf8(pszPath), KeyFileStore() / kKeyFileName);
    }
    bool IsDedicatedModeOldVersion() override { return Answer(__func__, false); }
    // Missing numbers read as 0: with the setting "7,8" the three targets become 7, 8 and 0. Null
    // targets are skipped but still consume a number.
    bool GetHidBluetoothInfo(int32_t* piFirst, int32_t* piSecond, int32_t* piThird) override {
        if (!Answer(__func__, true, sim::Ptr{piFirst}, sim::Ptr{piSecond}, sim::Ptr{piThird}))
            return false;
        std::istringstream numbers(Setting("GetHidBluetoothInfo.numbers", "1,2,3"));
        int32_t* targets[] = {piFirst, piSecond, piThird};
        for (int32_t* target : targets) {
            std::string number;
            std::getline(numbers, number, ',');
            if (target != nullptr)
                *target = static_cast<int32_t>(std::strtol(number.c_str(), nullptr, 10));
        }
        return true;
    }
    bool HasAdaptiveBrightness() override { return Answer(__func__, false); }
    // Only a true answer stores the new state, which IsOsLocked then reports instead of its own
    // answer; the timeout is only passed to Answer.
    bool SetOsLock(bool bLock, int32_t iTimeOutMS) override {
        if (!Answer(__func__, true, bLock, iTimeOutMS)) return false;
        std::lock_guard<std::mutex> guard(TheState().lock);
        TheState().locked = bLock;
        return true;
    }
    bool InitializeCom() override { return Answer(__func__, true); }

private:
    // Private, so code outside the class cannot delete a SimPlatformLib pointer directly.
    ~SimPlatformLib() override = default;

    // With capacity 0 it returns at once, before uCapacity - 1 could wrap around. Otherwise the
    // name is cut to leave room for the terminator, so "COM5" in capacity 3 gives "CO" plus a
    // terminator. Unterminated mode fills every slot with 'X' instead.
    static void FillPort(char16_t* pszBuffer, uint32_t uCapacity, const std::u16string& port,
                         bool bUnterminated) {
        if (pszBuffer == nullptr || uCapacity == 0) return;
        if (bUnterminated) {
            std::fill(pszBuffer, pszBuffer + uCapacity, u'X');
            return;
        }
        const size_t length = std::min<size_t>(port.size(), uCapacity - 1);
        std::copy(port.begin(), port.begin() + static_cast<std::ptrdiff_t>(length), pszBuffer);
        pszBuffer[length] = u'\0';
    }

    std::mutex m_identityLock;
    std::array<uint8_t, 6> m_identity{};
};

// Starts the command channel on every factory call, before sim::HandOut receives the factory name
// and the object maker.
bool HandOut(const char* factory, bool bHardwareLevel, PlatformLib** ppPlatformLib) {
    TheCommands().Start();  // live "set key=value" commands; needs a control folder
    return sim::HandOut<kPlatformLibrary>(factory, ppPlatformLib,
                                          [=] { return new SimPlatformLib(bHardwareLevel); });
}

}  // namespace

SIM_FACTORY_EXPORT bool bGetPlatformLibOsLevelNoHw(PlatformLib** ppPlatformLib) {
    return HandOut(kPlatformLibrary.factory, false, ppPlatformLib);
}

SIM_FACTORY_EXPORT bool bGetPlatformLib(PlatformLib** ppPlatformLib) {
    return HandOut(kPlatformHardwareFactory, true, ppPlatformLib);
}
