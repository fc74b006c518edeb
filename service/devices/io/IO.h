// The IO controller: turns switch inputs and hardware keys into IO events, reports switch
// presses to the selection program and takes its output and virtual key commands, and serves
// the IO__ requests.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "DeviceHolder.h"
#include "IOController.h"
#include "WorkerThread.h"
#include "local_socket/MessageNotifier.h"
#include "local_socket/MessageSocketClient.h"
#include "orrelin.pb.h"

class CIO {
public:
    // The time the input threads get to end when they are stopped; one that has not ended by
    // then ends at its next wake-up and is joined before anything it uses goes.
    static constexpr std::chrono::milliseconds kThreadStopWait{100};
    static constexpr int kSwitchWaitMs = 50;
    static constexpr int kKeyWaitMs = 20;
    // The message thread looks at its stop flag at least this often.
    static constexpr std::chrono::milliseconds kMessageWait{10};
    // Messages the selection client keeps queued at most each way.
    static constexpr uint32_t kSelectionQueueLimit = 256;

    CIO();
    ~CIO();
    CIO(const CIO&) = delete;
    CIO& operator=(const CIO&) = delete;

    // The IO library's object; empty when the library is absent.
    devices::DeviceHolder<IOController>& Device() { return m_device; }

    // "Initializing IO library": binds the library and starts the input threads.
    void Initialize();
    // "De-initializing IO library": stops the input threads and gives the device back.
    void Deinitialize();

    // The selection client and its message thread, with the internal selection channel.
    void StartSelectionChannel();
    void StopSelectionChannel();

    // IO__ENABLE_KEY_AND_SWITCH_INPUT: nothing without a device or while either thread runs.
    void StartInputThreads();
    void StopInputThreads();
    bool InputThreadsRunning() const;

    void SetOutput(int iOutput, bool bOn);
    bool ReadInput(int iInput);
    void Suspend();
    void Resume();
    void SetTouchOnlyRestriction(bool bOn) { m_bTouchOnly.store(bOn); }
    bool TouchOnlyRestriction() const { return m_bTouchOnly.load(); }

    // Output and input codes the requests accept.
    static bool IsValidOutput(int32_t iOutput) {
        return (iOutput >= 0 && iOutput <= 41) || iOutput == 44;
    }
    static bool IsValidInput(int32_t iInput) {
        return (iInput >= 0 && iInput <= 27) || iInput == 33;
    }

    // The logical switch bit of an input code (0 for codes outside the table) and the switch or
    // key that a bit stands for.
    static uint32_t BitOfInput(int iCode);
    static zds::orrel::SwitchData::SwitchType SwitchOfBit(uint32_t uBit);
    static zds::orrel::HardwareKeyData::KeyType KeyOfBit(uint32_t uBit);

private:
    void SwitchThread(const StopSignal& stop);
    void KeyThread(const StopSignal& stop);
    void MessageThread();
    // The switch event step: updates the pressed-switch mask, publishes on a change and tells
    // the selection program.
    void SwitchEvent(class EventPusher& pusher, uint32_t uBit, bool bDown);
    // The key event step, with the device the caller holds.
    void KeyEvent(class EventPusher& pusher, IOController& device, int iCode, bool bPressed);
    void QueueSwitchMessage(bool bDown);

    devices::DeviceHolder<IOController> m_device{kIOControllerLibrary};
    WorkerThread m_switchThread;
    WorkerThread m_keyThread;
    std::atomic<bool> m_bTouchOnly{false};

    local_socket::MessageNotifier m_selectionArrivals;
    local_socket::MessageSocketClient m_selection;
    std::thread m_messageThread;
    std::atomic<bool> m_bStop{false};
};
