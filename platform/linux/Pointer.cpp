#include "platform/Pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace platform {

int32_t AbsoluteToPixel(int32_t n, int32_t size) {
    if (size <= 0) return 0;
    // The smallest p with p * 65535 / size >= n: ceil(n * size / 65535).
    int64_t p = (static_cast<int64_t>(std::max(n, 0)) * size + kAbsoluteMax - 1) / kAbsoluteMax;
    return static_cast<int32_t>(std::min<int64_t>(p, size - 1));
}

namespace {

constexpr ScreenSize kDefaultHeadlessScreen{1920, 1080};

ScreenSize HeadlessScreenSetting() {
    const char* text = std::getenv("ORRELIN_HEADLESS_SCREEN");
    if (text == nullptr) return kDefaultHeadlessScreen;
    int width = 0, height = 0;
    char end = 0;
    if (std::sscanf(text, "%dx%d%c", &width, &height, &end) != 2 || width <= 0 || height <= 0 ||
        width > kAbsoluteMax || height > kAbsoluteMax)
        return kDefaultHeadlessScreen;
    return {width, height};
}

// Appends "MoveAbsolute(nx, ny)" to the file ORRELIN_POINTER_JOURNAL names, read at every move
// so that a test may set it late; one write per line, so concurrent movers never mix lines.
void JournalMove(int32_t nx, int32_t ny) {
    const char* path = std::getenv("ORRELIN_POINTER_JOURNAL");
    if (path == nullptr || *path == '\0') return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string line = "MoveAbsolute(" + std::to_string(nx) + ", " + std::to_string(ny) + ")\n";
    ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::close(fd);
}

// Keeps only its position: a machine without a display still runs every pointer path.
class HeadlessPointer final : public Pointer {
public:
    explicit HeadlessPointer(ScreenSize screen)
        : m_screen(screen), m_position{screen.width / 2, screen.height / 2} {}

    ScreenSize PrimaryScreenSize() override { return m_screen; }
    PointerPosition Position() override {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_position;
    }
    bool MoveAbsolute(int32_t nx, int32_t ny) override {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_position = {AbsoluteToPixel(nx, m_screen.width),
                          AbsoluteToPixel(ny, m_screen.height)};
        }
        JournalMove(nx, ny);
        return true;
    }

private:
    const ScreenSize m_screen;
    std::mutex m_lock;
    PointerPosition m_position;
};

// The X server's pointer: moves are XTest motion events, so every client sees them as real
// pointer motion. One connection, used under one lock by every thread that moves the pointer.
class X11Pointer final : public Pointer {
public:
    // Null when the server cannot be reached or lacks XTest.
    static std::unique_ptr<X11Pointer> Open() {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) return nullptr;
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
            XCloseDisplay(display);
            return nullptr;
        }
        return std::unique_ptr<X11Pointer>(new X11Pointer(display));
    }

    ~X11Pointer() override { XCloseDisplay(m_display); }

    ScreenSize PrimaryScreenSize() override {
        std::lock_guard<std::mutex> guard(m_lock);
        RefreshMonitorIfChanged();
        return {m_monitor.width, m_monitor.height};
    }

    PointerPosition Position() override {
        std::lock_guard<std::mutex> guard(m_lock);
        RefreshMonitorIfChanged();
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned int mask = 0;
        XQueryPointer(m_display, m_root, &root, &child, &rootX, &rootY, &winX, &winY, &mask);
        return {rootX - m_monitor.x, rootY - m_monitor.y};
    }

    bool MoveAbsolute(int32_t nx, int32_t ny) override {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            RefreshMonitorIfChanged();
            int x = m_monitor.x + AbsoluteToPixel(nx, m_monitor.width);
            int y = m_monitor.y + AbsoluteToPixel(ny, m_monitor.height);
            if (!XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, CurrentTime))
                return false;
            XFlush(m_display);
        }
        JournalMove(nx, ny);
        return true;
    }

private:
    struct Monitor {
        int x = 0, y = 0, width = 0, height = 0;
    };

    explicit X11Pointer(Display* display) : m_display(display), m_root(DefaultRootWindow(display)) {
        int error = 0;
        m_hasRandr = XRRQueryExtension(display, &m_randrEvent, &error);
        if (m_hasRandr)
            XRRSelectInput(
                display, m_root,
                RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        m_monitor = ReadPrimaryMonitor();
    }

    // The primary monitor (the first one when none is marked primary), or the whole screen
    // when the server has no RandR monitors.
    Monitor ReadPrimaryMonitor() {
        Monitor whole{0, 0, DisplayWidth(m_display, DefaultScreen(m_display)),
                      DisplayHeight(m_display, DefaultScreen(m_display))};
        if (!m_hasRandr) return whole;
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(m_display, m_root, True, &count);
        if (monitors == nullptr) return whole;
        Monitor chosen = whole;
        for (int i = count - 1; i >= 0; --i) {
            if (i == 0 || monitors[i].primary)
                chosen = {monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
            if (monitors[i].primary) break;
        }
        XRRFreeMonitors(monitors);
        return chosen;
    }

    // Reads the monitor again when the server reported a screen change since the last call;
    // never waits for the server when nothing changed.
    void RefreshMonitorIfChanged() {
        bool changed = false;
        while (XEventsQueued(m_display, QueuedAfterReading) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (m_hasRandr) XRRUpdateConfiguration(&event);
            changed = true;
        }
        if (changed) m_monitor = ReadPrimaryMonitor();
    }

    Display* const m_display;
    const Window m_root;
    std::mutex m_lock;
    bool m_hasRandr = false;
    int m_randrEvent = 0;
    Monitor m_monitor;
};

std::atomic<Pointer*> g_installed{nullptr};

}  // namespace

std::unique_ptr<Pointer> OpenX11Pointer() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return nullptr;
    return X11Pointer::Open();
}

std::unique_ptr<Pointer> OpenHeadlessPointer() {
    return std::make_unique<HeadlessPointer>(HeadlessScreenSetting());
}

Pointer& SystemPointer() {
    if (Pointer* installed = g_installed.load(std::memory_order_acquire)) return *installed;
    // Created once and kept for the life of the process: pointer paths run on library threads
    // that may still move it while the process ends.
    static Pointer* const system = [] {
        std::unique_ptr<Pointer> pointer = OpenX11Pointer();
        return (pointer ? std::move(pointer) : OpenHeadlessPointer()).release();
    }();
    return *system;
}

void InstallPointer(Pointer* pointer) {
    g_installed.store(pointer, std::memory_order_release);
}

}  // namespace platform
