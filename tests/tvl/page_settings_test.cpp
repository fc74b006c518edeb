// The page's settings that survive a restart of dravel: the selection options in a small file.
#include "kvx_korvane/tvl/page_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tvl = kvx_korvane::tvl;
using nlohmann::json;

namespace {

// Gives each test a folder under the system temp directory and deletes it again afterwards,
// whatever the test left in it.
class page_settings_file : public ::testing::Test {
protected:
    page_settings_file() {
        // The random seed and the test's name in the folder name keep different tests and
        // concurrent runs from sharing files.
        m_folder =
            std::filesystem::temp_directory_path() /
            ("page-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left over from an earlier run that ended before its destructor ran.
        std::filesystem::remove_all(m_folder);
    }
    ~page_settings_file() override { std::filesystem::remove_all(m_folder); }
    std::filesystem::path m_folder;
};

TEST(page_settings, options_from_the_page_message) {
    struct {
        json data;
        tvl::selection_options expected;
    } cases[] = {
        {{{"gaze-indicator", true}, {"drag-lock", false}}, {true, false}},
        {{{"drag-lock", true}}, {false, true}},                           // the other one stays
        {{{"gaze-indicator", "yes"}, {"drag-lock", 1}}, {false, false}},  // not booleans
        {json::array(), {false, false}},
    };
    // Each case starts from all-false current options, so a key that is missing or not a boolean
    // gives false; streaming the JSON shows which case failed.
    for (const auto& c : cases) {
        EXPECT_EQ(tvl::selection_options_from_page(c.data, {}), c.expected) << c.data;
    }
    // An absent key keeps its current value: gaze-indicator stays true from {true, true}, while
    // drag-lock becomes false.
    EXPECT_EQ(tvl::selection_options_from_page({{"drag-lock", false}}, {true, true}),
              (tvl::selection_options{true, false}));
    // The keys come out in alphabetical order in the script, drag-lock before gaze-indicator.
    EXPECT_EQ(tvl::apply_selection_options_script({true, false}),
              "applySelectionOptions({\"drag-lock\":false,\"gaze-indicator\":true});");
}

TEST_F(page_settings_file, saved_options_are_read_back_and_a_missing_file_is_nothing) {
    // Neither folder below m_folder exists yet, so saving has to create them.
    const auto path = m_folder / "KVX-Korvane" / "dravel" / "page_settings.json";
    std::string error;
    // A missing file gives no options and leaves the error empty, unlike a damaged file.
    EXPECT_FALSE(tvl::load_page_settings(path, error));
    EXPECT_EQ(error, "");
    ASSERT_TRUE(tvl::save_page_settings(path, {true, true}, error)) << error;
    EXPECT_EQ(tvl::load_page_settings(path, error), (tvl::selection_options{true, true}));
    ASSERT_TRUE(tvl::save_page_settings(path, {false, true}, error)) << error;
    EXPECT_EQ(tvl::load_page_settings(path, error), (tvl::selection_options{false, true}));
    // No file with the .new suffix may remain once the saves are done.
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".new"));
}

TEST_F(page_settings_file, a_damaged_file_is_reported_not_used) {
    std::filesystem::create_directories(m_folder);
    const auto path = m_folder / "page_settings.json";
    // Truncated JSON that cannot be parsed.
    std::ofstream(path) << "{\"gaze-indicator\": tru";
    std::string error;
    EXPECT_FALSE(tvl::load_page_settings(path, error));
    // The error names the path, and the damaged content gives no options.
    EXPECT_EQ(error, path.string() + " is not a JSON object");
}

}  // namespace
