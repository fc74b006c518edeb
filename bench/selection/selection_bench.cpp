// selection_bench [--replay-only]
//
// 1. Replay table: each gaze file of bench/selection/gaze (one session of known fixations at
//    three noise levels) through the fixed and the tolerant dwell with the program's default
//    tuning and a 1000 ms dwell time: selections expected and made, false and missed ones, mean
//    time from a fixation's start to its selection.
// 2. On a desktop (DISPLAY set; run it in tests/desktop/run-desktop.sh): the delay from the end
//    of the dwell time to the press at the test application (p50/p99), next to the delay of a
//    click made directly with the same XTest path (the reference), and the program's CPU time
//    per 1000 positions next to that of the stand-in reader of the same socket (the reference).
#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_test_support.h"
#include "gaze_replay.h"
#include "kvx_korvane/tvl/selection_result.h"
#include "selection/selection_engine.h"
#include "selection_rig.h"

namespace {

using namespace selection;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// ---- 1. Replay ----

using namespace gaze_replay;

void replay_table() {
    const std::string folder = SELECTION_GAZE_DIR;
    const char* names[] = {"gaze-noise-4px.csv", "gaze-noise-12px.csv", "gaze-noise-20px.csv"};
    std::printf(
        "Replay: dwell time 1000 ms, radius 40 px, grace 200 ms, restart 120 px, "
        "refractory 300 ms (96 DPI)\n\n");
    std::printf("| gaze file | dwell | expected | made | false | missed | mean time to select |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const char* name : names) {
        const gaze_file file = load(folder + "/" + name);
        for (dwell_kind kind : {dwell_kind::fixed, dwell_kind::tolerant}) {
            const score s = replay(file, kind);
            std::printf("| %s | %s | %d | %d | %d | %d | %.0f ms |\n", name,
                        kind == dwell_kind::fixed ? "fixed" : "tolerant", s.expected, s.made,
                        s.false_selections, s.missed, s.mean_time_ms);
        }
    }
    std::printf("\n");
}

// ---- 2. Desktop ----

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index =
        std::min(values.size() - 1, static_cast<std::size_t>(std::ceil(share * values.size())) - 1);
    return values[index];
}

// CPU time of every thread of a process, in nanoseconds.
double cpu_ns(pid_t pid) {
    double total = 0;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream stat(folder + "/" + entry->d_name + "/schedstat");
            double ns = 0;
            if (stat >> ns) total += ns;
        }
        ::closedir(dir);
    }
    return total;
}

// Positions at 1 kHz along a circle (never resting, so nothing is selected), `count` of them;
// the reader's CPU time per 1000 positions.
double cpu_per_1000(selection_test::hub_socket& hub, pid_t reader, int count) {
    const double before = cpu_ns(reader);
    auto next = clock_type::now();
    for (int i = 0; i < count; ++i) {
        const double angle = i * 2 * M_PI / 2000.0;
        hub.position(960 + static_cast<int>(300 * std::cos(angle)),
                     540 + static_cast<int>(300 * std::sin(angle)));
        next += 1ms;
        std::this_thread::sleep_until(next);
    }
    std::this_thread::sleep_for(200ms);  // let the reader finish what was sent
    return (cpu_ns(reader) - before) / 1e6 / (count / 1000.0);
}

void desktop_figures() {
    char pattern[] = "/tmp/selection-bench-XXXXXX";
    const std::string temp = ::mkdtemp(pattern);
    ::setenv("TEMP", temp.c_str(), 1);

    desktop_test::test_application app;
    const auto [bx, by] = desktop_test::centre_of(app.geometry("button"));
    constexpr int dwell = 300;
    constexpr int trials = 40;

    std::vector<double> delays;
    double cpu_selection = 0;
    {
        selection_test::overlay_peer overlay;
        auto hub = std::make_unique<selection_test::hub_socket>(temp + "/ov_position_pub.sock");
        selection_test::selection_process program({"--dwell", "--set", "dpi=96"});
        if (!hub->accept() || !overlay.wait_connected()) {
            std::printf("the selection program did not connect\n%s", program.log().c_str());
            return;
        }
        overlay.channel().publish_access_method_settings(selection_test::eye_settings(1, dwell));
        program.wait_for("overlay: settings");
        for (int trial = 0; trial < trials; ++trial) {
            // Off the screen long enough for the refractory time to pass.
            for (int i = 0; i < 50; ++i) {
                hub->position(-300, -300);
                std::this_thread::sleep_for(8ms);
            }
            std::atomic<bool> clicked{false};
            const auto first = clock_type::now();
            std::thread gaze([&] {
                auto next = first;
                while (!clicked.load() && clock_type::now() - first < 3s) {
                    hub->position(bx, by);
                    next += 8ms;  // 120 Hz
                    std::this_thread::sleep_until(next);
                }
            });
            const auto press = app.wait_event("press", "button");
            const auto at = clock_type::now();
            clicked.store(true);
            gaze.join();
            app.wait_event("clicked", "button");
            if (!press) continue;
            delays.push_back(std::chrono::duration<double, std::milli>(at - first).count() - dwell);
        }
        cpu_selection = cpu_per_1000(*hub, program.pid(), 5000);
    }

    std::vector<double> direct;
    for (int trial = 0; trial < trials; ++trial) {
        const auto before = clock_type::now();
        kvx_korvane::tvl::make_selection_result(bx, by,
                                                kvx_korvane::tvl::selection_result::left_click);
        const auto press = app.wait_event("press", "button");
        const auto at = clock_type::now();
        app.wait_event("clicked", "button");
        if (press) direct.push_back(std::chrono::duration<double, std::milli>(at - before).count());
    }

    double cpu_reference = 0;
    {
        auto hub = std::make_unique<selection_test::hub_socket>(temp + "/ov_position_pub.sock");
        selection_test::selection_process reader({"--socket", "ov_position_pub.sock", "--no-stdin"},
                                                 "selection-standin");
        if (hub->accept()) cpu_reference = cpu_per_1000(*hub, reader.pid(), 5000);
    }

    std::printf(
        "Click delay: end of the dwell time (first sample on the button + %d ms) to the "
        "press at the application, %zu trials\n",
        dwell, delays.size());
    std::printf("| path | p50 | p99 |\n|---|---|---|\n");
    std::printf("| selection program (dwell end to press) | %.2f ms | %.2f ms |\n",
                percentile(delays, 0.5), percentile(delays, 0.99));
    std::printf("| reference: XTest click to press | %.2f ms | %.2f ms |\n",
                percentile(direct, 0.5), percentile(direct, 0.99));
    std::printf(
        "| ratio (p50) | %.2f | |\n\n",
        percentile(direct, 0.5) > 0 ? percentile(delays, 0.5) / percentile(direct, 0.5) : 0.0);
    std::printf("CPU per 1000 positions (1 kHz, a moving gaze, feedback ring on)\n");
    std::printf("| reader | CPU ms per 1000 positions |\n|---|---|\n");
    std::printf("| selection program | %.2f |\n", cpu_selection);
    std::printf("| reference: stand-in reader of the same socket | %.2f |\n", cpu_reference);
    std::printf("| ratio | %.2f |\n", cpu_reference > 0 ? cpu_selection / cpu_reference : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    const bool replay_only = argc > 1 && std::string(argv[1]) == "--replay-only";
    replay_table();
    if (replay_only) return 0;
    if (!::getenv("DISPLAY") || !*::getenv("DISPLAY")) {
        std::printf("No DISPLAY: run it in tests/desktop/run-desktop.sh for the desktop figures\n");
        return 0;
    }
    desktop_figures();
    return 0;
}
