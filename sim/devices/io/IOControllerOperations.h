// The simulated IO device's operations, over a recorder: the simulated library's journal and
// control (SimIOController.cpp), or a test's RecordingObject.
//
// The device keeps the states of the 33 input codes (0..32) on an InputBoard: live commands
// press and release them, and watchers wait on the board for real (until a watched input
// changes or the time-out passes). Settings:
//   held                   comma-separated input codes active when the board is made
//   ReadInput              bool answer; default the input's state on the board
// Journaled: ReadInput, SetOutput, Suspend, Resume, CreateWatcher (its codes and count),
// ReadAllInputs (its count). WaitForChange and Watches are not journaled (they run every few
// milliseconds).
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "IOController.h"
#include "sim/SimulatedLibrary.h"

namespace sim {

// The input states of one simulated IO device, with a change counter per input.
class InputBoard {
public:
    static constexpr int kInputs = kIOInputCount;

    // False for a code outside 0..32.
    bool Set(int iCode, bool bOn) {
        if (iCode < 0 || iCode >= kInputs) return false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            const uint8_t state = bOn ? 1 : 0;
            if (m_states[iCode] == state) return true;
            m_states[iCode] = state;
            ++m_versions[iCode];
        }
        m_changed.notify_all();
        return true;
    }

    bool Get(int iCode) {
        if (iCode < 0 || iCode >= kInputs) return false;
        std::lock_guard<std::mutex> guard(m_lock);
        return m_states[iCode] != 0;
    }

    void ReadAll(uint8_t* pStates, int iCount) {
        if (pStates == nullptr) return;
        std::lock_guard<std::mutex> guard(m_lock);
        for (int i = 0; i < iCount; ++i) pStates[i] = i < kInputs ? m_states[i] : 0;
    }

    // The codes that are active, comma-separated ("" when none).
    std::string ActiveCodes() {
        std::lock_guard<std::mutex> guard(m_lock);
        std::string text;
        for (int i = 0; i < kInputs; ++i)
            if (m_states[i]) text += (text.empty() ? "" : ",") + std::to_string(i);
        return text;
    }

    std::array<uint64_t, kInputs> Versions() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_versions;
    }

    // Waits until a code of `codes` has a version other than `seen`, at most `timeout`. On
    // true, marks those codes in pChanged, fills pStates for every watched code and brings
    // `seen` up to date.
    bool WaitForChange(const std::vector<int>& codes, std::array<uint64_t, kInputs>& seen,
                       uint8_t* pChanged, uint8_t* pStates, int iCount,
                       std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> guard(m_lock);
        const auto changed = [&] {
            return std::any_of(codes.begin(), codes.end(),
                               [&](int c) { return m_versions[c] != seen[c]; });
        };
        if (!m_changed.wait_for(guard, timeout, changed)) return false;
        for (int c : codes) {
            if (c >= iCount) continue;
            if (pChanged != nullptr) pChanged[c] = m_versions[c] != seen[c] ? 1 : 0;
            if (pStates != nullptr) pStates[c] = m_states[c];
            seen[c] = m_versions[c];
        }
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::array<uint8_t, kInputs> m_states{};
    std::array<uint64_t, kInputs> m_versions{};
};

// A watcher over a board: what it has seen starts at the board's state when it is made.
class BoardWatcher final : public IOWatcher {
public:
    BoardWatcher(InputBoard& board, std::vector<int> codes)
        : m_board(board), m_codes(std::move(codes)), m_seen(board.Versions()) {}

    bool WaitForChange(uint8_t* pChanged, uint8_t* pStates, int iCount, int iTimeoutMs) override {
        return m_board.WaitForChange(m_codes, m_seen, pChanged, pStates, iCount,
                                     std::chrono::milliseconds(std::max(iTimeoutMs, 0)));
    }
    bool Watches(int iCode) override {
        return std::find(m_codes.begin(), m_codes.end(), iCode) != m_codes.end();
    }
    void Release() override { delete this; }

private:
    ~BoardWatcher() override = default;

    InputBoard& m_board;
    const std::vector<int> m_codes;
    std::array<uint64_t, InputBoard::kInputs> m_seen;
};

template <class Recorder>
class IOControllerOperations : public Recorder {
public:
    template <class... RecorderArgs>
    explicit IOControllerOperations(InputBoard& board, RecorderArgs&&... args)
        : Recorder(std::forward<RecorderArgs>(args)...), m_board(board) {}

    bool ReadInput(int iCode) override { return this->Answer(__func__, m_board.Get(iCode), iCode); }
    void SetOutput(int iCode, bool bOn) override { this->Record(__func__, iCode, bOn); }
    int GetFirmwareVersion() override { return this->Answer(__func__, 1); }
    void Suspend() override { this->Record(__func__); }
    void Resume() override { this->Record(__func__); }
    IOWatcher* CreateWatcher(const int32_t* piCodes, int iCount) override {
        std::vector<int> codes;
        std::string text;
        for (int i = 0; piCodes != nullptr && i < iCount; ++i) {
            text += (i ? " " : "") + std::to_string(piCodes[i]);
            if (piCodes[i] >= 0 && piCodes[i] < InputBoard::kInputs) codes.push_back(piCodes[i]);
        }
        this->Record(__func__, text, iCount);
        return new BoardWatcher(m_board, std::move(codes));
    }
    void ReadAllInputs(uint8_t* pStates, int iCount) override {
        this->Record(__func__, iCount);
        m_board.ReadAll(pStates, iCount);
    }

private:
    InputBoard& m_board;
};

// "2, 16" -> {2, 16}; items that are no number are skipped.
inline std::vector<int> ParseInputCodes(const std::string& text) {
    std::vector<int> codes;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        char* rest = nullptr;
        const long code = std::strtol(item.c_str(), &rest, 10);
        if (rest != item.c_str()) codes.push_back(static_cast<int>(code));
        start = end + 1;
    }
    return codes;
}

}  // namespace sim
