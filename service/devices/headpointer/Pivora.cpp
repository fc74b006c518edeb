/*
 * Turns the head sensor's raw positions into absolute system pointer moves. The library callback
 * reaches the registered Pivora through a global pointer and calls OnRawPosition. OnRawPosition
 * scales the raw values by the selected gains around the screen centre, adds the re-centring
 * offsets and lets them follow the head past the edges. MoveLocked then averages the position,
 * applies a dead-band box, moves the pointer and queues the point to the feed socket. m_lock
 * guards the tuning, offset and smoothing state, and m_bActive gates every report. Initialize must
 * run first, since it reads the screen size and registers the callback.
 */
#include "Pivora.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Log.h"
#include "localsocket/LocalSocketHub.h"
#include "pointer/PointerMove.h"

using local_socket::SocketMessage;

namespace {

// The object the library's callback reaches (the callback carries no context).
std::atomic<Pivora*> g_pCallbackTarget{nullptr};

constexpr int32_t kPositionCategory = 2;
constexpr int32_t kHeadPositionType = 1;

// Positions are kept within this many pixels of zero, so that a wild raw value or offset can
// never overflow the pixel arithmetic.
constexpr int64_t kPixelLimit = 1 << 24;

// Clamping to plus or minus 2^24 before narrowing means the int32 cast never overflows. For
// example, 20,000,000 becomes 16,777,216.
int32_t Bounded(int64_t value) {
    return static_cast<int32_t>(std::clamp(value, -kPixelLimit, kPixelLimit));
}

// trunc(value) as a bounded pixel count.
int32_t TruncPixels(double value) {
    // NaN or infinity becomes 0, so it never reaches the integer cast.
    if (!std::isfinite(value)) return 0;
    return Bounded(static_cast<int64_t>(std::trunc(
        std::clamp(value, -static_cast<double>(kPixelLimit), static_cast<double>(kPixelLimit)))));
}

// Keeps an index inside 0..kTableSize-1, so the gain and smoothing arrays are never read out of
// range. For example, -3 becomes 0 and 42 becomes 10.
int32_t TableIndex(int32_t iValue) {
    return std::clamp(iValue, 0, Pivora::kTableSize - 1);
}

// Routes the socket library's log text to the service log and ignores the other callback
// arguments.
local_socket::SocketLogger ServiceLogger() {
    return local_socket::SocketLogger(
        [](const std::string& text, const char*, unsigned int, unsigned int) { Log(text); }, "");
}

}  // namespace

Pivora::Pivora(platform::Pointer* pointer)
    : m_pPointer(pointer), m_feed(0, kPositionQueueLimit, ServiceLogger()) {}

Pivora::~Pivora() {
    // The global is cleared only if it still points at this object, so another instance registered
    // later stays in place.
    Pivora* self = this;
    g_pCallbackTarget.compare_exchange_strong(self, nullptr);
    // The connect-poll worker captures this, so it has to end before the object goes.
    m_connectWait.Join();
}

void Pivora::Initialize() {
    // With no pointer given at construction, the system pointer is used.
    if (m_pPointer == nullptr) m_pPointer = &platform::SystemPointer();
    m_screen = m_pPointer->PrimaryScreenSize();
    m_device.Bind();
    if (const auto device = m_device.Acquire()) {
        // The target is published before the callback is installed, so the first report already
        // finds it.
        g_pCallbackTarget.store(this);
        device->SetCallback(&Pivora::Callback);
    }
}

void Pivora::Deinitialize() {
    // The connect wait ends before the feed is disconnected, so it cannot reconnect the feed
    // afterwards.
    m_connectWait.Join();
    {
        std::lock_guard<std::mutex> guard(m_feedLock);
        m_feed.disconnect();
    }
    // Deactivating before the callback is removed means any report still arriving is dropped by
    // OnRawPosition's check.
    m_bActive.store(false);
    if (const auto device = m_device.Acquire()) device->SetCallback(nullptr);
    Pivora* self = this;
    g_pCallbackTarget.compare_exchange_strong(self, nullptr);
    m_device.Release();
}

// Static because the library callback carries no context. Reports that arrive while no target is
// set are dropped.
void Pivora::Callback(int, int iHorizontal, int iVertical, int) {
    if (Pivora* target = g_pCallbackTarget.load()) target->OnRawPosition(iHorizontal, iVertical);
}

bool Pivora::IsConnected() {
    const auto device = m_device.Acquire();
    return device && device->IsConnected();
}

void Pivora::ConnectFeed() {
    std::lock_guard<std::mutex> guard(m_feedLock);
    // Sending starts only when the connection succeeds. m_feedLock keeps this from interleaving
    // with the disconnects in StopHeadpointing and Deinitialize.
    if (m_feed.connectToPath(local_socket::LocalSocketPath(LocalSocketFiles::kPosDataGen), true))
        m_feed.startSending();
}

bool Pivora::StartHeadpointing() {
    // Without a bound device, nothing changes and the current active flag is returned.
    if (!m_device.Acquire()) return m_bActive.load();
    const bool bConnected = IsConnected();
    // m_bActive takes the connected state. A start that finds the sensor disconnected returns
    // false and stays inactive until the worker sees the sensor.
    m_bActive.store(bConnected);
    if (bConnected) {
        ConnectFeed();
    } else {
        // Activates (and connects the feed) once the sensor is connected; a stop or the
        // service's end stops the wait.
        m_connectWait.Start([this](const StopSignal& stop) {
            // The loop leaves when WaitFor reports a stop. Otherwise the sensor is checked again
            // every kConnectPoll (10 ms).
            while (!stop.WaitFor(kConnectPoll)) {
                if (!IsConnected()) continue;
                ConnectFeed();
                m_bActive.store(true);
                return;
            }
        });
    }
    return bConnected;
}

void Pivora::StopHeadpointing() {
    // The connect wait ends first, so it cannot reconnect the feed after the disconnect below.
    m_connectWait.Join();
    {
        std::lock_guard<std::mutex> guard(m_feedLock);
        m_feed.disconnect();
    }
    m_bActive.store(false);
}

// Modes other than 0 and 1 leave the pause flag as it is, but the region is still overwritten.
bool Pivora::SetPause(int32_t iMode, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (iMode == 1) {
        m_bPaused.store(true);
        Log("Pivora is now paused.");
    } else if (iMode == 0) {
        m_bPaused.store(false);
        Log("Pivora is no longer paused.");
    }
    // The region is written under m_lock, while the pause flag is atomic and read without it.
    std::lock_guard<std::mutex> guard(m_lock);
    m_aiPauseRegion[0] = x;
    m_aiPauseRegion[1] = y;
    m_aiPauseRegion[2] = width;
    m_aiPauseRegion[3] = height;
    return m_bPaused.load();
}

int32_t Pivora::SmoothingIndex() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_iSmoothing;
}

int32_t Pivora::HorizontalAdjust() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_iHorizontalAdjust;
}

int32_t Pivora::VerticalAdjust() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_iVerticalAdjust;
}

void Pivora::SetSmoothingIndex(int32_t iValue) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_iSmoothing = TableIndex(iValue);
}

void Pivora::SetHorizontalAdjust(int32_t iValue) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_iHorizontalAdjust = TableIndex(iValue);
}

void Pivora::SetVerticalAdjust(int32_t iValue) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_iVerticalAdjust = TableIndex(iValue);
}

void Pivora::StartRecentring() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bCapturing = true;
    // Sets offsets that cancel OnRawPosition's displacement for m_iLastRawX/Y, the raw position
    // last recorded while capturing. When that raw position arrives, the two truncated terms
    // cancel and the pointer lands at (W/2, H/2).
    const double W = m_screen.width;
    const double H = m_screen.height;
    m_iOffsetX = -TruncPixels((kHeadRawCentreX - static_cast<double>(m_iLastRawX)) / kHeadRawSpanX *
                              kHorizontalGain[m_iHorizontalAdjust] * W);
    m_iOffsetY = -TruncPixels((static_cast<double>(m_iLastRawY) - kHeadRawCentreY) / kHeadRawSpanY *
                              kVerticalGain[m_iVerticalAdjust] * H);
}

void Pivora::StopRecentring() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bCapturing = false;
}

void Pivora::OnRawPosition(int iHorizontal, int iVertical) {
    // Inactive head pointing drops the report before m_lock is taken.
    if (!m_bActive.load()) return;
    std::lock_guard<std::mutex> guard(m_lock);
    const int32_t W = m_screen.width;
    const int32_t H = m_screen.height;
    // A raw change of kHeadRawSpanX moves the pointer by gain times W pixels. At the default
    // adjust 5 that is 13.49 screen widths. Raw values above the centre move the pointer left,
    // while raw vertical values above the centre move it down.
    int32_t x = Bounded(int64_t{W / 2} -
                        TruncPixels((iHorizontal - static_cast<double>(kHeadRawCentreX)) /
                                    kHeadRawSpanX * kHorizontalGain[m_iHorizontalAdjust] * W) +
                        m_iOffsetX);
    int32_t y = Bounded(int64_t{H / 2} -
                        TruncPixels((kHeadRawCentreY - static_cast<double>(iVertical)) /
                                    kHeadRawSpanY * kVerticalGain[m_iVerticalAdjust] * H) +
                        m_iOffsetY);
    // While capturing, the raw position is recorded for StartRecentring and the offsets are not
    // pushed at the edges.
    if (m_bCapturing) {
        m_iLastRawX = iHorizontal;
        m_iLastRawY = iVertical;
    } else {
        // The offsets follow the head when it pushes past an edge.
        if (x < -kEdgeX) {
            m_iOffsetX = Bounded(int64_t{m_iOffsetX} + (-kEdgeX - x));
            x = -kEdgeX;
        } else if (x > W + kEdgeX) {
            m_iOffsetX = Bounded(int64_t{m_iOffsetX} - (int64_t{x} - W - kEdgeX));
            x = W + kEdgeX;
        }
        if (y < -kEdgeY) {
            m_iOffsetY = Bounded(int64_t{m_iOffsetY} + (-kEdgeY - y));
            y = -kEdgeY;
        } else if (y > H + kEdgeY) {
            m_iOffsetY = Bounded(int64_t{m_iOffsetY} - (int64_t{y} - H - kEdgeY));
            y = H + kEdgeY;
        }
    }
    // MoveLocked runs with m_lock still held, and that lock guards its history and box fields.
    MoveLocked(x, y);
}

void Pivora::MoveLocked(int32_t x, int32_t y) {
    // A report that arrives while a move is in progress is dropped, not queued. The flag is
    // cleared at the end of the move.
    if (m_bBusy.exchange(true)) return;
    // 1. The mean of the last three positions.
    m_xHistory = {m_xHistory[1], m_xHistory[2], x};
    m_yHistory = {m_yHistory[1], m_yHistory[2], y};
    const int32_t ax = Bounded((int64_t{m_xHistory[0]} + m_xHistory[1] + m_xHistory[2]) / 3);
    const int32_t ay = Bounded((int64_t{m_yHistory[0]} + m_yHistory[1] + m_yHistory[2]) / 3);
    // 2. The mean is taken when it lies near the new position.
    const int32_t kh = std::max(1, m_iHorizontalAdjust);
    const int32_t kv = std::max(1, m_iVerticalAdjust);
    // The window's half-width is 4 pixels per adjust step, with a step of at least 1. At adjust 5
    // the mean replaces x only within plus or minus 20 pixels, so larger jumps pass through
    // unaveraged.
    if (ax >= x - 4 * kh && ax <= x + 4 * kh) x = ax;
    if (ay >= y - 4 * kv && ay <= y + 4 * kv) y = ay;
    // 3. The box moves only when the position leaves it.
    const int32_t bh = static_cast<int32_t>(std::trunc(kh * kSmoothingFactor[m_iSmoothing]));
    const int32_t bv = static_cast<int32_t>(std::trunc(kv * kSmoothingFactor[m_iSmoothing]));
    // A position inside the box leaves the box, and so the pointer, unmoved. Leaving the box drags
    // its nearer edge to the position. For example, a box of 100..110 with width 10 and x = 115
    // becomes 105..115.
    if (x < m_iBoxLowX) {
        m_iBoxLowX = x;
        m_iBoxHighX = x + bh;
    } else if (x > m_iBoxHighX) {
        m_iBoxLowX = x - bh;
        m_iBoxHighX = x;
    }
    if (y < m_iBoxLowY) {
        m_iBoxLowY = y;
        m_iBoxHighY = y + bv;
    } else if (y > m_iBoxHighY) {
        m_iBoxLowY = y - bv;
        m_iBoxHighY = y;
    }
    // 4., 5. The box's centre, on the screen.
    const platform::PointerPosition point =
        pointer_move::ClampToScreen(m_iBoxLowX + (m_iBoxHighX - m_iBoxLowX) / 2,
                                    m_iBoxLowY + (m_iBoxHighY - m_iBoxLowY) / 2, m_screen);
    // 6. One absolute move.
    pointer_move::MoveToPixel(*m_pPointer, point.x, point.y, m_screen);
    // 7. The position message, only while the feed client is connected: positions are not
    //    kept for a later connection.
    if (m_feed.isSending()) {
        // The 8-byte payload holds the moved point's x and y as two int32 values in host byte
        // order.
        if (SocketMessage* message = local_socket::createMessage(8)) {
            local_socket::setMessageHeader(message, kPositionCategory, kHeadPositionType, 8);
            const int32_t aiPoint[2] = {point.x, point.y};
            std::memcpy(message->buffer, aiPoint, sizeof(aiPoint));
            m_feed.queueMessage(message, true);
        }
    }
    // Cleared only after the move and message, so reports arriving before this point are dropped.
    m_bBusy.store(false);
}
