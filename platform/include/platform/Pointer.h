// The system pointer and the primary screen, in the terms the pointer paths use: one absolute
// move input in the 0..65535 space that covers the primary screen, the pointer's position in
// pixels of that screen, and the screen's size.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

struct ScreenSize {
    int32_t width = 0;
    int32_t height = 0;
};

struct PointerPosition {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const PointerPosition&) const = default;
};

// The largest coordinate of the absolute input space.
constexpr int32_t kAbsoluteMax = 65535;

// The pixel an absolute coordinate lands on, for a screen side of `size` pixels: the pixel p
// whose p * 65535 / size (integer division) is n, so that a pointer path that computes its
// input that way reaches the pixel it meant. Coordinates beyond the space are clamped to the
// screen.
int32_t AbsoluteToPixel(int32_t n, int32_t size);

class Pointer {
public:
    virtual ~Pointer() = default;
    // The primary screen in pixels; 0 x 0 when it cannot be told.
    virtual ScreenSize PrimaryScreenSize() = 0;
    // The pointer's position in pixels of the primary screen.
    virtual PointerPosition Position() = 0;
    // One absolute move input to (nx, ny) of the 0..65535 space. False when it was not accepted.
    virtual bool MoveAbsolute(int32_t nx, int32_t ny) = 0;
};

// The pointer of this process, chosen at first use: the X server's (XTest moves, the primary
// monitor from XRandR) when DISPLAY names a server that can be reached, otherwise a headless
// pointer that only keeps its position. The headless screen is ORRELIN_HEADLESS_SCREEN
// ("WIDTHxHEIGHT", default 1920x1080). When ORRELIN_POINTER_JOURNAL names a file, every move
// of either pointer is appended to it as "MoveAbsolute(nx, ny)", one line per move.
Pointer& SystemPointer();

// The two pointers SystemPointer chooses from, for tests that need one by name: the X server's
// (null when DISPLAY names no reachable server with XTest), and the headless one.
std::unique_ptr<Pointer> OpenX11Pointer();
std::unique_ptr<Pointer> OpenHeadlessPointer();

// Puts `pointer` in place of the system pointer for this process (tests); nullptr restores it.
// The caller keeps ownership and must keep the object alive while it is installed.
void InstallPointer(Pointer* pointer);

// A pointer for tests: a fixed screen, every move recorded, the position settable.
class RecordingPointer final : public Pointer {
public:
    explicit RecordingPointer(ScreenSize screen = {1920, 1080}) : m_screen(screen) {}

    ScreenSize PrimaryScreenSize() override {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_screen;
    }
    PointerPosition Position() override {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_position;
    }
    bool MoveAbsolute(int32_t nx, int32_t ny) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_moves.push_back({nx, ny});
        m_position = {AbsoluteToPixel(nx, m_screen.width), AbsoluteToPixel(ny, m_screen.height)};
        return true;
    }

    void SetPosition(PointerPosition position) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_position = position;
    }
    // The absolute coordinates of every move so far, in order.
    std::vector<PointerPosition> Moves() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_moves;
    }

private:
    mutable std::mutex m_lock;
    ScreenSize m_screen;
    PointerPosition m_position;
    std::vector<PointerPosition> m_moves;
};

}  // namespace platform
