// The EDC__ requests against a recording computer-access device: report bytes, button masking,
// argument defaults, and the connected / clear-to-send answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ComputerAccess.h"
#include "ComputerAccessDevice.h"
#include "ComputerAccessHandlers.h"
#include "RequestLogic.h"
#include "ServiceProcess.h"

namespace {

using orrelin_test::BoolValue;
using orrelin_test::Describe;
using orrelin_test::Int32Value;
using orrelin_test::StringValue;
using zds::orrel::RpcData;
using zds::orrel::Value;

std::string Bytes(const uint8_t* p, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i ? " %02x" : "%02x", p[i]);
        text += hex;
    }
    return text;
}

// Records calls in the simulated library's journal form.
class RecordingComputerAccess final : public ComputerAccess {
public:
    std::vector<std::string> calls;
    bool connected = true;
    bool clearToSend = true;

    const char16_t* GetName() override { return u"RecordingComputerAccess"; }
    const char16_t* GetVersion() override { return u""; }
    void Release() override { calls.push_back("Release()"); }
    bool IsHardwareConnected() override {
        return calls.push_back("IsHardwareConnected()"), connected;
    }
    bool IsClearToSend() override { return calls.push_back("IsClearToSend()"), clearToSend; }
    void SendKeyReport(const uint8_t* p, int n) override {
        calls.push_back("SendKeyReport(" + Bytes(p, n) + ", " + std::to_string(n) + ")");
    }
    void SendMouseReport(const uint8_t* p, int n) override {
        calls.push_back("SendMouseReport(" + Bytes(p, n) + ", " + std::to_string(n) + ")");
    }
    void CompleteKeyReport() override { calls.push_back("CompleteKeyReport()"); }
};

using Logic = int (*)(CComputerAccess&, RpcCall&);

std::string Handle(CComputerAccess& edc, Logic logic, const std::vector<Value>& args) {
    return orrelin_test::RunRequestLogic(edc, logic, args);
}

struct Case {
    const char* name;
    Logic logic;
    std::vector<Value> args;
    bool connected;
    std::string reply;
    std::vector<std::string> calls;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class EdcWithDevice : public ::testing::TestWithParam<Case> {};

TEST_P(EdcWithDevice, RepliesAndReports) {
    const Case& c = GetParam();
    RecordingComputerAccess device;
    device.connected = c.connected;
    CComputerAccess edc;
    edc.AttachDevice(&device);
    EXPECT_EQ(Handle(edc, c.logic, c.args), c.reply);
    EXPECT_EQ(device.calls, c.calls);
}

const char* kConnected = "IsHardwareConnected()";

INSTANTIATE_TEST_SUITE_P(
    Table, EdcWithDevice,
    ::testing::Values(
        Case{"KeyTwoArguments",
             EdcSendKey,
             {Int32Value(2), Int32Value(0x1e)},
             true,
             "bool:true",
             {kConnected, "SendKeyReport(02 1e, 2)", "CompleteKeyReport()"}},
        Case{"KeySingleArgumentRepeats",
             EdcSendKey,
             {Int32Value(4)},
             true,
             "bool:true",
             {kConnected, "SendKeyReport(04 04, 2)", "CompleteKeyReport()"}},
        Case{"KeyNoArguments",
             EdcSendKey,
             {},
             true,
             "bool:true",
             {kConnected, "SendKeyReport(00 00, 2)", "CompleteKeyReport()"}},
        Case{"KeyMistypedFirstCountsAsZero",
             EdcSendKey,
             {StringValue("a"), Int32Value(7)},
             true,
             "bool:true",
             {kConnected, "SendKeyReport(00 07, 2)", "CompleteKeyReport()"}},
        Case{"KeyMistypedSecondTakesFirst",
             EdcSendKey,
             {Int32Value(9), BoolValue(true)},
             true,
             "bool:true",
             {kConnected, "SendKeyReport(09 09, 2)", "CompleteKeyReport()"}},
        Case{"KeyLowBytesOnly",
             EdcSendKey,
             {Int32Value(0x1ff), Int32Value(-1)},
             true,
             "bool:true",
             {kConnected, "SendKeyReport(ff ff, 2)", "CompleteKeyReport()"}},
        Case{"KeyDisconnectedSendsNothing",
             EdcSendKey,
             {Int32Value(4)},
             false,
             "bool:true",
             {kConnected}},
        Case{"MouseButtons13SendsFive",
             EdcSendMouse,
             {Int32Value(10), Int32Value(-3), Int32Value(13)},
             true,
             "bool:true",
             {kConnected, "SendMouseReport(05 0a fd, 3)"}},
        Case{"MouseButtonsSeven",
             EdcSendMouse,
             {Int32Value(1), Int32Value(2), Int32Value(7)},
             true,
             "bool:true",
             {kConnected, "SendMouseReport(07 01 02, 3)"}},
        Case{"MouseButtonsEightAreMasked",
             EdcSendMouse,
             {Int32Value(1), Int32Value(2), Int32Value(8)},
             true,
             "bool:true",
             {kConnected, "SendMouseReport(00 01 02, 3)"}},
        Case{"MouseNegativeButtonsAreMasked",
             EdcSendMouse,
             {Int32Value(1), Int32Value(2), Int32Value(-1)},
             true,
             "bool:true",
             {kConnected, "SendMouseReport(07 01 02, 3)"}},
        Case{"MouseMissingButtonsTakeSecond",
             EdcSendMouse,
             {Int32Value(3), Int32Value(6)},
             true,
             "bool:true",
             {kConnected, "SendMouseReport(06 03 06, 3)"}},
        Case{"MouseMissingButtonsTakeSecondMasked",
             EdcSendMouse,
             {Int32Value(3), Int32Value(0x0d)},
             true,
             "bool:true",
             {kConnected, "SendMouseReport(05 03 0d, 3)"}},
        Case{"MouseSingleArgument",
             EdcSendMouse,
             {Int32Value(3)},
             true,
             "bool:true",
             {kConnected, "SendMouseReport(00 03 00, 3)"}},
        Case{"MouseNoArguments",
             EdcSendMouse,
             {},
             true,
             "bool:true",
             {kConnected, "SendMouseReport(00 00 00, 3)"}},
        Case{"MouseMistypedButtonsTakeSecond",
             EdcSendMouse,
             {Int32Value(1), Int32Value(2), BoolValue(true)},
             true,
             "bool:true",
             {kConnected, "SendMouseReport(02 01 02, 3)"}},
        Case{"MouseDisconnectedSendsNothing",
             EdcSendMouse,
             {Int32Value(1), Int32Value(2), Int32Value(1)},
             false,
             "bool:true",
             {kConnected}},
        Case{"Available", EdcIsAvailable, {}, true, "bool:true", {}},
        Case{"Connected", EdcHardwareConnected, {}, true, "bool:true", {kConnected}},
        Case{"Disconnected", EdcHardwareConnected, {}, false, "bool:false", {kConnected}},
        Case{"ClearToSend", EdcClearToSend, {}, true, "bool:true", {"IsClearToSend()"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct NoDeviceCase {
    const char* name;
    Logic logic;
    std::vector<Value> args;
    std::string reply;
};

void PrintTo(const NoDeviceCase& c, std::ostream* os) {
    *os << c.name;
}

class EdcWithoutDevice : public ::testing::TestWithParam<NoDeviceCase> {};

TEST_P(EdcWithoutDevice, Replies) {
    CComputerAccess edc;  // never bound: no device
    EXPECT_EQ(Handle(edc, GetParam().logic, GetParam().args), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EdcWithoutDevice,
    ::testing::Values(NoDeviceCase{"Key", EdcSendKey, {Int32Value(4)}, "bool:true"},
                      NoDeviceCase{"Mouse",
                                   EdcSendMouse,
                                   {Int32Value(1), Int32Value(1), Int32Value(1)},
                                   "bool:true"},
                      NoDeviceCase{"Available", EdcIsAvailable, {}, "bool:false"},
                      NoDeviceCase{"Connected", EdcHardwareConnected, {}, "bool:false"},
                      NoDeviceCase{"ClearToSend", EdcClearToSend, {}, "bool:false"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EdcClearToSendTest, FollowsTheDevice) {
    RecordingComputerAccess device;
    device.clearToSend = false;
    CComputerAccess edc;
    edc.AttachDevice(&device);
    EXPECT_EQ(Handle(edc, EdcClearToSend, {}), "bool:false");
}

}  // namespace

namespace {

TEST(EdcRegistration, EveryExternalDeviceControlFunctionHasAHandler) {
    HandlerTable table;
    RegisterComputerAccessHandlers(table);
    std::vector<int> functions;
    for (const auto& [func, handler] : table) {
        functions.push_back(func);
        EXPECT_NE(handler, nullptr);
    }
    EXPECT_EQ(functions,
              (std::vector<int>{RpcData::EDC__SEND_KEY, RpcData::EDC__SEND_MOUSE,
                                RpcData::EDC__IS_AVAILABLE, RpcData::EDC__HARDWARE_CONNECTED,
                                RpcData::EDC__CLEAR_TO_SEND}));
}

}  // namespace
