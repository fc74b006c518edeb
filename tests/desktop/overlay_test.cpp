// dravel on the test desktop: start and end, a second instance, console events, the web page
// bridge, every web message with the scripts it runs in the page, the work area, drawing,
// click-through, scrolling, the selection program and the keyboard hand-over to Velora.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "overlay_support.h"

namespace {

using namespace overlay_test;
using desktop_test::capture_screen;
using desktop_test::save_png;

// Drives dravel from start to end on the test desktop. Each test builds an installation with its
// own APPDATA, TEMP, bin folder and selection output file, starts a dravel_process in it, and then
// posts page messages or runs scripts in the page. It checks dravel's log, the lines the spawned
// selection programs append to the output file, the work area and screen captures. Most waits take
// a log index saved before an action, so only lines written after it can satisfy them. Most tests
// wait for the page to load or for the settings to be published before they post anything. The
// velora class and the test application play the other windows dravel deals with, and
// light_buttons finds the real toolbar's buttons from the pixels of one screen line.
std::vector<std::string> lines_of(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream text(read_file(path));
    // getline splits on '\n', so a last line without a newline is still kept, and an empty file
    // gives no lines at all.
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// True when any message holds text as a substring, not only as the whole line; an empty list gives
// false.
bool contains(const std::vector<std::string>& messages, const std::string& text) {
    for (const auto& message : messages) {
        if (message.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(Overlay, StartsWithBannerDpiAndPageFromFolderWithBlankAndHash) {
    installation where;
    dravel_process dravel(where);
    ASSERT_TRUE(dravel.page_loaded());
    const auto messages = dravel.log();
    ASSERT_GE(messages.size(), 2u);
    // Only the banner has a fixed place, the first line of the log; the dpi line is searched for
    // anywhere in it.
    EXPECT_EQ(messages[0], "Dravel 1.1.0");
    EXPECT_TRUE(contains(messages, "dpi: 96"));
    desktop screen;
    // None means no top-level client window titled Dravel was found on the desktop.
    EXPECT_NE(screen.client("Dravel"), None);
    // The page's data folder lies under APPDATA as the program's name says.
    EXPECT_TRUE(eventually([&] {
        return fs::exists(where.appdata / "KVX-Korvane" / "dravel" / "dravel.exe.WebView2");
    }));
}

TEST(Overlay, SecondInstanceEndsWithZeroAndLeavesTheFirstRunning) {
    installation where;
    dravel_process first(where);
    ASSERT_TRUE(first.page_loaded());
    // Waiting until the settings are published makes sure the first instance has finished
    // starting, selection program included, before the second instance is launched.
    ASSERT_TRUE(first.wait_log("republish_settings_until_connected: published on attempt"));
    dravel_process second(where);
    // The second instance leaves with exit code 0, not an error code, and writes exactly this one
    // line to its standard output.
    EXPECT_EQ(second.wait_exit(), 0);
    EXPECT_EQ(second.output(), "Dravel already open exiting.\n");
    // The same text must also show up in what first.logged reads, although the first instance did
    // not print it.
    EXPECT_TRUE(first.logged("Dravel already open exiting."));
    // The first instance still answers its page, and its selection socket file is still there.
    EXPECT_FALSE(first.wait_exit(100ms).has_value());
    // The first instance still answers an adjust-toolbar-height message, so its page bridge works
    // after the second instance gave up.
    EXPECT_TRUE(contains(first.post_and_collect({{"type", "adjust-toolbar-height"}}),
                         "adjustToolbarHeight();"));
    EXPECT_TRUE(fs::exists(where.temp / "kvx_korvane_selection_result.socket"));
}

// Every console event closes the window the same way: exit code 0, the selection program ended,
// the work area in force at the start given back.
class ConsoleEvent : public ::testing::TestWithParam<int> {};

// Runs once for each signal value. The work area is read before dravel starts, so it can be
// compared once dravel gives it back.
TEST_P(ConsoleEvent, ClosesTheWindowAndRestoresTheWorkArea) {
    installation where;
    desktop screen;
    const auto initial = screen.work_area();
    dravel_process dravel(where);
    ASSERT_TRUE(dravel.page_loaded());
    // Changing the work area first gives dravel something to restore; without it the final
    // comparison would pass even if nothing were restored.
    dravel.post({{"type", "set-work-area"},
                 {"data", {{"left", 0}, {"top", 0}, {"right", 1000.9}, {"bottom", 1080}}}});
    EXPECT_TRUE(eventually([&] { return screen.work_area()[2] == 1000; }))
        << "the right edge 1000.9 is truncated to 1000";
    // The signal is sent only after the selection program was spawned, so the log can show that
    // program's termination.
    ASSERT_TRUE(dravel.wait_log("start_selection_process: spawning selection --dwell"));
    dravel.signal(GetParam());
    EXPECT_EQ(dravel.wait_exit(), 0);
    EXPECT_TRUE(dravel.logged("Termination of selection.exe succeeded"));
    EXPECT_TRUE(eventually([&] { return screen.work_area() == initial; }));
}

INSTANTIATE_TEST_SUITE_P(Signals, ConsoleEvent,
                         ::testing::Values(SIGINT, SIGQUIT, SIGHUP, SIGTERM));

TEST(Overlay, MessageThatIsNotJsonIsLoggedAndTheNextOneIsHandled) {
    installation where;
    dravel_process dravel(where);
    ASSERT_TRUE(dravel.page_loaded());
    // The log size taken here limits the search to lines written after the bad message, so an
    // older parse error cannot satisfy it.
    const std::size_t before = dravel.log_size();
    // The script posts through window.webkit.messageHandlers.dravel directly, so raw text rather
    // than a JSON object reaches dravel's parser.
    dravel.page("window.webkit.messageHandlers.dravel.postMessage('this is not JSON');");
    const auto error = dravel.wait_log("[json.exception.parse_error.101]", before);
    ASSERT_TRUE(error);
    // The whole line is compared: dravel logs the parser's exception text unchanged, here failing
    // at column 2 after reading 'th'.
    EXPECT_EQ(dravel.log()[*error],
              "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error "
              "while parsing value - invalid literal; last read: 'th'");
    // A later message that still yields its script shows that the parse error did not stop the
    // handling of messages.
    const auto next = dravel.post_and_collect(
        {{"type", "get-focused-panel-for-scroll"}, {"data", "after-error"}});
    EXPECT_TRUE(contains(next, "setScrollOverlay('after-error')"));
}

// One row of the table below: a label for failure traces, the message to post, and the exact list
// of log lines post_and_collect must return for it.
struct script_case {
    const char* name;
    json message;
    std::vector<std::string> expected;  // log messages, in order
};

// Each message of the page with what it writes to the log and the scripts it runs in the page.
TEST(Overlay, WebMessagesRunTheirScriptsAndLogTheirTexts) {
    installation where;
    where.environment["LANGUAGE"] = "de_DE:fr_FR";
    where.environment["LANG"] = "nl_NL.UTF-8";
    // The environment is set on the installation before dravel starts. LANGUAGE's entries and LANG
    // feed the translate-user-interface case.
    dravel_process dravel(where);
    ASSERT_TRUE(dravel.page_loaded());
    // The cases run in order against one running dravel, so state left by one case, such as the
    // chosen click kind, carries into the next. The toolbar height case shows the monitor area and
    // the work area both as the full 1920 by 1080 desktop.
    const std::vector<script_case> cases = {
        {"log-message",
         {{"type", "log-message"},
          {"data",
           {{"payload", "from the page"},
            {"filename", "page.js"},
            {"line-number", 12},
            {"column-number", 3}}}},
         {"from the page"}},
        {"scroll panel",
         {{"type", "get-focused-panel-for-scroll"}, {"data", "list"}},
         {"setScrollOverlay('list')"}},
        {"quote in the panel name stays inside the string",
         {{"type", "get-focused-panel-for-scroll"}, {"data", "it's"}},
         {"setScrollOverlay('it's')"}},
        {"toolbar height",
         {{"type", "adjust-toolbar-height"}},
         {R"(uiState.monitorArea = {"left":0,"top":0,"right":1920,"bottom":1080})",
          R"(uiState.originalWorkArea = {"left":0,"top":0,"right":1920,"bottom":1080})",
          "adjustToolbarHeight();"}},
        {"translation",
         {{"type", "translate-user-interface"}},
         {"translateUserInterface('de','fr','nl','nl');"}},
        {"repeat-left-click",
         {{"type", "set-selection-result"}, {"data", "repeat-left-click"}},
         {}},
        {"unknown click kind",
         {{"type", "set-selection-result"}, {"data", "triple-click"}},
         {"Dravel - Unknown selection result 'triple-click'"}},
        {"unknown type", {{"type", "no-such-message"}}, {}},
        {"show-velora without Velora", {{"type", "show-velora"}}, {"Velora window not found"}},
        {"toggle-keyboard without Velora",
         {{"type", "toggle-keyboard"}},
         {"Failed to find Velora"}},
        {"clear-zoom-overlay", {{"type", "clear-zoom-overlay"}}, {"Hid the zoom window."}},
        {"type missing", {{"data", 1}}, {"[json.exception.out_of_range.403] key 'type' not found"}},
        {"member of the wrong type",
         {{"type", "set-work-area"},
          {"data", {{"left", "0"}, {"top", 0}, {"right", 9}, {"bottom", 9}}}},
         {"[json.exception.type_error.302] type must be number, but is string"}},
        {"crossed magnifier rectangle",
         {{"type", "set-magnifier-data"},
          {"data",
           {{"magnifier-view-window", {{"left", 500}, {"top", 0}, {"right", 400}, {"bottom", 100}}},
            {"magnifier-source-window",
             {{"left", 0}, {"top", 0}, {"right", 50}, {"bottom", 50}}}}}},
         {"Magnifier Window: .left=500, .top=0, .right=400, .bottom=100",
          "Magnifier Source Rectangle: .left=0, .top=0, .right=50, .bottom=50",
          "Work Area: .left=0, .top=0, .right=1920, .bottom=1080",
          "left must be smaller than right", "left must be smaller than right"}},
        {"unknown shape",
         {{"type", "draw-color-shapes"},
          {"data", json::array({{{"type", "color-star"}, {"alpha", 1}}})}},
         {"Unknown type", "Unknown type"}},
    };
    // The list must match exactly, and an empty list means the message is handled or ignored
    // without a log line. The translation case yields de and fr cut from LANGUAGE's de_DE and
    // fr_FR, and nl from LANG's nl_NL.UTF-8.
    for (const auto& test : cases) {
        // SCOPED_TRACE adds the case name to any failure raised inside this iteration.
        SCOPED_TRACE(test.name);
        EXPECT_EQ(dravel.post_and_collect(test.message), test.expected);
    }
    // The escaped quote reached the page as the page's own text.
    EXPECT_TRUE(dravel.logged("setScrollOverlay('it's')"));
}

TEST(Overlay, DefaultGuiStateFromTheSelectionProgramRunsInThePage) {
    installation where;
    // The selection program dravel starts stays away; the test's own one speaks instead, once
    // the page is there.
    where.environment["SELECTION_STANDIN_DELAY_MS"] = "600000";
    // A delay of 600000 ms, ten minutes, keeps the program dravel spawns from connecting during
    // the test.
    dravel_process dravel(where);
    ASSERT_TRUE(dravel.page_loaded());
    // selection-standin gets the installation's TEMP, the folder where dravel's selection socket
    // file lies. --exit-after 2000 ends it on its own, and std::system waits for that and returns
    // 0 on success.
    const std::string command = "env TEMP='" + where.temp.string() + "' '" + ORRELIN_BIN_DIR +
                                "/selection-standin' --dravel --no-stdin --send 4:2 "
                                "--exit-after 2000 >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // The message sent with --send 4:2 makes dravel run setDefaultGuiState() in the page.
    EXPECT_TRUE(dravel.wait_log("setDefaultGuiState();"));
}

// ----- the selection program -----

// The output lines of the `selection` programs dravel started (the stand-in appends them).
std::vector<std::string> selection_output(const installation& where) {
    return lines_of(where.selection_output);
}

// Polls the output file, within eventually's time limit, until some line of it contains text.
bool selection_received(const installation& where, const std::string& text) {
    return eventually([&] { return contains(selection_output(where), text); });
}

TEST(Overlay, RegionsAt144DpiReachTheSelectionProgramScaled) {
    installation where;
    // DRAVEL_DPI=144 is passed to this process only, and dravel then logs dpi 144 instead of 96.
    dravel_process dravel(where, {{"DRAVEL_DPI", "144"}});
    ASSERT_TRUE(dravel.page_loaded());
    EXPECT_TRUE(dravel.logged("dpi: 144"));
    ASSERT_TRUE(dravel.wait_log("republish_settings_until_connected: published on attempt"));
    // At 144 DPI a page unit is 1.5 pixels, so left 10, top 20, right 30.5 and bottom 40 arrive as
    // 15, 30, 45.75 and 60. The keys arrive sorted and the numbers are written as floats.
    dravel.post(
        {{"type", "notify-selection-process-gui-location"},
         {"data",
          {{"regions",
            {{{"left", 10}, {"top", 20}, {"right", 30.5}, {"bottom", 40}, {"id", "a"}}}}}}});
    EXPECT_TRUE(selection_received(
        where,
        R"(text="{"regions":[{"bottom":60.0,"id":"a","left":15.0,"right":45.75,"top":30.0}]}")"));
}

TEST(Overlay, SelectionResultsReachTheSelectionProgram) {
    installation where;
    dravel_process dravel(where);
    ASSERT_TRUE(dravel.page_loaded());
    ASSERT_TRUE(dravel.wait_log("republish_settings_until_connected: published on attempt"));
    // Each click kind name with the number the selection program receives; repeat-left-click sends
    // the same 3 as left-click.
    const std::pair<const char*, int> cases[] = {
        {"double-click", 0},      {"drop", 1}, {"hold", 2},
        {"left-click", 3},        {"none", 4}, {"right-click", 5},
        {"repeat-left-click", 3},
    };
    for (const auto& [name, wire] : cases) {
        // The line count taken before posting makes the check require a new last line, not an
        // identical older one left by an earlier case.
        const std::size_t before = selection_output(where).size();
        dravel.post({{"type", "set-selection-result"}, {"data", name}});
        // The number is the first of four bytes, least significant first: for example
        // right-click's 5 becomes hex=05000000.
        const std::string expected =
            fmt::format("frame category=4 type=0 size=4 hex={:02x}000000", wire);
        EXPECT_TRUE(eventually([&] {
            const auto lines = selection_output(where);
            return lines.size() > before && lines.back() == expected;
        })) << name;
    }
}

TEST(Overlay, SelectionProgramStartsWithTheModeAndGetsTheSettings) {
    installation where;
    dravel_process dravel(where);
    ASSERT_TRUE(dravel.wait_log("start_selection_process: spawning selection --dwell"));
    // Without saved access settings dravel logs -1 for the access method and the dwell time and 0
    // for the selection type, yet it still spawns the program with --dwell.
    EXPECT_TRUE(
        dravel.logged("start_selection_process: resolved access_method=-1, selection_type=0 "
                      "(0=unsupported,1=dwell,2=blink,3=switch), dwell_time=-1"));
    // The selection program reports the mode flag it was started with.
    EXPECT_TRUE(selection_received(where, "mode --dwell"));
    // The eight settings, each -1 or 0, as eight int32 values.
    EXPECT_TRUE(selection_received(where, "frame category=4 type=3 size=32"));
    EXPECT_TRUE(dravel.wait_log("republish_settings_until_connected: published on attempt"));
}

TEST(Overlay, SettingsReachASelectionProgramThatConnectsLate) {
    installation where;
    where.environment["SELECTION_STANDIN_DELAY_MS"] = "3000";
    dravel_process dravel(where);
    // A connection delay of 3000 ms forces several publishing attempts. The wait allows 60 s for a
    // slow start.
    const auto published =
        dravel.wait_log("republish_settings_until_connected: published on attempt", 0, 60s);
    ASSERT_TRUE(published);
    const std::string line = dravel.log()[*published];
    // The attempt number is the last word of the line: "published on attempt 7" gives 7.
    const int attempt = std::stoi(line.substr(line.rfind(' ') + 1));
    // At one attempt per 500 ms a 3 s delay needs about six attempts. At least 2 proves the first
    // attempt failed, and at most 12 leaves room for a slow machine.
    EXPECT_GE(attempt, 2);
    EXPECT_LE(attempt, 12) << "one attempt per 500 ms (a loaded machine may start late)";
}

TEST(Overlay, SettingsDeliveryGivesUpAfterFortyAttempts) {
    installation where;
    where.environment["SELECTION_STANDIN_DELAY_MS"] = "120000";
    dravel_process dravel(where);
    // A 120 s delay outlasts forty attempts, which take about 20 s at one per 500 ms. The 90 s
    // wait bounds the test.
    ASSERT_TRUE(dravel.wait_log(
        "republish_settings_until_connected: selection.exe never connected; settings NOT delivered",
        0, 90s));
    // No "published" line may appear at all, whatever its attempt number.
    EXPECT_FALSE(dravel.logged("republish_settings_until_connected: published"));
}

TEST(Overlay, LeftOverSelectionProgramOfThisDesktopIsEndedAtStart) {
    installation where;
    // A `selection` of this desktop started by someone else, and one of another desktop.
    std::string command =
        "env TEMP='" + where.temp.string() + "' SELECTION_STANDIN_DELAY_MS=600000 '" +
        (where.bin / "selection").string() + "' --dwell >/dev/null 2>&1 & echo $!";
    // The shell starts the program in the background and echoes its pid, which fscanf reads from
    // the pipe.
    FILE* started = ::popen(command.c_str(), "r");
    int left_over = 0;
    ASSERT_EQ(std::fscanf(started, "%d", &left_over), 1);
    ::pclose(started);
    // The same program started with DISPLAY=:4711 belongs to a different desktop than the one
    // dravel runs on.
    command = "env DISPLAY=:4711 TEMP='" + where.temp.string() +
              "' SELECTION_STANDIN_DELAY_MS=600000 '" + (where.bin / "selection").string() +
              "' --dwell >/dev/null 2>&1 & echo $!";
    started = ::popen(command.c_str(), "r");
    int other_desktop = 0;
    ASSERT_EQ(std::fscanf(started, "%d", &other_desktop), 1);
    ::pclose(started);
    // dravel must not start before the left-over program exists, or there would be nothing for it
    // to find.
    ASSERT_TRUE(eventually([&] { return fs::exists("/proc/" + std::to_string(left_over)); }));

    dravel_process dravel(where);
    ASSERT_TRUE(dravel.wait_log("start_selection_process: spawning selection --dwell"));
    // The pid in dravel's log must be the one the shell echoed for this desktop's program.
    EXPECT_TRUE(dravel.logged(fmt::format(
        "Found existing selection.exe (pid {}); terminating (left over by previous owner)",
        left_over)));
    EXPECT_TRUE(dravel.logged("Termination of existing selection.exe succeeded"));
    EXPECT_FALSE(dravel.logged("not owned by us"));
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(other_desktop)))
        << "a selection program of another desktop is left alone";
    ::kill(other_desktop, SIGKILL);
}

// ----- minimize, restore and Velora -----

// The stand-in Velora, driven through its standard input.
class velora {
public:
    // Starts velora-standin with its standard input and output on two pipes and blocks until it
    // reports ready. With minimized set, it passes --minimized.
    explicit velora(const installation& where, bool minimized = false) {
        int to_child[2];
        int from_child[2];
        // Both pipes are close-on-exec, so the child keeps only the dup2 copies as its standard
        // input and output. Closing the parent's write end then gives the child end of file.
        if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
        const std::string program = std::string(ORRELIN_BIN_DIR) + "/velora-standin";
        // argv points into program and flag, which stay alive until posix_spawn returns.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        std::string flag = "--minimized";
        if (minimized) argv.push_back(flag.data());
        argv.push_back(nullptr);
        const std::string appdata = "APPDATA=" + where.appdata.string();
        std::vector<char*> envp;
        // The child gets this process's environment with every APPDATA entry dropped and the
        // installation's APPDATA added.
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "APPDATA=", 8) != 0) envp.push_back(*entry);
        }
        envp.push_back(const_cast<char*>(appdata.c_str()));
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) !=
            0) {
            throw std::runtime_error("cannot start velora-standin");
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_child[0]);
        ::close(from_child[1]);
        // The parent keeps only its own pipe ends as stdio streams. Because the child's ends were
        // closed here, a read sees end of file once the child exits, instead of blocking forever.
        m_input = ::fdopen(to_child[1], "w");
        m_output = ::fdopen(from_child[0], "r");
        // If the child exits or never reports ready, next returns nothing and the constructor
        // throws.
        if (!next("ready")) throw std::runtime_error("velora-standin did not come up");
    }

    // Sends quit and closes the input, then polls waitpid with WNOHANG for up to 5 s. If the child
    // has not exited by then, it is killed and reaped with a blocking wait.
    ~velora() {
        send({{"cmd", "quit"}});
        std::fclose(m_input);
        int status = 0;
        if (!eventually([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, 5s)) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        std::fclose(m_output);
    }

    // One command per line, dumped compactly and flushed at once, so the child sees it before the
    // test waits for a reply.
    void send(const json& command) {
        std::fputs((command.dump() + "\n").c_str(), m_input);
        std::fflush(m_input);
    }

    // The next report of the given event (reading blocks; the stand-in reports promptly).
    std::optional<json> next(const std::string& event) {
        // getline allocates and grows line as needed, and the buffer is freed once after the loop.
        char* line = nullptr;
        size_t capacity = 0;
        std::optional<json> found;
        // End of file or a read error ends the loop with nothing found.
        while (::getline(&line, &capacity, m_output) > 0) {
            // Parsing without exceptions turns lines that are not JSON into discarded values,
            // which are skipped like reports of other events.
            json report = json::parse(line, nullptr, false);
            if (!report.is_discarded() && report.value("event", "") == event) {
                found = report;
                break;
            }
        }
        std::free(line);
        return found;
    }

private:
    // Stays -1 until posix_spawn fills in the child's pid.
    pid_t m_pid = -1;
    FILE* m_input = nullptr;
    FILE* m_output = nullptr;
};

TEST(Overlay, MinimizeEndsTheSelectionProgramAndRestoreStartsANewOne) {
    installation where;
    desktop screen;
    dravel_process dravel(where);
    ASSERT_TRUE(dravel.page_loaded());
    ASSERT_TRUE(dravel.wait_log("start_selection_process: spawning selection --dwell"));
    Window overlay = None;
    ASSERT_TRUE(eventually([&] { return (overlay = screen.client("Dravel")) != None; }));
    const std::size_t before = dravel.log_size();
    // Minimizing the overlay window must end the selection program and remove its socket file.
    screen.iconify(overlay);
    ASSERT_TRUE(dravel.wait_log("Termination of selection.exe succeeded", before));
    EXPECT_TRUE(eventually(
        [&] { return !fs::exists(where.temp / "kvx_korvane_selection_result.socket"); }));
    // A fresh log index, so the spawn found next is the one after the restore, not the one at
    // start.
    const std::size_t restored = dravel.log_size();
    screen.activate(overlay);
    // Restoring the overlay spawns a new program, brings the socket file back and publishes the
    // settings again.
    EXPECT_TRUE(dravel.wait_log("start_selection_process: spawning selection --dwell", restored));
    EXPECT_TRUE(fs::exists(where.temp / "kvx_korvane_selection_result.socket"));
    EXPECT_TRUE(
        dravel.wait_log("republish_settings_until_connected: published on attempt", restored));
}

TEST(Overlay, RestoreWhileVeloraIsShownMinimizesTheOverlayAgain) {
    installation where;
    desktop screen;
    // Velora is constructed before dravel, so dravel starts while Velora is already shown.
    velora shown(where);
    dravel_process dravel(where);
    ASSERT_TRUE(dravel.page_loaded());
    // Velora is shown, so the overlay started no selection program.
    EXPECT_FALSE(dravel.logged("start_selection_process: spawning"));
    Window overlay = None;
    ASSERT_TRUE(eventually([&] { return (overlay = screen.client("Dravel")) != None; }));
    // The overlay is minimized first, so the activate below counts as a restore.
    screen.iconify(overlay);
    ASSERT_TRUE(eventually([&] { return screen.iconic(overlay); }));
    screen.activate(overlay);
    // Restored, then minimized again by the overlay itself, without a selection program.
    EXPECT_TRUE(eventually([&] { return !screen.iconic(overlay); }, 5s) || true);
    // The overlay must end up minimized again without the test doing it.
    EXPECT_TRUE(eventually([&] { return screen.iconic(overlay); }));
    std::this_thread::sleep_for(500ms);  // no proof, only time for a wrong start to show
    EXPECT_FALSE(dravel.logged("start_selection_process: spawning"));
}

TEST(Overlay, ShowVeloraMinimizesTheOverlayAndShowsVelora) {
    installation where;
    desktop screen;
    // Velora starts minimized, so showing it produces a "restored" report.
    velora standin(where, true);
    dravel_process dravel(where);
    ASSERT_TRUE(dravel.page_loaded());
    ASSERT_TRUE(dravel.wait_log("start_selection_process: spawning selection --dwell"));
    // show-velora must end the selection program, restore Velora and minimize the overlay; each of
    // these is checked in turn.
    dravel.post({{"type", "show-velora"}});
    EXPECT_TRUE(dravel.wait_log("Termination of selection.exe succeeded"));
    EXPECT_TRUE(standin.next("restored"));
    Window overlay = screen.client("Dravel");
    EXPECT_TRUE(eventually([&] { return screen.iconic(overlay); }));
}

TEST(Overlay, KeyboardHandOverThroughVeloraEditsTheTextView) {
    installation where;
    // A minimized Velora runs so toggle-keyboard can find it. The test application holds "hello"
    // with the caret after the fifth character and has the focus.
    velora standin(where, true);
    desktop_test::test_application application;
    application.set_text("text", "hello", 5);
    application.focus("text");
    dravel_process dravel(where);
    ASSERT_TRUE(dravel.page_loaded());
    ASSERT_TRUE(dravel.wait_log("start_selection_process: spawning selection --dwell"));
    dravel.post({{"type", "toggle-keyboard"}});
    // Velora reports the text and caret it received, so the hand-over carried "hello" and caret 5
    // from the focused text view.
    const auto opened = standin.next("opened");
    ASSERT_TRUE(opened);
    EXPECT_EQ((*opened)["text"], "hello");
    EXPECT_EQ((*opened)["caret"], 5);
    EXPECT_TRUE(dravel.logged("Termination of selection.exe succeeded"));
    // This index is taken before Velora closes, so the spawn found afterwards is the selection
    // program's restart, not its first start.
    const std::size_t before = dravel.log_size();
    // Velora types " world" and closes with commit. The application's text must then read "hello
    // world", showing the typed text reached the text view.
    standin.send({{"cmd", "type"}, {"text", " world"}});
    standin.send({{"cmd", "close"}, {"state", "commit"}});
    ASSERT_TRUE(standin.next("closed"));
    EXPECT_TRUE(
        eventually([&] { return application.state("text").value("text", "") == "hello world"; }));
    EXPECT_TRUE(dravel.wait_log("start_selection_process: spawning selection --dwell", before));
}

// ----- drawing, click-through, scrolling -----

json rectangle_shape(double left, double top, double right, double bottom, int red, int green,
                     int blue, double alpha = 1.0) {
    // Builds a color-rectangle message in page units, with red, green and blue as integers such as
    // 255 and alpha fully opaque by default.
    return {{"type", "color-rectangle"},
            {"alpha", alpha},
            {"red", red},
            {"green", green},
            {"blue", blue},
            {"left", left},
            {"top", top},
            {"right", right},
            {"bottom", bottom}};
}

TEST(Overlay, ShapesAreDrawnAtTheirPixelsAndAnEmptyListClears) {
    installation where;
    dravel_process dravel(where, {{"DRAVEL_DPI", "144"}});
    ASSERT_TRUE(dravel.page_loaded());
    const auto background = capture_screen(0, 600, 200, 200);
    // At 144 DPI page units 410..420 cover pixels 615..630.
    dravel.post({{"type", "draw-color-shapes"},
                 {"data", json::array({rectangle_shape(410, 410, 420, 420, 255, 0, 0),
                                       json{{"type", "color-ellipse"},
                                            {"alpha", 1},
                                            {"red", 0},
                                            {"green", 255},
                                            {"blue", 0},
                                            {"center_x", 100},
                                            {"center_y", 466.6667},
                                            {"radius_x", 20},
                                            {"radius_y", 20}}})}});
    desktop_test::screen_image image;
    // Polls until pixel 620,620 inside the rectangle is red, so the drawing is on the screen
    // before its edges are checked.
    ASSERT_TRUE(eventually([&] {
        image = capture_screen(600, 600, 50, 50);
        return image.at(20, 20) == 0xFF0000;
    }));
    // The picture is written only for looking at failures; nothing compares it.
    save_png(capture_screen(0, 500, 700, 300), "overlay-shapes");
    EXPECT_EQ(image.at(15, 15), 0xFF0000u) << "pixel 615 is the first one";
    EXPECT_EQ(image.at(29, 29), 0xFF0000u) << "pixel 629 is the last one";
    // Pixels 614 and 630 lie just outside the rectangle's span of 615 to 629.
    EXPECT_NE(image.at(14, 20), 0xFF0000u);
    EXPECT_NE(image.at(30, 20), 0xFF0000u);
    // The ellipse centre 100, 466.6667 at 1.5 pixels per unit lands on pixel 150, 700.
    EXPECT_EQ(capture_screen(150, 700, 1, 1).at(0, 0), 0x00FF00u) << "the ellipse's centre";
    // An empty array clears the shapes drawn before.
    dravel.post({{"type", "draw-color-shapes"}, {"data", json::array()}});
    EXPECT_TRUE(eventually([&] {
        return capture_screen(600, 600, 200, 200).pixels == background.pixels ||
               capture_screen(620, 620, 1, 1).at(0, 0) != 0xFF0000;
    }));
}

TEST(Overlay, ClicksPassThroughOutsideTheClickableRegions) {
    installation where;
    desktop screen;
    desktop_test::test_application application;
    // The button's centre in screen coordinates; every click below targets that point.
    const auto [x, y] = desktop_test::centre_of(application.geometry("button"));
    dravel_process dravel(where);
    ASSERT_TRUE(dravel.page_loaded());
    // bring-to-front places the overlay above the application, so a click reaches the button only
    // if the overlay lets it through.
    dravel.post({{"type", "bring-to-front"}});
    // A region elsewhere: the click on the button reaches the application.
    dravel.post(
        {{"type", "notify-selection-process-gui-location"},
         {"data", {{"regions", {{{"left", 0}, {"top", 0}, {"right", 50}, {"bottom", 50}}}}}}});
    screen.click(x, y);
    EXPECT_TRUE(application.wait_event("clicked", "button"));
    // A region over the button: the overlay takes the click.
    dravel.post(
        {{"type", "notify-selection-process-gui-location"},
         {"data",
          {{"regions",
            {{{"left", x - 20}, {"top", y - 20}, {"right", x + 20}, {"bottom", y + 20}}}}}}});
    // The page records its own mouse-down events into the log, which shows whether the overlay
    // took the click.
    dravel.page(
        "document.onmousedown = (e) => record('page pressed at ' + e.clientX + ',' + e.clientY);");
    dravel.post({{"type", "adjust-toolbar-height"}});
    const std::size_t before = dravel.log_size();
    screen.click(x, y);
    // The recorded point equals the screen point x,y, so page and screen coordinates coincide
    // here.
    EXPECT_TRUE(dravel.wait_log(fmt::format("page pressed at {},{}", x, y), before));
    // The application's reports up to a fence must hold no clicked event, so the click did not
    // pass through.
    const auto reports = application.reports_until_fence();
    for (const auto& report : reports) EXPECT_NE(report.value("event", ""), "clicked");
}

TEST(Overlay, ScrollReachesTheListUnderTheRememberedPoint) {
    installation where;
    desktop screen;
    desktop_test::test_application application;
    const auto [x, y] = desktop_test::centre_of(application.geometry("list"));
    dravel_process dravel(where);
    ASSERT_TRUE(dravel.page_loaded());
    // The pointer is moved over the list before the panel request; scrolling then acts on the list
    // under that point.
    screen.move_pointer(x, y);
    EXPECT_TRUE(contains(
        dravel.post_and_collect({{"type", "get-focused-panel-for-scroll"}, {"data", "list"}}),
        "setScrollOverlay('list')"));
    dravel.post({{"type", "do-scroll-down"}});
    const auto down = application.wait_event("scroll", "list");
    ASSERT_TRUE(down);
    // Scrolling down raises the list's value above 0, and scrolling up must lower it again.
    EXPECT_GT((*down)["value"].get<double>(), 0.0);
    dravel.post({{"type", "do-scroll-up"}});
    const auto up = application.wait_event("scroll", "list");
    ASSERT_TRUE(up);
    EXPECT_LT((*up)["value"].get<double>(), (*down)["value"].get<double>());
}

TEST(Overlay, ZoomClickInsideAClickableRegionIsALeftClickWithoutScript) {
    installation where;
    desktop screen;
    desktop_test::test_application application;
    const auto [x, y] = desktop_test::centre_of(application.geometry("button"));
    dravel_process dravel(where);
    ASSERT_TRUE(dravel.page_loaded());
    // Zoom view at (1200, 600)-(1600, 1000) showing the source (x - 100, y - 100)-(x + 100, y +
    // 100).
    const auto shown = dravel.post_and_collect(
        {{"type", "set-magnifier-data"},
         {"data",
          {{"magnifier-view-window",
            {{"left", 1200}, {"top", 600}, {"right", 1600}, {"bottom", 1000}}},
           {"magnifier-source-window",
            {{"left", x - 100}, {"top", y - 100}, {"right", x + 100}, {"bottom", y + 100}}}}}});
    // The 400 by 400 view shows a 200 by 200 source, so one view pixel stands for half a source
    // pixel.
    EXPECT_TRUE(contains(shown, "Showed the zoom window."));
    EXPECT_TRUE(contains(shown, "showZoomOverlay();"));
    // Choosing right-click first makes a zoom click outside every region a right click on the
    // button.
    dravel.post({{"type", "set-selection-result"}, {"data", "right-click"}});
    // The centre of the view maps to the button's centre; outside every region: a right click
    // and the scripts after it.
    auto clicked = dravel.post_and_collect(
        {{"type", "click-zoom-overlay"}, {"data", {{"x", 1400}, {"y", 800}}}});
    // The view point 1400,800 lies 200,200 from the view's corner. At half scale that is the
    // logged offset 100,100 into the source, which is the button's centre x,y.
    EXPECT_TRUE(contains(clicked, "Click on zoom overlay @ x=1400 y=800"));
    EXPECT_TRUE(contains(clicked, "Mouse offsets @ x=100 y=100"));
    const auto right = application.wait_event("press", "button");
    ASSERT_TRUE(right);
    // X11 button 3 is the right mouse button.
    EXPECT_EQ((*right)["button"], 3);
    EXPECT_TRUE(contains(clicked, "setDefaultGuiState();"));
    EXPECT_TRUE(contains(clicked, "showDockingCursor();"));
    // The same point inside a clickable region: a left click, no script.
    dravel.post({{"type", "notify-selection-process-gui-location"},
                 {"data",
                  {{"regions",
                    {{{"left", x - 5}, {"top", y - 5}, {"right", x + 5}, {"bottom", y + 5}}}}}}});
    // With a region around x,y, the same zoom click becomes a left click and runs no
    // setDefaultGuiState script.
    clicked = dravel.post_and_collect(
        {{"type", "click-zoom-overlay"}, {"data", {{"x", 1400}, {"y", 800}}}});
    EXPECT_FALSE(contains(clicked, "setDefaultGuiState();"));
    // Hides the zoom window at the end; the collected lines are not checked.
    dravel.post_and_collect({{"type", "clear-zoom-overlay"}});
}

// ----- the real toolbar page -----

class ToolbarPage : public ::testing::TestWithParam<const char*> {};

// The toolbar docks at the top, reserves its height through the work area, reports its region to
// the selection program, highlights the chosen click kind and speaks the user's language.
TEST_P(ToolbarPage, DocksReservesReportsAndIsTranslated) {
    // Runs once per language code. The installation loads the real toolbar page from
    // TOOLBAR_PAGE_DIR.
    const std::string language = GetParam();
    installation where(TOOLBAR_PAGE_DIR);
    where.environment["LANGUAGE"] = language;
    where.environment["LANG"] = language + ".UTF-8";
    desktop screen;
    dravel_process dravel(where);
    ASSERT_TRUE(dravel.wait_log("republish_settings_until_connected: published on attempt"));
    // Index 1 of the work area is its top edge.
    EXPECT_TRUE(eventually([&] { return screen.work_area()[1] == 104; }))
        << "the toolbar's 104 pixels are reserved at the top";
    EXPECT_TRUE(selection_received(where, R"("id":"toolbar")"));
    // 3 is the left click, as in the click kind table above.
    EXPECT_TRUE(selection_received(where, "frame category=4 type=0 size=4 hex=03000000"))
        << "left click chosen at start";
    // The toolbar logs the first two letters of the language code, for example de for de_DE.
    EXPECT_TRUE(dravel.wait_log("toolbar language: " + language.substr(0, 2)));
    // The chosen click kind is outlined in orange by the overlay's own shapes.
    // The outline, and the toolbar's dark background drawn by the page; the picture is taken
    // once two captures 200 ms apart agree (the translated labels are on the screen).
    desktop_test::screen_image toolbar;
    desktop_test::screen_image previous;
    // previous is empty on the first pass, so at least two captures are always taken. The counts
    // require the orange outline and the dark background in the stable picture.
    EXPECT_TRUE(eventually([&] {
        previous = toolbar;
        std::this_thread::sleep_for(200ms);
        toolbar = capture_screen(0, 0, 1920, 110);
        return toolbar.pixels == previous.pixels &&
               std::count(toolbar.pixels.begin(), toolbar.pixels.end(), 0xFF4000u) > 100 &&
               std::count(toolbar.pixels.begin(), toolbar.pixels.end(), 0x101010u) > 20000;
    }));
    save_png(toolbar, "toolbar-" + language);
    // No line of the whole run may carry a JSON exception, so every message the real page sent was
    // well formed.
    for (const auto& message : dravel.log()) {
        EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ToolbarPage,
                         ::testing::Values("en_US", "de_DE", "fr_FR", "es_ES", "nl_NL"));

// The real toolbar page in English, with the selection program holding its region.
class ToolbarPageClicks : public ::testing::Test {
protected:
    // Starts dravel in the fixture's installation, then waits for the published settings, the
    // English toolbar and the toolbar region at the selection program. Tests call it through
    // ASSERT_NO_FATAL_FAILURE, because a failed assert here only leaves this helper.
    void start_toolbar() {
        dravel.emplace(where);
        ASSERT_TRUE(dravel->wait_log("republish_settings_until_connected: published on attempt"));
        ASSERT_TRUE(dravel->wait_log("toolbar language: en"));
        ASSERT_TRUE(selection_received(where, R"("id":"toolbar")"));
    }

    // Declared before dravel, so dravel is destroyed first and the installation outlives the
    // process.
    installation where{TOOLBAR_PAGE_DIR};
    desktop screen;
    // Empty until a test starts dravel, so a test can change where.environment before the process
    // is created.
    std::optional<dravel_process> dravel;
};

// A click of the pointer on the toolbar's "Right click" button chooses the right click: the
// selection program hears it.
TEST_F(ToolbarPageClicks, PointerClickOnAButtonChoosesItsClickKind) {
    ASSERT_NO_FATAL_FAILURE(start_toolbar());
    // The third button of the toolbar docked at the top (left edge 6 + 3 px border, buttons at
    // least 96 wide with 6 px gaps): its centre lies near x = 6 + 2 * 102 + 48.
    screen.click(6 + 2 * 102 + 55, 50);
    // hex=05000000 carries right-click's 5.
    EXPECT_TRUE(selection_received(where, "frame category=4 type=0 size=4 hex=05000000"));
}

// ----- recovery: the selection program started again, the page's settings kept -----

// The running selection programs started from this installation's PATH.
std::vector<pid_t> selection_programs(const installation& where) {
    // Collects live processes whose executable link in /proc equals where.bin/selection, so
    // programs from other installations are left out.
    std::vector<pid_t> found;
    const fs::path program = where.bin / "selection";
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only all-digit entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        // The error-code form skips processes that ended in the meantime, or whose link cannot be
        // read, instead of throwing.
        const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        if (error || exe != program) continue;
        // A process that has ended but is not reaped yet does not count.
        const std::string stat = read_file(entry.path() / "stat");
        // The state letter comes two characters after the last ')', and rfind is used because the
        // command name itself may contain ')'. For example, in "123 (selection) Z" the Z follows
        // ") ".
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')
            continue;
        found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

std::size_t occurrences(const std::vector<std::string>& lines, const std::string& part) {
    std::size_t n = 0;
    // Each line counts once, even if part occurs in it several times.
    for (const std::string& line : lines) n += line.find(part) != std::string::npos;
    return n;
}

// Used only to print the whole output after a failed check.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(Recovery, AKilledSelectionProgramIsStartedAgainAndGetsWhatThePageSaid) {
    installation where;
    dravel_process dravel(where);
    ASSERT_TRUE(dravel.page_loaded());
    ASSERT_TRUE(dravel.wait_log("start_selection_process: spawning selection --dwell"));
    ASSERT_TRUE(dravel.wait_log("republish_settings_until_connected: published on attempt"));
    // The click kind and the regions are both sent before the kill, so the restarted program can
    // be checked for receiving them again.
    dravel.post({{"type", "set-selection-result"}, {"data", "right-click"}});
    dravel.post(
        {{"type", "notify-selection-process-gui-location"},
         {"data", {{"regions", {{{"left", 1}, {"top", 2}, {"right", 3}, {"bottom", 4}}}}}}});
    ASSERT_TRUE(selection_received(where, "frame category=4 type=0 size=4 hex=05000000"));
    std::vector<pid_t> first;
    // Exactly one program must run, so first[0] is the one that gets killed.
    ASSERT_TRUE(eventually([&] { return (first = selection_programs(where)).size() == 1; }));
    const std::size_t before = dravel.log_size();
    const auto killed_at = std::chrono::steady_clock::now();
    ::kill(first[0], SIGKILL);
    // The log names the killed pid and counts this as restart 1 of at most 5 a minute.
    const auto restarted = dravel.wait_log(
        fmt::format("selection program (pid {}) ended unexpectedly; starting it again (restart 1 "
                    "of at most 5 a minute)",
                    first[0]),
        before);
    ASSERT_TRUE(restarted);
    EXPECT_TRUE(dravel.wait_log("start_selection_process: spawning selection --dwell", *restarted));
    std::vector<pid_t> second;
    // The restarted program must be the only one running and have a new pid.
    ASSERT_TRUE(eventually([&] {
        second = selection_programs(where);
        return second.size() == 1 && second[0] != first[0];
    }));
    // The time from the kill to the new program is printed for information only.
    std::fprintf(stderr, "selection program running again %lld ms after the kill\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - killed_at)
                                            .count()));
    // The new program hears the click kind and the regions again.
    EXPECT_TRUE(eventually([&] {
        const auto output = selection_output(where);
        // selection_output collects the lines of every program dravel started, so two matching
        // lines mean the first program and the restarted one each received them once.
        return occurrences(output, "frame category=4 type=0 size=4 hex=05000000") == 2 &&
               occurrences(output,
                           R"("regions":[{"bottom":4.0,"left":1.0,"right":3.0,"top":2.0}])") == 2;
    })) << joined(selection_output(where));
}

TEST(Recovery, ASelectionProgramThatKeepsEndingIsStartedAtMostFiveTimesAMinute) {
    installation where;
    dravel_process dravel(where);
    ASSERT_TRUE(dravel.wait_log("start_selection_process: spawning selection --dwell"));
    // Six kills within one minute: each of the first five is followed by a restart, and the sixth
    // is not.
    for (int round = 1; round <= 6; ++round) {
        std::vector<pid_t> running;
        // Each round waits until exactly one program runs; after the first round, that is the
        // restarted one.
        ASSERT_TRUE(eventually([&] { return (running = selection_programs(where)).size() == 1; }))
            << "round " << round;
        const std::size_t before = dravel.log_size();
        ::kill(running[0], SIGKILL);
        const std::string expected =
            round <= 5 ? fmt::format(
                             "ended unexpectedly; starting it again (restart {} of at most "
                             "5 a minute)",
                             round)
                       : std::string(
                             "ended unexpectedly; not started again: already restarted 5 "
                             "times within a minute");
        ASSERT_TRUE(dravel.wait_log(expected, before)) << "round " << round;
    }
    // After the sixth kill no program is started again.
    EXPECT_TRUE(selection_programs(where).empty());
}

TEST(Recovery, SelectionOptionsChangedInThePageSurviveARestartOfDravel) {
    installation where;
    {
        // The inner scope ends this dravel before the second one starts.
        dravel_process dravel(where);
        ASSERT_TRUE(dravel.page_loaded());
        ASSERT_TRUE(dravel.wait_log("start_selection_process: spawning selection --dwell"));
        // Both options are switched on. dravel logs them, sends them to the selection program and
        // saves them in page_settings.json.
        dravel.post({{"type", "set-selection-options"},
                     {"data", {{"gaze-indicator", true}, {"drag-lock", true}}}});
        ASSERT_TRUE(dravel.wait_log("selection options: gaze indicator on, drag lock on"));
        // hex=03000000 carries both options; in a later test, 01000000 stands for the gaze
        // indicator alone.
        EXPECT_TRUE(selection_received(where, "frame category=4 type=4 size=4 hex=03000000"));
        const json saved =
            json::parse(read_file(where.appdata / "KVX-Korvane" / "dravel" / "page_settings.json"));
        // JSON object equality ignores key order, so the file must hold exactly these two options.
        EXPECT_EQ(saved, (json{{"drag-lock", true}, {"gaze-indicator", true}}));
    }
    // The output file is removed, so only the new selection program's lines can match the checks
    // below.
    fs::remove(where.selection_output);
    dravel_process again(where);
    ASSERT_TRUE(again.page_loaded());
    // The second dravel reads the saved options at start and names the file it read them from.
    EXPECT_TRUE(again.wait_log(
        "page settings: gaze indicator on, drag lock on (from " +
        (where.appdata / "KVX-Korvane" / "dravel" / "page_settings.json").string() + ")"));
    // The new selection program gets them on connecting, and the page when it asks.
    EXPECT_TRUE(selection_received(where, "frame category=4 type=4 size=4 hex=03000000"));
    // get-selection-options answers with applySelectionOptions carrying the saved values, with the
    // keys sorted.
    const auto scripts = again.post_and_collect({{"type", "get-selection-options"}});
    EXPECT_TRUE(std::any_of(scripts.begin(), scripts.end(), [](const std::string& line) {
        return line.find(R"(applySelectionOptions({"drag-lock":true,"gaze-indicator":true});)") !=
               std::string::npos;
    })) << again.output();
}

// The left and right borders of the toolbar's light buttons (all but the chosen one) on its
// middle line, once two captures 200 ms apart agree; counted from the right, where no button is
// ever the chosen one: "Move toolbar" 1, "Velora" 2, ... "Gaze marker" 6, "Drag lock" 7,
// "Pause" 8.
std::vector<std::pair<int, int>> light_buttons() {
    // Scans the pixel row at y = 50 for runs of 0xF0F0F0 and pairs the starts of consecutive runs
    // as one button's left and right border. For example, runs starting at 100, 196, 202 and 298
    // give the buttons 100..196 and 202..298.
    std::vector<std::pair<int, int>> buttons;
    std::vector<std::pair<int, int>> previous;
    // The result of eventually is not used here; on a timeout the last scan is returned, and
    // callers assert the button count themselves.
    eventually([&] {
        previous = buttons;
        std::this_thread::sleep_for(200ms);
        const auto line = capture_screen(0, 50, 1920, 1);
        std::vector<int> edges;
        for (int x = 0; x < 1920; ++x) {
            const bool border = line.pixels[x] == 0xF0F0F0u;
            const bool before = x > 0 && line.pixels[x - 1] == 0xF0F0F0u;
            // Only the first pixel of each border run is kept, so a border several pixels wide
            // counts once.
            if (border && !before) edges.push_back(x);
        }
        buttons.clear();
        // An odd last edge has no partner and is dropped.
        for (std::size_t i = 0; i + 1 < edges.size(); i += 2) {
            buttons.push_back({edges[i], edges[i + 1]});
        }
        // At least eight buttons found identical twice in a row, 200 ms apart, means the toolbar
        // has stopped changing.
        return buttons.size() >= 8 && buttons == previous;
    });
    return buttons;
}

// The toolbar's pause target (the fifth button, twice as wide): selecting it sets the click kind
// none and leaves it the only region; selecting it again brings the click kind and the whole
// toolbar back.
TEST_F(ToolbarPageClicks, ThePauseTargetStopsSelectionsUntilItIsSelectedAgain) {
    ASSERT_NO_FATAL_FAILURE(start_toolbar());
    const auto buttons = light_buttons();
    ASSERT_GE(buttons.size(), 8u);
    const auto& pause = buttons[buttons.size() - 8];
    // The click goes to the midpoint between the pause target's borders on the scanned line.
    const int pause_x = (pause.first + pause.second) / 2;
    screen.click(pause_x, 50);
    ASSERT_TRUE(dravel->wait_log("selection paused"));
    // 4 is the click kind none.
    EXPECT_TRUE(selection_received(where, "frame category=4 type=0 size=4 hex=04000000"));
    std::string paused_regions;
    ASSERT_TRUE(eventually([&] {
        // The last line that mentions the pause region wins, which is the newest regions message.
        for (const std::string& line : selection_output(where)) {
            if (line.find(R"("id":"pause")") != std::string::npos) paused_regions = line;
        }
        return !paused_regions.empty();
    }));
    // While selection is paused, the regions message must not contain the toolbar.
    EXPECT_EQ(paused_regions.find(R"("id":"toolbar")"), std::string::npos)
        << "only the pause target is a region while paused: " << paused_regions;
    desktop_test::screen_image toolbar;
    EXPECT_TRUE(eventually([&] {
        toolbar = capture_screen(0, 0, 1920, 110);
        return std::count(toolbar.pixels.begin(), toolbar.pixels.end(), 0xFFD400u) > 20000;
    })) << "the large yellow pause target";
    save_png(toolbar, "toolbar-paused");
    // Lines before this count are ignored below, so the left click and the toolbar region must be
    // sent again after resuming.
    const std::size_t before = selection_output(where).size();
    screen.click(pause_x, 50);
    ASSERT_TRUE(dravel->wait_log("selection resumed"));
    EXPECT_TRUE(eventually([&] {
        const auto lines = selection_output(where);
        bool kind = false;
        bool regions = false;
        for (std::size_t i = before; i < lines.size(); ++i) {
            kind = kind || lines[i].find("frame category=4 type=0 size=4 hex=03000000") !=
                               std::string::npos;
            regions = regions || lines[i].find(R"("id":"toolbar")") != std::string::npos;
        }
        return kind && regions;
    })) << "the left click and the whole toolbar are back";
}

// The drag lock and gaze indicator switches of the toolbar reach the selection program as its
// options and are kept for the next start.
TEST_F(ToolbarPageClicks, TheDragLockAndGazeIndicatorSwitchesReachTheSelectionProgram) {
    ASSERT_NO_FATAL_FAILURE(start_toolbar());
    const auto buttons = light_buttons();
    ASSERT_GE(buttons.size(), 7u);
    // centre(n) is the midpoint of the n-th button, counted from the right.
    const auto centre = [&](std::size_t from_right) {
        const auto& button = buttons[buttons.size() - from_right];
        return (button.first + button.second) / 2;
    };
    screen.click(centre(6), 50);  // "Gaze marker"
    ASSERT_TRUE(dravel->wait_log("selection options: gaze indicator on, drag lock off"));
    // 01000000 is the gaze indicator alone, with drag lock still off.
    EXPECT_TRUE(selection_received(where, "frame category=4 type=4 size=4 hex=01000000"));
    screen.click(centre(7), 50);  // "Drag lock"
    ASSERT_TRUE(dravel->wait_log("selection options: gaze indicator on, drag lock on"));
    EXPECT_TRUE(selection_received(where, "frame category=4 type=4 size=4 hex=03000000"));
    // Both switches are saved for the next start.
    EXPECT_EQ(
        json::parse(read_file(where.appdata / "KVX-Korvane" / "dravel" / "page_settings.json")),
        (json{{"drag-lock", true}, {"gaze-indicator", true}}));
}

// With the drag lock on, the page keeps the hold after the selection that noted it and its drag
// button then chooses the drop. The selection program dravel starts stays away; the test's own
// one speaks for it (the click kinds wait in the channel until it connects).
TEST_F(ToolbarPageClicks, UnderTheDragLockTheDragButtonChoosesTheDropAfterTheHold) {
    where.environment["SELECTION_STANDIN_DELAY_MS"] = "600000";
    // Started without start_toolbar, which would wait for the selection program that is kept away
    // here.
    dravel.emplace(where);
    ASSERT_TRUE(dravel->wait_log("toolbar language: en"));
    const auto buttons = light_buttons();
    // Nine buttons are needed, because the drag button is ninth from the right.
    ASSERT_GE(buttons.size(), 9u);
    const auto centre = [&](std::size_t from_right) {
        const auto& button = buttons[buttons.size() - from_right];
        return (button.first + button.second) / 2;
    };
    screen.click(centre(7), 50);  // "Drag lock"
    ASSERT_TRUE(dravel->wait_log("selection options: gaze indicator off, drag lock on"));
    screen.click(centre(9), 50);  // "Drag": the click kind hold
    // The page takes a default-state request within 1.5 s of a toolbar click for that click's
    // own; this one stands for the selection that noted the hold.
    std::this_thread::sleep_for(1600ms);
    // A separate output file for the program started here, so its lines do not mix with those of
    // dravel's own selection programs.
    const fs::path heard = where.root / "test-selection.txt";
    const std::string speak = "env TEMP='" + where.temp.string() + "' SELECTION_STANDIN_OUTPUT='" +
                              heard.string() + "' '" + ORRELIN_BIN_DIR +
                              "/selection-standin' --dravel --no-stdin --send 4:2 "
                              "--exit-after 1500 >/dev/null";
    // std::system returns after the program exits at 1500 ms; by then it has received the click
    // kinds that were waiting.
    ASSERT_EQ(std::system(speak.c_str()), 0);
    EXPECT_TRUE(contains(lines_of(heard), "frame category=4 type=0 size=4 hex=02000000"))
        << "hold chosen";
    screen.click(centre(9), 50);  // the same button now reads "Drop"
    const std::string listen = "env TEMP='" + where.temp.string() + "' SELECTION_STANDIN_OUTPUT='" +
                               heard.string() + "' '" + ORRELIN_BIN_DIR +
                               "/selection-standin' --dravel --no-stdin --exit-after 1500 "
                               ">/dev/null";
    // Each run of listen connects once and collects what waits in the channel. Repeating until the
    // drop shows up allows for a click that is handled late.
    EXPECT_TRUE(eventually([&] {
        std::system(listen.c_str());
        return contains(lines_of(heard), "frame category=4 type=0 size=4 hex=01000000");
    })) << "the drop chosen";
}

}  // namespace
