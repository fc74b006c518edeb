/*
 * Tests the log record format, UTC timestamps and appending records to the log file. A record is a
 * timestamp, a tab, "file(line:column):", a blank line and then the message with one leading tab.
 * write_log_line appends records to a file found from APPDATA, or from HOME/.config when APPDATA
 * is unset. It recreates a removed log folder but falls back to standard output when the parent is
 * missing or blocked. log_message fills in its caller's file and line, and records from concurrent
 * threads must not interleave.
 */
#include "kvx_korvane/tvl/logging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <regex>
#include <thread>
#include <vector>

#include "tvl_test_support.h"

namespace tvl = kvx_korvane::tvl;
using ::testing::MatchesRegex;

namespace {

// Seven fractional digits means 100 ns steps.
const std::string time_pattern = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{7})";

class logging_test : public tvl_test::folder_test {};

// Only the first message line gets a tab; later lines are written as given, as the next test
// shows.
TEST(log_record, has_three_lines_with_tab_and_location) {
    EXPECT_EQ(tvl::format_log_record("2024-05-06 07:08:09.1234567", "hello", "window.cpp", 42, 7),
              "2024-05-06 07:08:09.1234567\twindow.cpp(42:7):\n\n\thello\n");
}

TEST(log_record, keeps_line_feeds_of_the_message) {
    EXPECT_EQ(tvl::format_log_record("T", "one\ntwo", "f", 1, 0), "T\tf(1:0):\n\n\tone\ntwo\n");
}

// A zone far from UTC, so that a local-time stamp cannot pass for a UTC one.
class log_time : public ::testing::Test {
protected:
    // In POSIX TZ notation, JST-9 is nine hours ahead of UTC; tzset makes the C library reread TZ.
    void SetUp() override {
        m_env.set("TZ", "JST-9");
        ::tzset();
    }
    void TearDown() override {
        m_env.unset("TZ");  // the destructor puts the old value back
        ::tzset();
    }
    tvl_test::scoped_environment m_env;
};

struct time_case {
    std::chrono::system_clock::time_point time;
    std::string text;
};

// One tick is 100 ns, so 9999999 is the largest fraction. Cases include a leap day and a fraction
// of just five ticks.
TEST_F(log_time, is_utc_with_seven_fractional_digits) {
    using namespace std::chrono;
    using ticks = duration<long long, std::ratio<1, 10'000'000>>;
    const time_case cases[] = {
        {sys_days{2024y / May / 6} + 7h + 8min + 9s + ticks(1234567),
         "2024-05-06 07:08:09.1234567"},
        {sys_days{2023y / December / 31} + 23h + 59min + 59s + ticks(9999999),
         "2023-12-31 23:59:59.9999999"},
        {sys_days{2024y / February / 29}, "2024-02-29 00:00:00.0000000"},
        {sys_days{2024y / March / 1} + 15h + ticks(5), "2024-03-01 15:00:00.0000005"},
        // Finer than 100 ns is cut, not rounded.
        {sys_days{2024y / March / 1} + 1s + nanoseconds(99), "2024-03-01 00:00:01.0000000"},
    };
    for (const auto& c : cases) {
        // The case times are cast to system_clock's own duration, the type that format_log_time
        // takes.
        EXPECT_EQ(tvl::format_log_time(time_point_cast<system_clock::duration>(c.time)), c.text);
    }
}

TEST_F(log_time, the_current_time_is_taken_in_utc) {
    // The stamp taken between the two others must sort between them, which a stamp in the local
    // zone, nine hours ahead, would break.
    const auto before = tvl::format_log_time(std::chrono::system_clock::now());
    const auto text = tvl::current_log_time();
    const auto after = tvl::format_log_time(std::chrono::system_clock::now());
    EXPECT_TRUE(std::regex_match(text, std::regex(time_pattern))) << text;
    // Equal-width stamps sort like the times they name.
    EXPECT_LE(before, text);
    EXPECT_LE(text, after);
}

TEST_F(logging_test, write_log_line_appends_one_record_to_the_log_file) {
    tvl::write_log_line("first", "MessageSocketClient", 12, 0);
    tvl::write_log_line("second", "page.js", 3, 4);
    const std::regex expected(time_pattern + "\tMessageSocketClient\\(12:0\\):\n\n\tfirst\n" +
                              time_pattern + "\tpage.js\\(3:4\\):\n\n\tsecond\n");
    const auto text = log_text();
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(logging_test, log_message_names_the_call_site) {
    // Line of the next statement, which log_message must record as its call site.
    const unsigned line = __LINE__ + 1;
    tvl::log_message("from the test");
    const auto text = log_text();
    EXPECT_NE(text.find(std::string(__FILE__) + "(" + std::to_string(line) + ":"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("):\n\n\tfrom the test\n"), std::string::npos);
}

// Removing the folder loses the earlier records; the next write creates the folder again.
TEST_F(logging_test, a_deleted_log_folder_is_created_again) {
    tvl::log_message("before");
    std::filesystem::remove_all(log_path().parent_path());
    tvl::log_message("after");
    EXPECT_NE(log_text().find("\tafter\n"), std::string::npos);
    EXPECT_EQ(log_text().find("\tbefore\n"), std::string::npos);
}

// The writer does not create a missing parent folder. The record goes to standard output exactly
// once (the regex matches the whole output), and nothing is created.
TEST_F(logging_test, without_the_parent_folder_the_record_goes_to_standard_output_once) {
    m_env.set("APPDATA", (m_folder / "missing").string());
    testing::internal::CaptureStdout();
    tvl::write_log_line("lost folder", "x.cpp", 5, 6);
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(
        std::regex_match(out, std::regex(time_pattern + "\tx\\.cpp\\(5:6\\):\n\n\tlost folder\n")))
        << out;
    EXPECT_FALSE(std::filesystem::exists(m_folder / "missing"));
}

TEST_F(logging_test, a_file_in_place_of_the_folder_sends_records_to_standard_output) {
    // A regular file at the log folder's path makes folder creation fail.
    std::ofstream(log_path().parent_path()) << "not a folder";
    testing::internal::CaptureStdout();
    tvl::write_log_line("blocked", "x.cpp", 1, 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("\tblocked\n"), std::string::npos);
}

// Only the parent under .config is created here; the writer adds the dravel folder below it.
TEST_F(logging_test, without_appdata_the_log_is_under_the_home_config_folder) {
    m_env.unset("APPDATA");
    m_env.set("HOME", m_folder.string());
    std::filesystem::create_directories(m_folder / ".config" / "KVX-Korvane");
    tvl::write_log_line("home", "h.cpp", 1, 2);
    EXPECT_NE(tvl_test::read_file(m_folder / ".config/KVX-Korvane/dravel/log.txt").find("\thome\n"),
              std::string::npos);
}

// 400 records of two lines each; a write cut by the other thread would break the record pattern.
TEST_F(logging_test, two_threads_logging_at_once_write_whole_records) {
    constexpr int per_thread = 200;
    const auto writer = [](const std::string& name) {
        for (int i = 0; i < per_thread; ++i) {
            tvl::write_log_line(name + " line " + std::to_string(i) + "\nsecond part", "t.cpp", 1,
                                1);
        }
    };
    std::thread a(writer, "alpha"), b(writer, "beta");
    a.join();
    b.join();
    const std::regex record(time_pattern +
                            "\tt\\.cpp\\(1:1\\):\n\n\t(alpha|beta) line \\d+\nsecond part\n");
    const auto text = log_text();
    int records = 0;
    // Counts whole records; exactly 2 * per_thread must match.
    for (std::sregex_iterator it(text.begin(), text.end(), record), end; it != end; ++it) {
        ++records;
    }
    EXPECT_EQ(records, 2 * per_thread);
    // Every byte belongs to a whole record.
    EXPECT_EQ(std::regex_replace(text, record, ""), "");
}

}  // namespace
