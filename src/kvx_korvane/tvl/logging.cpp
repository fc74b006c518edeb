#include "kvx_korvane/tvl/logging.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "kvx_korvane/tvl/known_folders.h"

namespace kvx_korvane::tvl {
namespace {

std::mutex& log_lock() {
    static std::mutex lock;
    return lock;
}

void write_to_standard_output(const std::string& record) {
    std::fwrite(record.data(), 1, record.size(), stdout);
    std::fflush(stdout);
}

// True when the log folder exists as a directory or could be created. Any error of the
// check or the creation counts as "not usable": logging must never end the program.
bool ensure_log_folder(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return true;
    error.clear();
    return std::filesystem::create_directory(folder, error) && !error;
}

}  // namespace

std::string format_log_time(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    using ticks = duration<long long, std::ratio<1, 10'000'000>>;
    // Calendar arithmetic on the time point itself: always UTC, whatever TZ says.
    const auto stamp = floor<ticks>(time);
    const auto day = floor<days>(stamp);
    const year_month_day date{day};
    const hh_mm_ss clock{stamp - day};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:07}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                       clock.subseconds().count());
}

std::string current_log_time() {
    return format_log_time(std::chrono::system_clock::now());
}

std::string format_log_record(const std::string& time_text, const std::string& message,
                              const char* file_name, unsigned line, unsigned column) {
    return fmt::format("{}\t{}({}:{}):\n\n\t{}\n", time_text, file_name ? file_name : "", line,
                       column, message);
}

void write_log_line(const std::string& message, const char* file_name, unsigned line,
                    unsigned column) {
    const std::filesystem::path log_path = app_data_folder() / "KVX-Korvane" / "dravel" / "log.txt";
    const auto record = [&] {
        return format_log_record(current_log_time(), message, file_name, line, column);
    };

    std::lock_guard guard(log_lock());
    // Without its folder the file cannot open either: one record on standard output.
    if (!ensure_log_folder(log_path.parent_path())) {
        write_to_standard_output(record());
        return;
    }
    std::ofstream file(log_path, std::ios::out | std::ios::app | std::ios::binary);
    if (file.is_open()) {
        file << record();
        file.flush();
    } else {
        write_to_standard_output(record());
    }
}

void log_message(std::string message, std::source_location location) {
    write_log_line(message, location.file_name(), location.line(), location.column());
}

}  // namespace kvx_korvane::tvl
