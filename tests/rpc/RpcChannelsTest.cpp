/*
 * Checks how an RPC header's context number maps to a channel name, and the fixed list of
 * channels. Each known context maps to its own named channel, while unlisted numbers such as 8, -1
 * and 1000 map to none. No context number reaches BLUETOOTH, although it still sits seventh in
 * kRpcChannels.
 */
#include <gtest/gtest.h>

#include "RpcChannels.h"
#include "orrelin.pb.h"

TEST(RpcChannels, ContextsReachTheirChannelsAndNothingReachesBluetooth) {
    using zds::orrel::RpcHeader;
    const std::pair<int, std::optional<std::string_view>> table[] = {
        {RpcHeader::DEFAULT, "GENERAL"},
        {RpcHeader::EYEGAZE, "EYEGAZE"},
        {RpcHeader::AUDIO_CONTROLLER, "AUDIO"},
        {RpcHeader::EXTERNAL_DEVICE_CONTROL, "HID"},
        {RpcHeader::IO_CONTROLLER, "IO"},
        {RpcHeader::PIVORA, "PIVORA"},
        {RpcHeader::PLATFORM, "PLATFORM"},
        {RpcHeader::REMOTE_CONTROL, "IRCOMM"},
        {8, std::nullopt},
        {-1, std::nullopt},
        {1000, std::nullopt},
    };
    for (const auto& [context, channel] : table)
        EXPECT_EQ(ChannelNameForContext(context), channel) << context;
    // The sweep also covers negative and unlisted numbers, not only the table's rows.
    for (int context = -2; context < 20; ++context)
        EXPECT_NE(ChannelNameForContext(context), "BLUETOOTH");
}

TEST(RpcChannels, NineChannelsInStartOrder) {
    std::vector<std::string_view> names;
    for (const RpcChannel& channel : kRpcChannels) names.push_back(channel.name);
    EXPECT_EQ(names, (std::vector<std::string_view>{"GENERAL", "PLATFORM", "IO", "AUDIO", "EYEGAZE",
                                                    "PIVORA", "BLUETOOTH", "HID", "IRCOMM"}));
}
