// The RC__ requests against a scripted IR device: replies, exact device calls, and the refusals
// of sizes and byte strings the library must never see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "IRCommunication.h"
#include "IRController.h"
#include "IRHandlers.h"
#include "RequestLogic.h"
#include "ServiceProcess.h"

namespace {

using orrelin_test::BoolValue;
using orrelin_test::BytesValue;
using orrelin_test::Describe;
using orrelin_test::kValueErrorReply;
using orrelin_test::Int32Value;
using zds::orrel::RpcData;
using zds::orrel::Value;

// Answers what the test sets; records every call in the simulated library's journal form.
class ScriptedIR final : public IRController {
public:
    std::vector<std::string> calls;
    bool captured = false;
    bool retrieveResult = true;
    std::string learned;      // bytes RetrieveSignal copies (at most the buffer's size)
    int reportedLength = -2;  // -2: the length of learned
    bool sendResult = true;
    std::string sent;            // the record SendSignal received
    std::vector<int32_t> codes;  // capabilities listed
    int reportedCount = -2;      // -2: the number of codes
    int roomSeen = -1;

    const char16_t* GetName() override { return u"ScriptedIR"; }
    const char16_t* GetVersion() override { return u""; }
    void Release() override { calls.push_back("Release()"); }
    bool SendSignal(const LIR_SIGNAL* p, int flags) override {
        sent.assign(reinterpret_cast<const char*>(p), sizeof(LIR_SIGNAL));
        calls.push_back("SendSignal(record, " + std::to_string(flags) + ")");
        return sendResult;
    }
    int GetLastError() override { return calls.push_back("GetLastError()"), 0; }
    void BeginCapture() override { calls.push_back("BeginCapture()"); }
    void EndCapture() override { calls.push_back("EndCapture()"); }
    bool IsSignalCaptured() override { return calls.push_back("IsSignalCaptured()"), captured; }
    bool RetrieveSignal(uint8_t* buffer, int size, int* length) override {
        calls.push_back("RetrieveSignal(" + std::to_string(size) + ")");
        if (buffer == nullptr || length == nullptr) calls.push_back("null buffer");
        if (!retrieveResult) return false;
        std::memcpy(buffer, learned.data(), std::min<size_t>(learned.size(), size));
        *length = reportedLength == -2 ? static_cast<int>(learned.size()) : reportedLength;
        return true;
    }
    void Suspend() override { calls.push_back("Suspend()"); }
    void Resume() override { calls.push_back("Resume()"); }
    int GetFirmwareVersion() override { return calls.push_back("GetFirmwareVersion()"), 0; }
    int GetCapabilities(int32_t* list, int max) override {
        calls.push_back("GetCapabilities(" + std::to_string(max) + ")");
        std::copy_n(codes.begin(), std::min<size_t>(codes.size(), max), list);
        return reportedCount == -2 ? static_cast<int>(codes.size()) : reportedCount;
    }
};

using Logic = int (*)(CIRCommunication&, RpcCall&);

std::string Handle(CIRCommunication& ir, Logic logic, const std::vector<Value>& args) {
    return orrelin_test::RunRequestLogic(ir, logic, args);
}

std::string Record(uint8_t fill) {
    return std::string(sizeof(LIR_SIGNAL), static_cast<char>(fill));
}


// ---- without a device ----

struct NoDeviceCase {
    const char* name;
    Logic logic;
    std::vector<Value> args;
    std::string reply;
};

void PrintTo(const NoDeviceCase& c, std::ostream* os) {
    *os << c.name;
}

class IRWithoutDevice : public ::testing::TestWithParam<NoDeviceCase> {};

TEST_P(IRWithoutDevice, Replies) {
    CIRCommunication ir;  // never bound: no device
    EXPECT_EQ(Handle(ir, GetParam().logic, GetParam().args), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IRWithoutDevice,
    ::testing::Values(
        NoDeviceCase{"Suspend", IRSuspend, {}, ""}, NoDeviceCase{"Resume", IRResume, {}, ""},
        NoDeviceCase{"BeginCapture", IRBeginCapture, {}, ""},
        NoDeviceCase{"EndCapture", IREndCapture, {}, ""},
        NoDeviceCase{"Captured", IRDataCaptured, {}, "bool:false"},
        NoDeviceCase{"RetrieveWithoutSize", IRRetrieveData, {}, "bool:false bytes:"},
        NoDeviceCase{"RetrieveFour", IRRetrieveData, {Int32Value(4)}, "bool:false bytes:00000000"},
        NoDeviceCase{"RetrieveNegative", IRRetrieveData, {Int32Value(-1)}, kValueErrorReply},
        NoDeviceCase{"Send", IRSendData, {BytesValue(Record(1))}, "bool:false"},
        NoDeviceCase{"SendNothing", IRSendData, {}, "bool:false"},
        NoDeviceCase{"HaveBlaster", IRHaveBlaster, {}, "bool:false"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- with a device ----

class IRWithDevice : public ::testing::Test {
protected:
    IRWithDevice() { ir.AttachDevice(&device); }
    ScriptedIR device;
    CIRCommunication ir;
};

TEST_F(IRWithDevice, RequestsWithoutReplyReachTheDevice) {
    EXPECT_EQ(Handle(ir, IRSuspend, {}), "");
    EXPECT_EQ(Handle(ir, IRResume, {}), "");
    EXPECT_EQ(Handle(ir, IRBeginCapture, {}), "");
    EXPECT_EQ(Handle(ir, IREndCapture, {}), "");
    EXPECT_EQ(device.calls, (std::vector<std::string>{"Suspend()", "Resume()", "BeginCapture()",
                                                      "EndCapture()"}));
}

TEST_F(IRWithDevice, CapturedAsksTheDevice) {
    EXPECT_EQ(Handle(ir, IRDataCaptured, {}), "bool:false");
    device.captured = true;
    EXPECT_EQ(Handle(ir, IRDataCaptured, {}), "bool:true");
}

struct RetrieveCase {
    const char* name;
    std::vector<Value> args;
    bool result;
    std::string learned;
    int reportedLength;  // -2: the learned length
    std::string reply;
    std::vector<std::string> calls;
};

void PrintTo(const RetrieveCase& c, std::ostream* os) {
    *os << c.name;
}

class IRRetrieve : public ::testing::TestWithParam<RetrieveCase> {};

TEST_P(IRRetrieve, RepliesResultAndBytes) {
    const RetrieveCase& c = GetParam();
    ScriptedIR device;
    device.retrieveResult = c.result;
    device.learned = c.learned;
    device.reportedLength = c.reportedLength;
    CIRCommunication ir;
    ir.AttachDevice(&device);
    EXPECT_EQ(Handle(ir, IRRetrieveData, c.args), c.reply);
    EXPECT_EQ(device.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IRRetrieve,
    ::testing::Values(
        RetrieveCase{
            "WithoutSizeAsksForZero", {}, true, "", -2, "bool:true bytes:", {"RetrieveSignal(0)"}},
        RetrieveCase{"MistypedSizeCountsAsZero",
                     {BoolValue(true)},
                     true,
                     "",
                     -2,
                     "bool:true bytes:",
                     {"RetrieveSignal(0)"}},
        RetrieveCase{"ShorterThanAskedFor",
                     {Int32Value(8)},
                     true,
                     "\x01\x02\x03\x04",
                     -2,
                     "bool:true bytes:01020304",
                     {"RetrieveSignal(8)"}},
        RetrieveCase{"ExactSize",
                     {Int32Value(4)},
                     true,
                     "\x01\x02\x03\x04",
                     -2,
                     "bool:true bytes:01020304",
                     {"RetrieveSignal(4)"}},
        RetrieveCase{"ReportedLengthAboveSizeIsClamped",
                     {Int32Value(3)},
                     true,
                     "\x01\x02\x03\x04\x05",
                     -2,
                     "bool:true bytes:010203",
                     {"RetrieveSignal(3)"}},
        RetrieveCase{"HugeReportedLengthIsClamped",
                     {Int32Value(2)},
                     true,
                     "\x0a\x0b",
                     0x7fffffff,
                     "bool:true bytes:0a0b",
                     {"RetrieveSignal(2)"}},
        RetrieveCase{"NegativeReportedLengthIsEmpty",
                     {Int32Value(2)},
                     true,
                     "\x0a\x0b",
                     -5,
                     "bool:true bytes:",
                     {"RetrieveSignal(2)"}},
        RetrieveCase{"FailureRepliesSizeZeroBytes",
                     {Int32Value(3)},
                     false,
                     "\x01",
                     -2,
                     "bool:false bytes:000000",
                     {"RetrieveSignal(3)"}},
        RetrieveCase{"NegativeSizeIsRefused", {Int32Value(-1)}, true, "\x01", -2, kValueErrorReply, {}},
        RetrieveCase{"SizeAboveOneMebibyteIsRefused",
                     {Int32Value((1 << 20) + 1)},
                     true,
                     "\x01",
                     -2,
                     kValueErrorReply,
                     {}},
        RetrieveCase{"OneMebibyteIsAllowed",
                     {Int32Value(1 << 20)},
                     true,
                     "\x01",
                     -2,
                     "bool:true bytes:01",
                     {"RetrieveSignal(1048576)"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SendCase {
    const char* name;
    std::vector<Value> args;
    std::string reply;
    bool reachesDevice;
};

void PrintTo(const SendCase& c, std::ostream* os) {
    *os << c.name;
}

class IRSend : public ::testing::TestWithParam<SendCase> {};

TEST_P(IRSend, RefusesShortBytesAndPassesRecords) {
    const SendCase& c = GetParam();
    ScriptedIR device;
    CIRCommunication ir;
    ir.AttachDevice(&device);
    EXPECT_EQ(Handle(ir, IRSendData, c.args), c.reply);
    EXPECT_EQ(device.calls.size(), c.reachesDevice ? 1u : 0u);
    if (c.reachesDevice) {
        EXPECT_EQ(device.sent, c.args[0].bytes().substr(0, sizeof(LIR_SIGNAL)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, IRSend,
    ::testing::Values(
        SendCase{"WholeRecord", {BytesValue(Record(0x5a))}, "bool:true", true},
        SendCase{"LongerThanRecord", {BytesValue(Record(0x11) + "xyz")}, "bool:true", true},
        SendCase{"OneByteShort", {BytesValue(Record(0x5a).substr(1))}, "bool:false", false},
        SendCase{"Empty", {BytesValue("")}, "bool:false", false},
        SendCase{"Missing", {}, "bool:false", false},
        SendCase{"NotBytes", {Int32Value(7)}, "bool:false", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IRWithDevice, SendRepliesTheDevicesAnswer) {
    device.sendResult = false;
    EXPECT_EQ(Handle(ir, IRSendData, {BytesValue(Record(2))}), "bool:false");
    EXPECT_EQ(device.calls, std::vector<std::string>{"SendSignal(record, 0)"});
}

struct BlasterCase {
    const char* name;
    std::vector<int32_t> codes;
    int reportedCount;  // -2: the number of codes
    bool blaster;
};

void PrintTo(const BlasterCase& c, std::ostream* os) {
    *os << c.name;
}

class IRBlaster : public ::testing::TestWithParam<BlasterCase> {};

TEST_P(IRBlaster, LooksForCodeFiveAmongTheFirstCount) {
    const BlasterCase& c = GetParam();
    ScriptedIR device;
    device.codes = c.codes;
    device.reportedCount = c.reportedCount;
    CIRCommunication ir;
    ir.AttachDevice(&device);
    EXPECT_EQ(Handle(ir, IRHaveBlaster, {}), c.blaster ? "bool:true" : "bool:false");
    EXPECT_EQ(device.calls, std::vector<std::string>{"GetCapabilities(20)"});
}

std::vector<int32_t> TwentyOnesThenFive() {
    std::vector<int32_t> codes(20, 1);
    codes.push_back(5);
    return codes;
}

INSTANTIATE_TEST_SUITE_P(Table, IRBlaster,
                         ::testing::Values(BlasterCase{"OnlyFive", {5}, -2, true},
                                           BlasterCase{"FiveThird", {1, 2, 5}, -2, true},
                                           BlasterCase{"NoFive", {1, 2, 3}, -2, false},
                                           BlasterCase{"None", {}, -2, false},
                                           BlasterCase{"FiveAsTwentieth",
                                                       [] {
                                                           std::vector<int32_t> v(19, 1);
                                                           v.push_back(5);
                                                           return v;
                                                       }(),
                                                       -2, true},
                                           BlasterCase{"FiveAsTwentyFirst", TwentyOnesThenFive(),
                                                       -2, false},
                                           BlasterCase{"FiveBeyondTheCount", {1, 5}, 1, false},
                                           BlasterCase{"NegativeCount", {5}, -1, false},
                                           BlasterCase{"CountAboveRoom", {5}, 1000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(IRRegistration, EveryRemoteControlFunctionHasAHandler) {
    HandlerTable table;
    RegisterIRHandlers(table);
    std::vector<int> functions;
    for (const auto& [func, handler] : table) {
        functions.push_back(func);
        EXPECT_NE(handler, nullptr);
    }
    EXPECT_EQ(functions,
              (std::vector<int>{RpcData::RC__SUSPEND, RpcData::RC__RESUME,
                                RpcData::RC__BEGIN_CAPTURE, RpcData::RC__END_CAPTURE,
                                RpcData::RC__IR_DATA_CAPTURED, RpcData::RC__RETRIEVE_IR_DATA,
                                RpcData::RC__SEND_IR_DATA, RpcData::RC__HAVE_BLASTER}));
}

}  // namespace
