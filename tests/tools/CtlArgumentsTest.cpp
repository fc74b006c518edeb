/*
 * Tests the control tool's command-line parsing. Typed words such as int32:5 become protobuf
 * values and are shown back through DescribeValue, while bad words fail with a reason. Function
 * and context names are matched regardless of case or taken as numbers, and each function family
 * gets its default request context. Each table pairs an input with its expected text, so a failing
 * row prints the word that broke.
 */
#include <gtest/gtest.h>

#include "CtlArguments.h"

using namespace orrelin_ctl;
using zds::orrel::RpcData;
using zds::orrel::RpcHeader;

// Only the first colon separates the kind, so "a b:c" stays whole. Hex input may be in either case
// and is shown lowercase with its byte count, and bool accepts 0.
TEST(CtlArguments, TypedWordsBecomeValues) {
    const std::pair<const char*, const char*> table[] = {
        {"bool:true", "bool: true"},
        {"bool:0", "bool: false"},
        {"int32:-5", "int32: -5"},
        {"uint32:7", "uint32: 7"},
        {"float:1.5", "float: 1.5"},
        {"double:2", "double: 2"},
        {"string:a b:c", "string: \"a b:c\""},
        {"string:", "string: \"\""},
        {"bytes:0a0B", "bytes: 0a0b (2 bytes)"},
        {"bytes:", "bytes:  (0 bytes)"},
        {"audio:destination: 1 volume: 5", "audioSettingsData: {destination: 1 volume: 5}"},
        {"tone:bassLevel: 3", "toneSettingsData: {bassLevel: 3}"},
    };
    for (const auto& [word, described] : table) {
        std::string error;
        auto value = ParseArgument(word, error);
        ASSERT_TRUE(value.has_value()) << word << ": " << error;
        EXPECT_EQ(DescribeValue(*value), described) << word;
    }
}

// The reason is matched as a substring of the error, so these rows pin only part of each message.
// An odd number of hex digits and a number beyond the int32 range both fail.
TEST(CtlArguments, BadWordsAreRefusedWithAReason) {
    const std::pair<const char*, const char*> table[] = {
        {"5", "has no kind"},
        {"int64:5", "unknown argument kind 'int64'"},
        {"int32:5x", "'5x' is not a valid int32 value"},
        {"int32:99999999999", "not a valid int32"},
        {"uint32:-1", "not a valid uint32"},
        {"bool:yes", "not a valid bool"},
        {"bytes:abc", "not a valid bytes"},
        {"bytes:zz", "not a valid bytes"},
        {"double:", "not a valid double"},
        {"audio:nonsense: 1", "not a valid audio"},
    };
    for (const auto& [word, reason] : table) {
        std::string error;
        EXPECT_FALSE(ParseArgument(word, error).has_value()) << word;
        EXPECT_NE(error.find(reason), std::string::npos) << word << ": " << error;
    }
}

TEST(CtlArguments, NamesComeFromTheSchema) {
    EXPECT_EQ(ParseFunction("GET_STATUS"), RpcData::GET_STATUS);
    EXPECT_EQ(ParseFunction("pltfm__os_is_locked"), RpcData::PLTFM__OS_IS_LOCKED);
    // A bare number is accepted as a function even when the schema has no name for it.
    EXPECT_EQ(ParseFunction("707"), 707);
    EXPECT_EQ(ParseFunction("NO_SUCH"), std::nullopt);
    EXPECT_EQ(ParseContext("remote_control"), RpcHeader::REMOTE_CONTROL);
    EXPECT_EQ(ParseContext("8"), 8);
    EXPECT_EQ(ParseContext("nowhere"), std::nullopt);
}

TEST(CtlArguments, TheContextFollowsTheFamily) {
    const std::pair<int, RpcHeader::Context> table[] = {
        {RpcData::GET_STATUS, RpcHeader::DEFAULT},
        {RpcData::EG__IS_TRACKING, RpcHeader::EYEGAZE},
        {RpcData::AUDIO__BEEP, RpcHeader::AUDIO_CONTROLLER},
        {RpcData::EDC__SEND_KEY, RpcHeader::EXTERNAL_DEVICE_CONTROL},
        {RpcData::IO__READ, RpcHeader::IO_CONTROLLER},
        {RpcData::PV__IS_CONNECTED, RpcHeader::PIVORA},
        {RpcData::PLTFM__RESTORE, RpcHeader::PLATFORM},
        {RpcData::RC__HAVE_BLASTER, RpcHeader::REMOTE_CONTROL},
        {4242, RpcHeader::DEFAULT},
    };
    for (const auto& [func, context] : table) EXPECT_EQ(DefaultContextFor(func), context) << func;
}
