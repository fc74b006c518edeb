/*
 * Maps a request header's context value to the name of the channel that serves it. The broker
 * matches these names against the channel table to find the queue for each context.
 */
#include "RpcChannels.h"

#include "orrelin.pb.h"

std::optional<std::string_view> ChannelNameForContext(int context) {
    using zds::orrel::RpcHeader;
    switch (context) {
        case RpcHeader::DEFAULT:
            return "GENERAL";
        case RpcHeader::EYEGAZE:
            return "EYEGAZE";
        case RpcHeader::AUDIO_CONTROLLER:
            return "AUDIO";
        case RpcHeader::EXTERNAL_DEVICE_CONTROL:
            return "HID";
        case RpcHeader::IO_CONTROLLER:
            return "IO";
        case RpcHeader::PIVORA:
            return "PIVORA";
        case RpcHeader::PLATFORM:
            return "PLATFORM";
        case RpcHeader::REMOTE_CONTROL:
            return "IRCOMM";
        // Unlisted context values give nothing, and the broker then answers with an
        // unrecognized-context error.
        default:
            return std::nullopt;
    }
}
