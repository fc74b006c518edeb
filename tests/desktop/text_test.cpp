// The focused control's text goes to the buffer file and back through the accessibility bus.
#include <gtest/gtest.h>

#include <fstream>

#include "../tvl/tvl_test_support.h"
#include "desktop_test_support.h"
#include "kvx_korvane/tvl/keyboard_manager.h"
#include "kvx_korvane/tvl/ui_automation.h"
#include "kvx_korvane/tvl/x11_desktop.linux.h"

namespace tvl = kvx_korvane::tvl;
using desktop_test::json;
using state = tvl::keyboard_manager::state;

namespace {

// Each test gets a fresh target application, a second application whose window plays the keyboard
// program, and a keyboard manager, created in that order.
class text_hand_over : public tvl_test::folder_test {
protected:
    void SetUp() override {
        folder_test::SetUp();
        m_app.emplace();
        m_keyboard_window.emplace();  // stands in for the keyboard program's window
        m_manager.emplace();
    }
    // Members are destroyed in the reverse order of their creation before the base class cleans
    // up.
    void TearDown() override {
        m_manager.reset();
        m_keyboard_window.reset();
        m_app.reset();
        folder_test::TearDown();
    }

    // Focuses a control of the target application with the given text and caret (set after the
    // focus, which selects an entry's whole text).
    void prepare(const std::string& widget, const std::string& text, int caret) {
        activate(m_app->window());
        m_app->focus(widget);
        if (!text.empty()) m_app->set_text(widget, text, caret);
        // Focus and activation pass through the window manager, so the test waits until the
        // application itself reports both.
        ASSERT_TRUE(desktop_test::run_main_loop_until([&] {
            const json now = m_app->state(widget);
            return now.value("has_focus", false) && now.value("active", false);
        }));
        // A freshly started application registers on the accessibility bus a moment later.
        const auto client = tvl::open_automation_client();
        ASSERT_TRUE(desktop_test::run_main_loop_until(
            [&] { return static_cast<bool>(tvl::get_focused_element(client)); }));
    }

    // The keyboard program takes the screen while the user edits.
    void switch_to_keyboard() { activate(m_keyboard_window->window()); }

    // An ASSERT inside this helper returns only from the helper; the calling test goes on unless
    // it checks for fatal failures.
    static void activate(unsigned long window) {
        tvl::x11::shared_connection conn;
        ASSERT_NE(conn.get(), nullptr);
        // An empty result counts as success; any other text is shown when the assertion fails.
        ASSERT_EQ(tvl::x11::activate_window(*conn.get(), window), "");
    }

    static unsigned long active_window() {
        tvl::x11::shared_connection conn;
        return tvl::x11::active_window(*conn.get());
    }

    std::string buffer_file() const { return tvl_test::read_file(m_manager->buffer_path()); }
    void write_buffer_file(const std::string& stored) const {
        // Binary mode keeps line breaks exactly as given, which the CRLF tests depend on.
        std::ofstream(m_manager->buffer_path(), std::ios::binary) << stored;
    }

    std::optional<desktop_test::test_application> m_app;
    std::optional<desktop_test::test_application> m_keyboard_window;
    std::optional<tvl::keyboard_manager> m_manager;
};

TEST_F(text_hand_over, buffer_file_is_named_after_appdata) {
    EXPECT_EQ(m_manager->buffer_path(),
              m_folder / "appdata" / "KVX-Korvane" / "dravel" / "keyboard_buffer.txt");
}

// The text has 28 characters with single line feeds (10 + 1 + 11 + 1 + 5). With the caret placed
// at its end, the returned caret is 28, although the buffer file holds 30 bytes with CRLF.
TEST_F(text_hand_over, multi_line_text_goes_out_with_crlf_and_comes_back_with_line_feeds) {
    std::filesystem::create_directories(m_manager->buffer_path().parent_path());
    prepare("text", "first line\nsecond line\nthird", -1);
    EXPECT_EQ(m_manager->activate_keyboard(), 28);
    EXPECT_EQ(buffer_file(), "first line\r\nsecond line\r\nthird");
    switch_to_keyboard();
    write_buffer_file("first line\r\nedited line\r\nthird");
    m_manager->deactivate_keyboard(28, state::commit);
    const json now = m_app->state("text");
    EXPECT_EQ(now["text"], "first line\nedited line\nthird");
    EXPECT_EQ(now["caret"], 28);
    EXPECT_TRUE(now["active"]);
}

TEST_F(text_hand_over, a_final_line_break_is_kept) {
    std::filesystem::create_directories(m_manager->buffer_path().parent_path());
    prepare("text", "one\ntwo\n", -1);
    m_manager->activate_keyboard();
    EXPECT_EQ(buffer_file(), "one\r\ntwo\r\n") << log_text();
    switch_to_keyboard();
    m_manager->deactivate_keyboard(-1, state::commit);
    EXPECT_EQ(m_app->state("text")["text"], "one\ntwo\n");
}

TEST_F(text_hand_over, caret_after_hello_is_five_and_comes_back) {
    std::filesystem::create_directories(m_manager->buffer_path().parent_path());
    prepare("entry", "hello world", 5);
    EXPECT_EQ(m_manager->activate_keyboard(), 5);
    switch_to_keyboard();
    m_manager->deactivate_keyboard(5, state::commit);
    EXPECT_EQ(m_app->state("entry")["caret"], 5);
}

// 11 is the length of "hello world", so a caret of -1 lands at the end.
TEST_F(text_hand_over, negative_caret_index_puts_the_caret_at_the_end) {
    std::filesystem::create_directories(m_manager->buffer_path().parent_path());
    prepare("entry", "hello world", 2);
    m_manager->activate_keyboard();
    switch_to_keyboard();
    m_manager->deactivate_keyboard(-1, state::commit);
    EXPECT_EQ(m_app->state("entry")["caret"], 11);
}

// The changed buffer file and caret 3 are ignored: text and caret stay as prepared, and only the
// window comes back.
TEST_F(text_hand_over, cancel_only_restores_the_window) {
    std::filesystem::create_directories(m_manager->buffer_path().parent_path());
    prepare("entry", "keep", 1);
    m_manager->activate_keyboard();
    switch_to_keyboard();
    write_buffer_file("changed");
    m_manager->deactivate_keyboard(3, state::cancel);
    EXPECT_EQ(active_window(), m_app->window());
    const json now = m_app->state("entry");
    EXPECT_EQ(now["text"], "keep");
    EXPECT_EQ(now["caret"], 1);
}

TEST_F(text_hand_over, read_only_entry_yields_its_text_and_refuses_the_new_one) {
    std::filesystem::create_directories(m_manager->buffer_path().parent_path());
    // Empty text skips set_text, so the entry keeps the text build_window gave it.
    prepare("readonly", "", 0);
    m_manager->activate_keyboard();
    EXPECT_EQ(buffer_file(), "fixed text");
    switch_to_keyboard();
    write_buffer_file("new text");
    m_manager->deactivate_keyboard(0, state::commit);
    EXPECT_EQ(m_app->state("readonly")["text"], "fixed text");
    const std::string log = log_text();
    const auto readonly = log.find("\tThe value is readonly\n");
    const auto refused = log.find("\tSetValue failed with 'Permission denied'\n");
    const auto failed = log.find("\tFailed to set the text of the focused element\n");
    ASSERT_NE(readonly, std::string::npos) << log;
    ASSERT_NE(refused, std::string::npos) << log;
    ASSERT_NE(failed, std::string::npos) << log;
    // The three log lines must appear in this order, not merely all be present.
    EXPECT_LT(readonly, refused);
    EXPECT_LT(refused, failed);
    EXPECT_NE(log.find("ui_automation.linux("), std::string::npos);
    EXPECT_NE(log.find("keyboard_manager.linux("), std::string::npos);
}

TEST_F(text_hand_over, commit_and_submit_presses_enter_after_the_text_and_before_the_caret) {
    std::filesystem::create_directories(m_manager->buffer_path().parent_path());
    prepare("entry", "draft", 5);
    m_manager->activate_keyboard();
    switch_to_keyboard();
    write_buffer_file("submitted text");
    m_manager->deactivate_keyboard(3, state::commit_and_submit);
    const auto written = m_app->wait_for([](const json& line) {
        return line["event"] == "text" && line["text"] == "submitted text";
    });
    ASSERT_TRUE(written);
    const auto enter = m_app->wait_event("activate", "entry");
    ASSERT_TRUE(enter);
    EXPECT_EQ((*enter)["text"], "submitted text");
    // The key travels through the X server, the caret through the accessibility bus; the
    // application may take them in either order, so only the outcome is certain.
    EXPECT_EQ(m_app->state("entry")["caret"], 3);
}

// Leftover file content must be replaced by an empty file. A caret of -1 comes back when no text
// could be read.
TEST_F(text_hand_over, control_without_text_gives_an_empty_file) {
    std::filesystem::create_directories(m_manager->buffer_path().parent_path());
    write_buffer_file("left over");
    prepare("button", "", 0);
    EXPECT_EQ(m_manager->activate_keyboard(), -1);
    EXPECT_EQ(buffer_file(), "") << log_text();
    EXPECT_NE(log_text().find("\tFailed to get text from element\n"), std::string::npos);
}

// The caret is given twice: in code points, as the application reports it, and in UTF-16 units, as
// the keyboard manager returns and takes it. The two differ by one for each character outside the
// Basic Multilingual Plane before the caret.
struct unicode_case {
    std::string widget;
    std::string text;
    int caret_code_points;
    int caret_utf16;
};

class unicode_text : public text_hand_over, public ::testing::WithParamInterface<unicode_case> {};

TEST_P(unicode_text, keeps_text_and_caret) {
    const unicode_case& c = GetParam();
    std::filesystem::create_directories(m_manager->buffer_path().parent_path());
    prepare(c.widget, c.text, c.caret_code_points);
    // activate_keyboard must convert the code-point caret set in prepare into UTF-16 units.
    EXPECT_EQ(m_manager->activate_keyboard(), c.caret_utf16);
    EXPECT_EQ(buffer_file(), c.text);
    switch_to_keyboard();
    m_manager->deactivate_keyboard(c.caret_utf16, state::commit);
    const json now = m_app->state(c.widget);
    EXPECT_EQ(now["text"], c.text);
    // The UTF-16 caret passed back must land on the same code-point position that was prepared.
    EXPECT_EQ(now["caret"], c.caret_code_points);
}

// The cases cover both the entry and the multi-line text view.
INSTANTIATE_TEST_SUITE_P(
    texts, unicode_text,
    ::testing::Values(unicode_case{"entry", "h\xC3\xA9llo w\xC3\xB6rld", 7, 7},
                      unicode_case{"entry",
                                   "ab\xF0\x9F\x98\x80"
                                   "cd",
                                   3, 4},
                      unicode_case{"entry", "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89 \xE2\x82\xAC", 4, 6},
                      unicode_case{"text", "\xE6\x97\xA5\xE6\x9C\xAC\xF0\x9F\x98\x80", 3, 4}));

}  // namespace
