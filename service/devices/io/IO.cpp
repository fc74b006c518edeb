/*
 * Runs the I/O controller's inputs and outputs for the service. Initialize starts two watcher
 * threads: one turns switch inputs into switch up/down events, the other turns key inputs into key
 * events on the I/O event endpoint. A switch change is also sent to the selection program while
 * that channel is sending. A third thread, started by StartSelectionChannel, reads selector
 * messages and either drives outputs or produces key events. The pressed-switch mask is
 * process-wide, so input codes sharing one switch bit report a single down and a single up.
 * Deinitialize stops and joins the input threads before releasing the device.
 */
#include "IO.h"

#include <array>
#include <cstring>
#include <exception>
#include <string>

#include "EventChannels.h"
#include "EventPusher.h"
#include "Log.h"
#include "ServiceState.h"
#include "localsocket/LocalSocketHub.h"

using local_socket::SocketMessage;
using zds::orrel::HardwareKeyData;
using zds::orrel::IoEvent;
using zds::orrel::SwitchData;

namespace {

// One bit per logical switch or key; several input codes share one switch's bit.
std::atomic<uint32_t> g_pressedSwitches{0};
// The first time-out of a switch thread in the process reads every input once.
std::atomic<bool> g_bFirstRead{true};

// The switch watcher's inputs. Several of these codes share one bit in BitOfInput.
constexpr std::array<int32_t, 14> kSwitchCodes = {2,  3,  4,  5,  6,  16, 17,
                                                  18, 19, 20, 21, 22, 23, 24};
// The key watcher's inputs: buttons 1..4 (29..32), the volume keys (26, 27), on/off (0) and tools
// (1).
constexpr std::array<int32_t, 8> kKeyCodes = {29, 30, 31, 32, 26, 27, 0, 1};

// While on/off or tools is held, KeyEvent keeps output 1 or 2 on respectively.
constexpr int kOnOffKeyCode = 0;
constexpr int kToolsKeyCode = 1;
constexpr int kOnOffOutput = 1;
constexpr int kToolsOutput = 2;

// Messages with the selection program.
constexpr int32_t kSwitchCategory = 2;
constexpr int32_t kSwitchUpType = 2;
constexpr int32_t kSwitchDownType = 3;
constexpr int32_t kSelectorCategory = 5;
constexpr int32_t kOutputSelectorType = 0;
constexpr int32_t kKeySelectorType = 1;

// Output selectors 1..4 address outputs 22..25; 0 for other selectors.
int OutputOfSelector(int32_t iSelector) {
    // Returns -1 for selectors outside 1..4, and the caller skips those. For example, selector 3
    // gives output 25.
    return iSelector >= 1 && iSelector <= 4 ? 21 + iSelector : -1;
}

// Key selectors 1..4 stand for buttons 1..4 (inputs 29..32), 5 for the tools key (input 1).
int InputOfKeySelector(int32_t iSelector) {
    // For example, selector 2 gives input 30, which BitOfInput and KeyOfBit map to button 2.
    if (iSelector >= 1 && iSelector <= 4) return 28 + iSelector;
    if (iSelector == 5) return kToolsKeyCode;
    return -1;
}

local_socket::SocketLogger ServiceLogger() {
    return local_socket::SocketLogger(
        [](const std::string& text, const char*, unsigned int, unsigned int) { Log(text); }, "");
}

// Runs a thread body; an event channel that cannot be opened (the service is stopping and its
// messaging context is gone) ends the thread with a log line instead of the process.
template <class Body>
void RunGuarded(const char* name, Body body) {
    // Only std::exception is caught. The thread ends in that case, but the process keeps running.
    try {
        body();
    } catch (const std::exception& error) {
        Log(std::string("IO ") + name + " thread ended: " + error.what());
    }
}

}  // namespace

// Both constructor limits are kSelectionQueueLimit. Arrivals bump m_selectionArrivals, which
// MessageThread waits on.
CIO::CIO() : m_selection(kSelectionQueueLimit, kSelectionQueueLimit, ServiceLogger()) {
    m_selection.setReceiveNotifier(&m_selectionArrivals);
}

CIO::~CIO() {
    // The message thread is joined and the channel closed first, then the input threads are told
    // to stop and joined.
    StopSelectionChannel();
    StopInputThreads();
    m_switchThread.Join();
    m_keyThread.Join();
}

// Several codes share a bit. For example, 5, 19 and 21 all give 2 (SW_DOWN), so they act as one
// switch. Unlisted codes give 0.
uint32_t CIO::BitOfInput(int iCode) {
    switch (iCode) {
        case 6:
        case 20:
            return 1;
        case 5:
        case 19:
        case 21:
            return 2;
        case 3:
        case 17:
        case 23:
            return 4;
        case 2:
        case 16:
        case 22:
            return 8;
        case 4:
        case 18:
        case 24:
            return 16;
        case 0:
            return 32;
        case 1:
            return 64;
        case 26:
            return 128;
        case 27:
            return 256;
        case 29:
            return 512;
        case 30:
            return 1024;
        case 31:
            return 2048;
        case 32:
            return 4096;
        default:
            return 0;
    }
}

SwitchData::SwitchType CIO::SwitchOfBit(uint32_t uBit) {
    // Only the five single switch bits name a switch. Any other value, including a combined mask,
    // gives DEFAULT_TYPE.
    switch (uBit) {
        case 1:
            return SwitchData::SW_UP;
        case 2:
            return SwitchData::SW_DOWN;
        case 4:
            return SwitchData::SW_LEFT;
        case 8:
            return SwitchData::SW_RIGHT;
        case 16:
            return SwitchData::SW_JSELECT;
        default:
            return SwitchData::DEFAULT_TYPE;
    }
}

HardwareKeyData::KeyType CIO::KeyOfBit(uint32_t uBit) {
    switch (uBit) {
        case 32:
            return HardwareKeyData::HW_ONOFF_KEYCODE;
        case 64:
            return HardwareKeyData::HW_TOOLS_KEYCODE;
        case 128:
            return HardwareKeyData::HW_VOL_DN_KEYCODE;
        case 256:
            return HardwareKeyData::HW_VOL_UP_KEYCODE;
        case 512:
            return HardwareKeyData::HW_BUTTON_1_KEYCODE;
        case 1024:
            return HardwareKeyData::HW_BUTTON_2_KEYCODE;
        case 2048:
            return HardwareKeyData::HW_BUTTON_3_KEYCODE;
        case 4096:
            return HardwareKeyData::HW_BUTTON_4_KEYCODE;
        default:
            return HardwareKeyData::DEFAULT_TYPE;
    }
}

void CIO::Initialize() {
    m_device.Bind();
    StartInputThreads();
}

void CIO::Deinitialize() {
    StopInputThreads();
    // A thread that did not end in time ends at its next wake-up; the device goes after it.
    m_switchThread.Join();
    m_keyThread.Join();
    m_device.Release();
}

void CIO::StartSelectionChannel() {
    // A second start while the message thread runs does nothing.
    if (m_messageThread.joinable()) return;
    // Only category 5 messages of types 0 and 1 are requested. MessageThread checks the category
    // again anyway.
    m_selection.setMessageFilter(kSelectorCategory, kOutputSelectorType, true);
    m_selection.setMessageFilter(kSelectorCategory, kKeySelectorType, true);
    m_selection.connectToPath(
        local_socket::LocalSocketPath(LocalSocketFiles::kInternalSelectionComm), true);
    m_selection.startReceiving();
    m_selection.startSending();
    // The flag is cleared before the thread starts, so an earlier stop does not end the new thread
    // at once.
    m_bStop.store(false);
    m_messageThread = std::thread([this] { MessageThread(); });
}

void CIO::StopSelectionChannel() {
    if (!m_messageThread.joinable()) return;
    // Setting the flag and waking the notifier gets the thread out of waitChanged before the join.
    // The client disconnects only once nothing pops from it any more.
    m_bStop.store(true);
    m_selectionArrivals.notify();
    m_messageThread.join();
    m_selection.disconnect();
}

bool CIO::InputThreadsRunning() const {
    return m_switchThread.IsRunning() || m_keyThread.IsRunning();
}

void CIO::StartInputThreads() {
    // Nothing starts without a bound device, or while either thread still runs.
    if (!m_device.Acquire() || InputThreadsRunning()) return;
    m_switchThread.Start([this](const StopSignal& stop) { SwitchThread(stop); });
    m_keyThread.Start([this](const StopSignal& stop) { KeyThread(stop); });
}

void CIO::StopInputThreads() {
    // Each Stop waits at most kThreadStopWait. Callers join afterwards.
    m_switchThread.Stop(kThreadStopWait);
    m_keyThread.Stop(kThreadStopWait);
}

void CIO::SetOutput(int iOutput, bool bOn) {
    if (const auto device = m_device.Acquire()) device->SetOutput(iOutput, bOn);
}

bool CIO::ReadInput(int iInput) {
    const auto device = m_device.Acquire();
    return device && device->ReadInput(iInput);
}

void CIO::Suspend() {
    if (const auto device = m_device.Acquire()) device->Suspend();
}

void CIO::Resume() {
    if (const auto device = m_device.Acquire()) device->Resume();
}

void CIO::QueueSwitchMessage(bool bDown) {
    // A 1-byte message whose payload is 0. Up and down differ only by type.
    SocketMessage* message = local_socket::createMessage(1);
    if (message == nullptr) return;
    local_socket::setMessageHeader(message, kSwitchCategory,
                                   bDown ? kSwitchDownType : kSwitchUpType, 1);
    message->buffer[0] = 0;
    // Not connected (no internal channel yet, or it has gone): the press is not kept for later.
    if (!m_selection.isSending()) {
        // Released here because the message was never handed to the client.
        local_socket::releaseMessage(message);
        return;
    }
    m_selection.queueMessage(message, true);
}

void CIO::SwitchEvent(EventPusher& pusher, uint32_t uBit, bool bDown) {
    const uint32_t uBefore =
        bDown ? g_pressedSwitches.fetch_or(uBit) : g_pressedSwitches.fetch_and(~uBit);
    const bool bWasSet = (uBefore & uBit) != 0;
    if (bDown == bWasSet) return;
    IoEvent event;
    event.set_type(IoEvent::SWITCH);
    event.mutable_switch_()->set_state(bDown ? SwitchData::DOWN : SwitchData::UP);
    event.mutable_switch_()->set_switch_type(SwitchOfBit(uBit));
    pusher.Send(event);
    QueueSwitchMessage(bDown);
}

void CIO::KeyEvent(EventPusher& pusher, IOController& device, int iCode, bool bPressed) {
    // On/off and tools mirror their press state onto outputs 1 and 2 before the event goes out.
    if (iCode == kOnOffKeyCode) device.SetOutput(kOnOffOutput, bPressed);
    if (iCode == kToolsKeyCode) device.SetOutput(kToolsOutput, bPressed);
    IoEvent event;
    event.set_type(IoEvent::KEY);
    event.mutable_key()->set_state(bPressed ? HardwareKeyData::DOWN : HardwareKeyData::UP);
    event.mutable_key()->set_key_type(KeyOfBit(BitOfInput(iCode)));
    pusher.Send(event);
}

void CIO::SwitchThread(const StopSignal& stop) {
    RunGuarded("switch", [&] {
        // The device stays leased while the thread runs, so it is not given back under it.
        const auto device = m_device.Acquire();
        if (!device) return;
        EventPusher pusher(kIoEventsEndpoint);
        // Watches only the 14 switch codes. If no watcher can be created, the thread ends without
        // sending any events.
        IOWatcher* watcher = device->CreateWatcher(kSwitchCodes.data(), kSwitchCodes.size());
        if (watcher == nullptr) return;
        // previous holds the states already reported. published is the full array each round
        // starts from.
        std::array<uint8_t, kIOInputCount> previous{};
        std::array<uint8_t, kIOInputCount> published{};
        // Once the service stops, its messaging context waits for this connection to close.
        while (!stop.IsSet() && !StopRequested) {
            std::array<uint8_t, kIOInputCount> changed{};
            std::array<uint8_t, kIOInputCount> states = published;
            if (!watcher->WaitForChange(changed.data(), states.data(), kIOInputCount,
                                        kSwitchWaitMs)) {
                // The first time-out in the process reads all inputs once and zeroes unwatched
                // codes, so switches already held at start get reported. Later time-outs repeat
                // published and report nothing.
                if (g_bFirstRead.exchange(false)) {
                    states.fill(0);
                    device->ReadAllInputs(states.data(), kIOInputCount);
                    for (int code = 0; code < kIOInputCount; ++code)
                        if (!watcher->Watches(code)) states[code] = 0;
                } else {
                    states = published;
                }
            }
            // A stop noticed after waking skips reporting.
            if (stop.IsSet()) break;
            for (int code = 0; code < kIOInputCount; ++code) {
                if (states[code] == previous[code]) continue;
                // Every code whose state differs is reported through its bit. SwitchEvent drops
                // the report when the shared bit does not change.
                SwitchEvent(pusher, BitOfInput(code), states[code] != 0);
                previous[code] = states[code];
            }
            published = states;
        }
        watcher->Release();
        pusher.Close();
    });
}

void CIO::KeyThread(const StopSignal& stop) {
    RunGuarded("key", [&] {
        const auto device = m_device.Acquire();
        if (!device) return;
        EventPusher pusher(kIoEventsEndpoint);
        // Watches the eight key codes. As in the switch thread, a failed watcher ends the thread.
        IOWatcher* watcher = device->CreateWatcher(kKeyCodes.data(), kKeyCodes.size());
        if (watcher == nullptr) return;
        while (!stop.IsSet() && !StopRequested) {
            std::array<uint8_t, kIOInputCount> changed{};
            // Key states start at zero each round and only changed codes are reported, so a
            // time-out reports nothing.
            std::array<uint8_t, kIOInputCount> states{};
            if (!watcher->WaitForChange(changed.data(), states.data(), kIOInputCount, kKeyWaitMs))
                continue;
            if (stop.IsSet()) break;
            for (int code = 0; code < kIOInputCount; ++code)
                if (changed[code]) KeyEvent(pusher, *device.get(), code, states[code] != 0);
        }
        watcher->Release();
        pusher.Close();
    });
}

void CIO::MessageThread() {
    while (!m_bStop.load()) {
        // The sequence is read before popping. A message arriving between an empty pop and the
        // wait has already changed it, so the wait returns at once instead of missing that
        // message.
        const uint64_t seen = m_selectionArrivals.sequence();
        SocketMessage* message = m_selection.popReceivedMessage();
        if (message == nullptr) {
            // Waits at most kMessageWait, so a stop is seen within that time even without a
            // notification.
            m_selectionArrivals.waitChanged(seen, kMessageWait);
            continue;
        }
        const local_socket::SocketMessageHeader header = *message->header;
        // Two int32 follow the header; a shorter message is ignored.
        if (header.category == kSelectorCategory && header.size >= 8 && message->capacity >= 8) {
            int32_t aiValues[2];
            // aiValues[0] nonzero means on or pressed, and aiValues[1] is the selector. For
            // example, type 0 with {1, 2} turns output 23 on.
            std::memcpy(aiValues, message->buffer, sizeof(aiValues));
            if (const auto device = m_device.Acquire()) {
                if (header.type == kOutputSelectorType) {
                    const int iOutput = OutputOfSelector(aiValues[1]);
                    if (iOutput >= 0) device->SetOutput(iOutput, aiValues[0] != 0);
                } else if (header.type == kKeySelectorType) {
                    const int iInput = InputOfKeySelector(aiValues[1]);
                    // A key selector produces a key event as if the input had changed, and for
                    // tools it also sets output 2. Each event opens a fresh pusher, and RunGuarded
                    // keeps a failed open from ending this thread.
                    if (iInput >= 0 && !StopRequested) {
                        RunGuarded("message", [&] {
                            EventPusher pusher(kIoEventsEndpoint);
                            KeyEvent(pusher, *device.get(), iInput, aiValues[0] != 0);
                        });
                    }
                }
            }
        }
        // Every popped message is released, whether it was used or ignored.
        local_socket::releaseMessage(message);
    }
}
