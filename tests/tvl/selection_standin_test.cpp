// The selection channel against the stand-in selection program, a separate process.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "kvx_korvane/tvl/selection_ipc_channel.h"
#include "tvl_test_support.h"

namespace tvl = kvx_korvane::tvl;
using namespace std::chrono_literals;

namespace {

class standin_test : public tvl_test::folder_test {};

// The channel gets its settings source and a result before run starts, so both are waiting when
// the selection-standin process connects. The process prints each frame it receives; the result
// frame must come before the settings frame. The message the process sends back must then reach
// the channel's client.
TEST_F(standin_test, the_stand_in_receives_the_result_then_the_settings_and_answers) {
    tvl::selection_ipc_channel channel(
        [] { return tvl::access_method_settings{1, 1, 900, 1000, 0, -1, -1, 0}; });
    channel.remember_access_method_settings(tvl::access_method_settings{});
    channel.publish(tvl::selection_result::right_click);
    std::thread runner([&] { channel.run(); });

    const std::string command = std::string("'") + ORRELIN_BIN_DIR +
                                "/selection-standin' --dravel --no-stdin --count 2 --send 4:2";
    FILE* standin = ::popen(command.c_str(), "r");
    ASSERT_NE(standin, nullptr);
    std::string output;
    char line[512];
    while (std::fgets(line, sizeof line, standin) != nullptr) output += line;
    EXPECT_EQ(::pclose(standin), 0) << output;

    const auto result = output.find("frame category=4 type=0 size=4 hex=05000000");
    const auto settings = output.find(
        "frame category=4 type=3 size=32 hex=0100000001000000840300"
        "00e803000000000000ffffffffffffffff00000000");
    EXPECT_NE(result, std::string::npos) << output;
    EXPECT_NE(settings, std::string::npos) << output;
    EXPECT_LT(result, settings);

    local_socket::MessageRef received;
    // Polls up to 500 times with 10 ms sleeps, about five seconds, because the reply arrives on
    // the runner thread.
    for (int i = 0; i < 500 && !received; ++i) {
        received.reset(channel.client().popReceivedMessage());
        if (!received) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(received);
    EXPECT_EQ(received->header->category, 4);
    EXPECT_EQ(received->header->type, 2);  // DefaultGuiState

    // join waits for run, which the test ends through stop, so stop has to come first.
    channel.stop();
    runner.join();
}

}  // namespace
