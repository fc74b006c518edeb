/*
 * Tests conversions between the internal message and selection enums and their wire counterparts
 * in both directions. Message kinds map through a fixed table whose numbers differ between the two
 * sides, while selection kinds keep their numbers 0..5. An out-of-range value throws a
 * runtime_error and logs the same text.
 */
#include "kvx_korvane/tvl/ipc_messages.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tvl_test_support.h"

namespace tvl = kvx_korvane::tvl;

namespace {

using tvl::application_message_type;
using tvl::TarvelMessageTypes;

TEST(ipc_messages, kinds_convert_by_table) {
    // The four message kinds, each paired with its wire kind; both directions must agree.
    const std::pair<application_message_type, TarvelMessageTypes> table[] = {
        {application_message_type::default_gui_state, TarvelMessageTypes::DefaultGuiState},
        {application_message_type::selection_result_update, TarvelMessageTypes::SelectionResult},
        {application_message_type::gui_location, TarvelMessageTypes::GuiLocation},
        {application_message_type::access_method_settings_update,
         TarvelMessageTypes::AccessMethodSettings}};
    for (const auto& [internal, wire] : table) {
        EXPECT_EQ(tvl::internal_to_ipc(internal), wire);
        EXPECT_EQ(tvl::ipc_to_internal(wire), internal);
    }
    // The numbers do not match across sides: internal 2 becomes wire 1, and wire 2 becomes
    // internal 0.
    EXPECT_EQ(static_cast<int>(tvl::internal_to_ipc(application_message_type{2})), 1);
    EXPECT_EQ(static_cast<int>(tvl::ipc_to_internal(TarvelMessageTypes{2})), 0);
}

TEST(ipc_messages, click_kinds_keep_their_number) {
    // 0 to 5 is the whole accepted range; 6 is rejected below.
    for (int value = 0; value <= 5; ++value) {
        EXPECT_EQ(static_cast<int>(tvl::internal_to_ipc(tvl::selection_result{value})), value);
        EXPECT_EQ(static_cast<int>(tvl::ipc_to_internal(tvl::SelectionResultTypes{value})), value);
    }
}

class out_of_range : public tvl_test::folder_test {
protected:
    // Checks the exact thrown text and that the same text was logged as a message line; unlike the
    // database tests, it does not check the record's location.
    void expect_rejected(const std::function<void()>& call, const std::string& text) {
        try {
            call();
            ADD_FAILURE() << "no exception for " << text;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), text);
        }
        EXPECT_NE(log_text().find("\t" + text + "\n"), std::string::npos);
    }
};

TEST_F(out_of_range, values_are_logged_and_thrown) {
    // Each message includes the rejected number, negative ones too, such as -1 and -3.
    expect_rejected([] { tvl::internal_to_ipc(application_message_type{4}); },
                    "Unknown tvl internal message type: 4");
    expect_rejected([] { tvl::ipc_to_internal(TarvelMessageTypes{-1}); },
                    "Unknown ipc message type: -1");
    expect_rejected([] { tvl::internal_to_ipc(tvl::selection_result{6}); },
                    "Unknown internal selection type 6");
    expect_rejected([] { tvl::ipc_to_internal(tvl::SelectionResultTypes{-3}); },
                    "Unknown ipc selection type -3");
}

}  // namespace
