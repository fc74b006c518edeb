// dravel's page bridge and drawing on the test desktop, each beside a reference of the same run:
//   round trip: page message -> native handler -> script back in the page (p50, p99), against a
//               MessageChannel round trip inside the page;
//   start:      program start to the first page message in the log (three starts), against the
//               start of a GTK program to its first mapped window (the test application);
//   shapes:     100 shapes painted and pushed per frame: the round trip with a 100-shape frame
//               before it minus the round trip with an empty frame before it.
// Run inside the test desktop:  tests/desktop/run-desktop.sh build/bin/overlay_bench
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <regex>

#include "overlay_support.h"

using namespace overlay_test;
using clock_type = std::chrono::system_clock;

namespace {

// The time of the record whose message is `message` (UTC, "YYYY-MM-DD HH:MM:SS.fffffff").
std::optional<clock_type::time_point> record_time(const fs::path& log, const std::string& message) {
    const std::string text = read_file(log);
    const std::size_t at = text.find("\n\n\t" + message + "\n");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t line_start = text.rfind('\n', text.rfind('\t', at) - 1);
    const std::string stamp = text.substr(line_start == std::string::npos ? 0 : line_start + 1, 27);
    std::tm parts{};
    if (!strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &parts)) return std::nullopt;
    const auto seconds = clock_type::from_time_t(timegm(&parts));
    const long ticks = std::stol(stamp.substr(20, 7));
    return seconds + std::chrono::microseconds(ticks / 10);
}

std::map<std::string, std::pair<double, double>> results(dravel_process& dravel) {
    std::map<std::string, std::pair<double, double>> found;
    const std::regex pattern(R"(result (\w+) p50=([0-9.]+) p99=([0-9.]+))");
    for (const auto& message : dravel.log()) {
        std::smatch match;
        if (std::regex_match(message, match, pattern)) {
            found[match[1]] = {std::stod(match[2]), std::stod(match[3])};
        }
    }
    return found;
}

}  // namespace

int main() {
    // Start to the first page message, three times.
    std::vector<double> starts;
    std::vector<double> references;
    for (int i = 0; i < 3; ++i) {
        installation where;
        const auto before = clock_type::now();
        dravel_process dravel(where);
        if (!dravel.wait_log("first", 0, 60s)) {
            fmt::print("the page did not start\n");
            return 1;
        }
        const auto first = record_time(where.log_path(), "first");
        if (!first) return 1;
        starts.push_back(std::chrono::duration<double, std::milli>(*first - before).count());
        dravel.signal(SIGINT);
        dravel.wait_exit();
        const auto app_before = std::chrono::steady_clock::now();
        desktop_test::test_application application;
        references.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - app_before)
                .count());
    }
    std::sort(starts.begin(), starts.end());
    std::sort(references.begin(), references.end());

    installation where;
    dravel_process dravel(where);
    if (!dravel.wait_log("result done", 0, 300s)) {
        fmt::print("the page's measurements did not finish\n");
        return 1;
    }
    const auto figures = results(dravel);
    const auto& reference = figures.at("reference");
    const auto& trip = figures.at("roundtrip");
    const auto& painted = figures.at("shapes100");
    const auto& cleared = figures.at("shapes0");
    fmt::print(
        "round trip page -> native -> page: p50 {:.3f} ms, p99 {:.3f} ms "
        "(in-page MessageChannel reference p50 {:.3f} ms: ratio {:.1f})\n",
        trip.first, trip.second, reference.first, trip.first / reference.first);
    fmt::print(
        "start to first page message: median {:.0f} ms (GTK test application to its first "
        "window: median {:.0f} ms; ratio {:.1f})\n",
        starts[1], references[1], starts[1] / references[1]);
    fmt::print(
        "100 shapes painted and pushed: {:.3f} ms per frame (p50 of the round trip with "
        "100 shapes {:.3f} ms minus with none {:.3f} ms; p99 {:.3f} ms)\n",
        painted.first - cleared.first, painted.first, cleared.first, painted.second);
    return 0;
}
