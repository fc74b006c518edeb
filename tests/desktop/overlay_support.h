// The real dravel on the test desktop: installed with a page into a private folder (its name holds
// a blank and a '#'), with its own APPDATA, TEMP and a `selection` program on PATH; its log read
// back record by record; commands for the test page left beside it as cmd-N.js.
#pragma once

// The test support (GoogleTest) comes before the X11 headers, whose macros (None) it uses as names.
// clang-format off
#include "desktop_test_support.h"
// clang-format on

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace overlay_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using desktop_test::json;

inline std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void write_file_atomically(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.string() + ".part";
    {
        std::ofstream file(temporary, std::ios::binary);
        file << text;
    }
    fs::rename(temporary, path);
}

// Waits until `condition` holds; false after `timeout`.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = desktop_test::patience) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A folder of the test with everything one dravel run needs.
class installation {
public:
    explicit installation(const std::string& page_folder = TEST_PAGE_DIR) {
        char pattern[] = "/tmp/overlay-test-XXXXXX";
        root = ::mkdtemp(pattern);
        install = root / "inst dir #1";
        appdata = root / "appdata";
        temp = root / "temp";
        bin = root / "bin";
        for (const auto& folder : {install, appdata / "KVX-Korvane", temp, bin}) {
            fs::create_directories(folder);
        }
        fs::copy_file(fs::path(ORRELIN_BIN_DIR) / "dravel", install / "dravel");
        for (const auto& entry : fs::directory_iterator(page_folder)) {
            fs::copy_file(entry.path(), install / entry.path().filename());
        }
        fs::copy_file(fs::path(ORRELIN_BIN_DIR) / "selection-standin", bin / "selection");
        selection_output = root / "selection-output.txt";
        environment["APPDATA"] = appdata.string();
        environment["TEMP"] = temp.string();
        environment["PATH"] = bin.string() + ":" + std::getenv("PATH");
        environment["SELECTION_STANDIN_OUTPUT"] = selection_output.string();
        environment["LANGUAGE"] = "";
        environment["LANG"] = "en_US.UTF-8";
        environment["LC_ALL"] = "";
        environment["LC_MESSAGES"] = "";
    }

    ~installation() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path log_path() const { return appdata / "KVX-Korvane" / "dravel" / "log.txt"; }

    fs::path root, install, appdata, temp, bin, selection_output;
    std::map<std::string, std::string> environment;
};

// The messages of the log, in order (the fourth line of each record, without its TAB).
inline std::vector<std::string> log_messages(const fs::path& path) {
    std::vector<std::string> messages;
    const std::string text = read_file(path);
    std::size_t at = 0;
    while ((at = text.find("):\n\n\t", at)) != std::string::npos) {
        at += 5;
        const std::size_t end = text.find('\n', at);
        messages.push_back(text.substr(at, end == std::string::npos ? end : end - at));
    }
    return messages;
}

// One run of dravel.
class dravel_process {
public:
    explicit dravel_process(installation& where, std::map<std::string, std::string> extra = {})
        : m_where(where) {
        std::map<std::string, std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const auto equals = text.find('=');
            if (equals != std::string::npos)
                variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        for (const auto& [name, value] : where.environment) variables[name] = value;
        for (const auto& [name, value] : extra) variables[name] = value;
        std::vector<std::string> entries;
        for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);

        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addchdir_np(&actions, where.root.c_str());
        const std::string program = (where.install / "dravel").string();
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            throw std::runtime_error("cannot start dravel");
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        m_reader = std::thread([this, fd = output[0]] {
            char chunk[4096];
            ssize_t got;
            while ((got = ::read(fd, chunk, sizeof(chunk))) > 0) {
                std::lock_guard lock(m_lock);
                m_output.append(chunk, static_cast<std::size_t>(got));
            }
            ::close(fd);
        });
    }

    ~dravel_process() {
        if (::testing::Test::HasFailure()) {
            for (const auto& message : log())
                std::fprintf(stderr, "dravel log: %s\n", message.c_str());
        }
        if (!m_exit_code) {
            ::kill(m_pid, SIGTERM);
            if (!wait_exit(10s)) {
                ::kill(m_pid, SIGKILL);
                wait_exit(10s);
            }
        }
        if (m_reader.joinable()) m_reader.join();
    }

    pid_t pid() const { return m_pid; }

    void signal(int number) { ::kill(m_pid, number); }

    std::optional<int> wait_exit(std::chrono::milliseconds timeout = desktop_test::patience) {
        if (m_exit_code) return m_exit_code;
        eventually(
            [&] {
                int status = 0;
                if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                    m_exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                }
                return m_exit_code.has_value();
            },
            timeout);
        if (m_exit_code && m_reader.joinable()) m_reader.join();
        return m_exit_code;
    }

    std::string output() {
        std::lock_guard lock(m_lock);
        return m_output;
    }

    std::vector<std::string> log() const { return log_messages(m_where.log_path()); }

    // Waits for a log message that contains `text` after the first `from` messages; its index.
    std::optional<std::size_t> wait_log(
        const std::string& text, std::size_t from = 0,
        std::chrono::milliseconds timeout = desktop_test::patience) {
        std::optional<std::size_t> found;
        eventually(
            [&] {
                const auto messages = log();
                for (std::size_t i = from; i < messages.size(); ++i) {
                    if (messages[i].find(text) != std::string::npos) {
                        found = i;
                        return true;
                    }
                }
                return false;
            },
            timeout);
        return found;
    }

    bool logged(const std::string& text) const {
        for (const auto& message : log()) {
            if (message.find(text) != std::string::npos) return true;
        }
        return false;
    }

    std::size_t log_size() const { return log().size(); }

    // Runs JavaScript in the test page (the page loads cmd-N.js files in order).
    void page(const std::string& script) {
        const std::string number = std::to_string(++m_commands);
        write_file_atomically(m_where.install / ("cmd-" + number + ".js"),
                              script + "\n;record('done " + number + "');\n");
    }

    // Posts one web message from the page and waits until the page went on past it.
    void post(const json& message) {
        const std::size_t before = log_size();
        page("post(" + message.dump() + ");");
        wait_log("done " + std::to_string(m_commands), before);
    }

    // Posts one web message; the log messages that follow it, the scripts it made the program
    // run in the page included (a second command fences them: the page runs the program's
    // scripts in order before it loads the next command). The page's "done" records are left out.
    std::vector<std::string> post_and_collect(const json& message) {
        const std::size_t before = log_size();
        page("post(" + message.dump() + ");");
        wait_log("done " + std::to_string(m_commands), before);
        page("");
        const auto fence = wait_log("done " + std::to_string(m_commands), before);
        const auto messages = log();
        std::vector<std::string> collected;
        const std::size_t end = fence ? *fence : messages.size();
        for (std::size_t i = before; i < end; ++i) {
            if (messages[i].rfind("done ", 0) != 0) collected.push_back(messages[i]);
        }
        return collected;
    }

    bool page_loaded() { return wait_log("page loaded").has_value(); }

private:
    installation& m_where;
    pid_t m_pid = -1;
    std::thread m_reader;
    std::mutex m_lock;
    std::string m_output;
    std::optional<int> m_exit_code;
    int m_commands = 0;
};

// A connection to the test desktop's X server for looking at windows and moving the pointer.
class desktop {
public:
    desktop() : m_display(XOpenDisplay(nullptr)) {
        if (m_display == nullptr) throw std::runtime_error("no X display");
    }
    ~desktop() { XCloseDisplay(m_display); }
    Display* display() const { return m_display; }
    Window root() const { return DefaultRootWindow(m_display); }

    std::vector<long> cardinals(Window window, const char* name) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        std::vector<long> values;
        if (XGetWindowProperty(m_display, window, XInternAtom(m_display, name, False), 0, 4096,
                               False, AnyPropertyType, &type, &format, &items, &after,
                               &data) == Success &&
            data != nullptr && format == 32) {
            values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + items);
        }
        if (data != nullptr) XFree(data);
        return values;
    }

    // The first desktop's work area: x, y, width, height.
    std::vector<long> work_area() {
        auto values = cardinals(root(), "_NET_WORKAREA");
        values.resize(4);
        return values;
    }

    // The client window titled `title` (managed by the window manager), or None.
    Window client(const std::string& title) {
        for (long id : cardinals(root(), "_NET_CLIENT_LIST")) {
            char* name = nullptr;
            std::string text;
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_display, id, XInternAtom(m_display, "_NET_WM_NAME", False), 0,
                                   1024, False, XInternAtom(m_display, "UTF8_STRING", False), &type,
                                   &format, &items, &after, &data) == Success &&
                data != nullptr) {
                text.assign(reinterpret_cast<char*>(data), items);
            }
            if (data != nullptr) XFree(data);
            if (text.empty() && XFetchName(m_display, id, &name) && name != nullptr) {
                text = name;
                XFree(name);
            }
            if (text == title) return static_cast<Window>(id);
        }
        return None;
    }

    bool iconic(Window window) {
        const auto state = cardinals(window, "WM_STATE");
        return !state.empty() && state[0] == IconicState;
    }

    void iconify(Window window) {
        XIconifyWindow(m_display, window, DefaultScreen(m_display));
        XSync(m_display, False);
    }

    // Asks the window manager to activate (and so de-iconify) the window.
    void activate(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        XSendEvent(m_display, root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XSync(m_display, False);
    }

    void move_pointer(int x, int y) {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XSync(m_display, False);
    }

    void click(int x, int y) {
        move_pointer(x, y);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

}  // namespace overlay_test
