// The EDC__ requests against a recording computer-access device: report bytes, button masking,
// argument defaults, and the connected / clear-to-send answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComputerAccessDevice.h"
#include "ComputerAccessHandlers.h"
#include "RecordingObject.h"
#include "RequestLogic.h"
#include "computeraccess/ComputerAccessOperations.h"

namespace {

using orrelin_test::BoolValue;
using orrelin_test::Int32Value;
using orrelin_test::StringValue;
using zds::orrel::RpcData;
using zds::orrel::Value;

using RecordingComputerAccess =
    sim::ComputerAccessOperations<orrelin_test::RecordingObject<ComputerAccess>>;

// Runs one request through ComputerAccessHandlers on edc via orrelin_test::RunRequest and returns
// the reply as text such as "bool:true".
std::string Handle(CComputerAccess& edc, RpcData::Function func, const std::vector<Value>& args) {
    return orrelin_test::RunRequest(edc, ComputerAccessHandlers(), func, args);
}

// One table row: the request and its arguments, whether the device reports itself connected, the
// expected reply text, and every call the recording device must see, in order.
struct Case {
    const char* name;
    RpcData::Function func;
    std::vector<Value> args;
    bool connected;
    std::string reply;
    std::vector<std::string> calls;
};

// gtest prints parameters with this, so a failing row is shown by its name rather than a byte
// dump.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class EdcWithDevice : public ::testing::TestWithParam<Case> {};

TEST_P(EdcWithDevice, RepliesAndReports) {
    const Case& c = GetParam();
    RecordingComputerAccess device;
    // The recorder answers IsHardwareConnected with the text "1" or "0". It is the only answer set
    // here, so any other query gets the recorder's default.
    device.answers["IsHardwareConnected"] = c.connected ? "1" : "0";
    CComputerAccess edc;
    // device is declared before edc, so it is destroyed after edc and stays valid for as long as
    // edc holds it.
    edc.Device().Attach(&device);
    EXPECT_EQ(Handle(edc, c.func, c.args), c.reply);
    // The whole call log is compared, so any extra, missing or reordered call fails the row.
    EXPECT_EQ(device.calls, c.calls);
}

// Every key or mouse send asks this first.
const char* kConnected = "IsHardwareConnected()";

// Key reports are two bytes, the low byte of each argument: a missing or non-integer second
// argument repeats the first (4 gives 04 04), a non-integer first counts as 0, and both 0x1ff and
// -1 give ff. Mouse reports put buttons first, masked to the low three bits (13 gives 05, 8 gives
// 00, -1 gives 07), then x and y. Missing or non-integer buttons take y, and a missing y counts as
// 0. When the device is disconnected nothing is sent, but the reply is still true.
INSTANTIATE_TEST_SUITE_P(
    Table, EdcWithDevice,
    ::testing::Values(
        Case{"KeyTwoArguments",
             RpcData::EDC__SEND_KEY,
             {Int32Value(2), Int32Value(0x1e)},
             true,
             "bool:true",
             {kConnected, "SendKeyReport(02 1e, 2)", "CompleteKeyReport()"}},
        Case{"KeySingleArgumentRepeats",
             RpcData::EDC__SEND_KEY,
             {Int32Value(4)},
             true,
             "bool:true",
             {kConnected, "SendKeyReport(04 04, 2)", "CompleteKeyReport()"}},
        Case{"KeyNoArguments",
             RpcData::EDC__SEND_KEY,
             {},
             true,
             "bool:true",
             {kConnected, "SendKeyReport(00 00, 2)", "CompleteKeyReport()"}},
        Case{"KeyMistypedFirstCountsAsZero",
             RpcData::EDC__SEND_KEY,
             {StringValue("a"), Int32Value(7)},
             true,
             "bool:true",
             {kConnected, "SendKeyReport(00 07, 2)", "CompleteKeyReport()"}},
        Case{"KeyMistypedSecondTakesFirst",
             RpcData::EDC__SEND_KEY,
             {Int32Value(9), BoolValue(true)},
             true,
             "bool:true",
             {kConnected, "SendKeyReport(09 09, 2)", "CompleteKeyReport()"}},
        Case{"KeyLowBytesOnly",
             RpcData::EDC__SEND_KEY,
             {Int32Value(0x1ff), Int32Value(-1)},
             true,
             "bool:true",
             {kConnected, "SendKeyReport(ff ff, 2)", "CompleteKeyReport()"}},
        Case{"KeyDisconnectedSendsNothing",
             RpcData::EDC__SEND_KEY,
             {Int32Value(4)},
             false,
             "bool:true",
             {kConnected}},
        Case{"MouseButtons13SendsFive",
             RpcData::EDC__SEND_MOUSE,
             {Int32Value(10), Int32Value(-3), Int32Value(13)},
             true,
             "bool:true",
             {kConnected, "SendMouseReport(05 0a fd, 3)"}},
        Case{"MouseButtonsSeven",
             RpcData::EDC__SEND_MOUSE,
             {Int32Value(1), Int32Value(2), Int32Value(7)},
             true,
             "bool:true",
             {kConnected, "SendMouseReport(07 01 02, 3)"}},
        Case{"MouseButtonsEightAreMasked",
             RpcData::EDC__SEND_MOUSE,
             {Int32Value(1), Int32Value(2), Int32Value(8)},
             true,
             "bool:true",
             {kConnected, "SendMouseReport(00 01 02, 3)"}},
        Case{"MouseNegativeButtonsAreMasked",
             RpcData::EDC__SEND_MOUSE,
             {Int32Value(1), Int32Value(2), Int32Value(-1)},
             true,
             "bool:true",
             {kConnected, "SendMouseReport(07 01 02, 3)"}},
        Case{"MouseMissingButtonsTakeSecond",
             RpcData::EDC__SEND_MOUSE,
             {Int32Value(3), Int32Value(6)},
             true,
             "bool:true",
             {kConnected, "SendMouseReport(06 03 06, 3)"}},
        Case{"MouseMissingButtonsTakeSecondMasked",
             RpcData::EDC__SEND_MOUSE,
             {Int32Value(3), Int32Value(0x0d)},
             true,
             "bool:true",
             {kConnected, "SendMouseReport(05 03 0d, 3)"}},
        Case{"MouseSingleArgument",
             RpcData::EDC__SEND_MOUSE,
             {Int32Value(3)},
             true,
             "bool:true",
             {kConnected, "SendMouseReport(00 03 00, 3)"}},
        Case{"MouseNoArguments",
             RpcData::EDC__SEND_MOUSE,
             {},
             true,
             "bool:true",
             {kConnected, "SendMouseReport(00 00 00, 3)"}},
        Case{"MouseMistypedButtonsTakeSecond",
             RpcData::EDC__SEND_MOUSE,
             {Int32Value(1), Int32Value(2), BoolValue(true)},
             true,
             "bool:true",
             {kConnected, "SendMouseReport(02 01 02, 3)"}},
        Case{"MouseDisconnectedSendsNothing",
             RpcData::EDC__SEND_MOUSE,
             {Int32Value(1), Int32Value(2), Int32Value(1)},
             false,
             "bool:true",
             {kConnected}},
        Case{"Available", RpcData::EDC__IS_AVAILABLE, {}, true, "bool:true", {}},
        Case{"Connected", RpcData::EDC__HARDWARE_CONNECTED, {}, true, "bool:true", {kConnected}},
        Case{"Disconnected",
             RpcData::EDC__HARDWARE_CONNECTED,
             {},
             false,
             "bool:false",
             {kConnected}},
        Case{"ClearToSend",
             RpcData::EDC__CLEAR_TO_SEND,
             {},
             true,
             "bool:true",
             {"IsClearToSend()"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Row for a CComputerAccess with nothing attached: only the request, its arguments and the reply.
struct NoDeviceCase {
    const char* name;
    RpcData::Function func;
    std::vector<Value> args;
    std::string reply;
};

void PrintTo(const NoDeviceCase& c, std::ostream* os) {
    *os << c.name;
}

class EdcWithoutDevice : public ::testing::TestWithParam<NoDeviceCase> {};

TEST_P(EdcWithoutDevice, Replies) {
    // Without a device the two sends still answer true, while the three queries answer false.
    CComputerAccess edc;  // never bound: no device
    EXPECT_EQ(Handle(edc, GetParam().func, GetParam().args), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EdcWithoutDevice,
    ::testing::Values(NoDeviceCase{"Key", RpcData::EDC__SEND_KEY, {Int32Value(4)}, "bool:true"},
                      NoDeviceCase{"Mouse",
                                   RpcData::EDC__SEND_MOUSE,
                                   {Int32Value(1), Int32Value(1), Int32Value(1)},
                                   "bool:true"},
                      NoDeviceCase{"Available", RpcData::EDC__IS_AVAILABLE, {}, "bool:false"},
                      NoDeviceCase{"Connected", RpcData::EDC__HARDWARE_CONNECTED, {}, "bool:false"},
                      NoDeviceCase{"ClearToSend", RpcData::EDC__CLEAR_TO_SEND, {}, "bool:false"}),
    [](const auto& info) { return std::string(info.param.name); });

// The clear-to-send reply follows the device's IsClearToSend answer, so "0" gives false. No
// connected check comes before it.
TEST(EdcClearToSendTest, FollowsTheDevice) {
    RecordingComputerAccess device;
    device.answers["IsClearToSend"] = "0";
    CComputerAccess edc;
    edc.Device().Attach(&device);
    EXPECT_EQ(Handle(edc, RpcData::EDC__CLEAR_TO_SEND, {}), "bool:false");
}

}  // namespace
