// The head pointer: scales the sensor's raw head positions with a selectable gain, re-centres
// and smooths them, moves the system pointer and sends each pointer position to
// "ov_pos_data_gen.sock" while head pointing runs; serves the PV__ requests.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "DeviceHolder.h"
#include "HeadPointer.h"
#include "WorkerThread.h"
#include "local_socket/MessageSocketClient.h"
#include "platform/Pointer.h"

class Pivora {
public:
    // Adjust and smoothing values index tables of this many entries (0..10).
    static constexpr int kTableSize = 11;
    static constexpr std::array<double, kTableSize> kHorizontalGain = {
        3.41, 5.11, 6.91, 8.63, 10.79, 13.49, 16.86, 21.07, 28.45, 41.25, 66.0};
    static constexpr std::array<double, kTableSize> kVerticalGain = {
        3.0, 4.49, 6.07, 7.59, 9.48, 11.85, 14.81, 18.52, 25.0, 36.25, 58.0};
    static constexpr std::array<double, kTableSize> kSmoothingFactor = {
        0.01, 0.01, 0.2, 0.45, 0.7, 1.25, 1.5, 2.45, 3.0, 4.0, 5.0};
    // How far past the screen edges a position may go before the offsets follow the head.
    static constexpr int32_t kEdgeX = 150;
    static constexpr int32_t kEdgeY = 100;
    // Positions the feed client keeps queued at most.
    static constexpr uint32_t kPositionQueueLimit = 256;
    // How often a start that found the sensor disconnected asks again.
    static constexpr std::chrono::milliseconds kConnectPoll{10};

    // `pointer`: the system pointer unless a test gives its own; the screen is read from it at
    // Initialize.
    explicit Pivora(platform::Pointer* pointer = nullptr);
    ~Pivora();
    Pivora(const Pivora&) = delete;
    Pivora& operator=(const Pivora&) = delete;

    devices::DeviceHolder<HeadPointer>& Device() { return m_device; }

    // "Initializing Pivora library": binds the library and registers the callback.
    void Initialize();
    // "De-initializing Pivora library".
    void Deinitialize();

    bool IsConnected();
    bool StartHeadpointing();
    void StopHeadpointing();
    bool IsActive() const { return m_bActive.load(); }
    // Mode 1 pauses, 0 ends the pause, others leave it; the region is stored. Returns paused.
    bool SetPause(int32_t iMode, int32_t x, int32_t y, int32_t width, int32_t height);
    bool IsPaused() const { return m_bPaused.load(); }

    int32_t SmoothingIndex() const;
    int32_t HorizontalAdjust() const;
    int32_t VerticalAdjust() const;
    // Values beyond 0..10 are brought into that range (they index the tables).
    void SetSmoothingIndex(int32_t iValue);
    void SetHorizontalAdjust(int32_t iValue);
    void SetVerticalAdjust(int32_t iValue);
    // PV__SET_CHIP_MODE: the position last seen while capturing maps to the screen centre.
    void StartRecentring();
    void StopRecentring();

    // One raw report, as the library's callback hands it over.
    void OnRawPosition(int iHorizontal, int iVertical);

private:
    static void Callback(int iReserved, int iHorizontal, int iVertical, int iFlags);
    void ConnectFeed();
    // Smooths, clamps and moves to (x, y); called with m_lock held.
    void MoveLocked(int32_t x, int32_t y);

    devices::DeviceHolder<HeadPointer> m_device{kHeadPointerLibrary};
    platform::Pointer* m_pPointer;
    platform::ScreenSize m_screen{};

    std::atomic<bool> m_bActive{false};
    std::atomic<bool> m_bBusy{false};
    std::atomic<bool> m_bPaused{false};

    mutable std::mutex m_lock;
    bool m_bCapturing = false;
    int32_t m_iOffsetX = 0, m_iOffsetY = 0;
    int32_t m_iLastRawX = 0, m_iLastRawY = 0;
    std::array<int32_t, 3> m_xHistory{}, m_yHistory{};
    int32_t m_iBoxLowX = 0, m_iBoxHighX = 0, m_iBoxLowY = 0, m_iBoxHighY = 0;
    int32_t m_iSmoothing = 2;
    int32_t m_iHorizontalAdjust = 5;
    int32_t m_iVerticalAdjust = 5;
    int32_t m_aiPauseRegion[4] = {-1, -1, -1, -1};

    std::mutex m_feedLock;  // connecting and disconnecting the feed client
    local_socket::MessageSocketClient m_feed;
    WorkerThread m_connectWait;
};
