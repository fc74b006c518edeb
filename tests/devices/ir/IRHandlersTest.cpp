// The RC__ requests against the simulated IR device's operations, answering what each test sets:
// replies, exact device calls, and the refusals of sizes and byte strings the library must
// never see.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "IRCommunication.h"
#include "IRHandlers.h"
#include "RecordingObject.h"
#include "RequestLogic.h"
#include "ir/IRControllerOperations.h"

namespace {

using orrelin_test::BoolValue;
using orrelin_test::BytesValue;
using orrelin_test::Int32Value;
using orrelin_test::kValueErrorReply;
using zds::orrel::RpcData;
using zds::orrel::Value;

using RecordingIR = sim::IRControllerOperations<orrelin_test::RecordingObject<IRController>>;

// Runs one request through a fresh IRHandlers against `ir` and returns the reply as RunRequest
// renders it, e.g. "bool:true bytes:0102"; every expectation in this file compares against that
// text form.
std::string Handle(CIRCommunication& ir, RpcData::Function func, const std::vector<Value>& args) {
    return orrelin_test::RunRequest(ir, IRHandlers(), func, args);
}

// A well-formed signal record (two durations) with every other byte set to `fill`.
std::string Record(uint8_t fill) {
    // The memset covers every byte, padding included, so two records made with the same fill
    // always hex-format the same and the journaled SendSignal argument can be predicted exactly.
    LIR_SIGNAL signal;
    std::memset(&signal, fill, sizeof signal);
    signal.uCount = 2;
    // The string is exactly sizeof(LIR_SIGNAL) bytes long, the minimum the send handler is
    // expected to accept.
    return std::string(reinterpret_cast<const char*>(&signal), sizeof signal);
}

// Formats bytes the same way the recording device journals byte arguments, so expected call
// strings and the "capture_data" answer share one hex form.
std::string Hex(const std::string& bytes) {
    return sim::FormatArg(sim::HexBytes{bytes.data(), bytes.size()});
}

// ---- without a device ----

struct NoDeviceCase {
    const char* name;
    RpcData::Function func;
    // Arguments as the request carries them; an empty vector means the argument is missing
    // altogether.
    std::vector<Value> args;
    // Expected rendered reply; an empty string means the request produces no reply values.
    std::string reply;
};

// Gives gtest the case name for failure messages instead of a byte dump of the struct.
void PrintTo(const NoDeviceCase& c, std::ostream* os) {
    *os << c.name;
}

class IRWithoutDevice : public ::testing::TestWithParam<NoDeviceCase> {};

TEST_P(IRWithoutDevice, Replies) {
    CIRCommunication ir;  // never bound: no device
    EXPECT_EQ(Handle(ir, GetParam().func, GetParam().args), GetParam().reply);
}

// Without a device, reply-less requests still reply empty and every bool query answers false; a
// retrieve still replies with as many zero bytes as the requested size (4 gives "00000000"), a
// missing size gives no bytes, and a negative size is a value error even here. The lambda names
// each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Table, IRWithoutDevice,
    ::testing::Values(
        NoDeviceCase{"Suspend", RpcData::RC__SUSPEND, {}, ""},
        NoDeviceCase{"Resume", RpcData::RC__RESUME, {}, ""},
        NoDeviceCase{"BeginCapture", RpcData::RC__BEGIN_CAPTURE, {}, ""},
        NoDeviceCase{"EndCapture", RpcData::RC__END_CAPTURE, {}, ""},
        NoDeviceCase{"Captured", RpcData::RC__IR_DATA_CAPTURED, {}, "bool:false"},
        NoDeviceCase{"RetrieveWithoutSize", RpcData::RC__RETRIEVE_IR_DATA, {}, "bool:false bytes:"},
        NoDeviceCase{"RetrieveFour",
                     RpcData::RC__RETRIEVE_IR_DATA,
                     {Int32Value(4)},
                     "bool:false bytes:00000000"},
        NoDeviceCase{
            "RetrieveNegative", RpcData::RC__RETRIEVE_IR_DATA, {Int32Value(-1)}, kValueErrorReply},
        NoDeviceCase{"Send", RpcData::RC__SEND_IR_DATA, {BytesValue(Record(1))}, "bool:false"},
        NoDeviceCase{"SendNothing", RpcData::RC__SEND_IR_DATA, {}, "bool:false"},
        NoDeviceCase{"HaveBlaster", RpcData::RC__HAVE_BLASTER, {}, "bool:false"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- with a device ----

class IRWithDevice : public ::testing::Test {
protected:
    // Attaching in the constructor means every TEST_F of this fixture starts with the device
    // bound.
    IRWithDevice() { ir.Device().Attach(&device); }
    // Declared before `ir`, so members are destroyed in reverse and the device outlives the
    // CIRCommunication it is attached to.
    RecordingIR device;
    CIRCommunication ir;
};

TEST_F(IRWithDevice, RequestsWithoutReplyReachTheDevice) {
    EXPECT_EQ(Handle(ir, RpcData::RC__SUSPEND, {}), "");
    EXPECT_EQ(Handle(ir, RpcData::RC__RESUME, {}), "");
    EXPECT_EQ(Handle(ir, RpcData::RC__BEGIN_CAPTURE, {}), "");
    EXPECT_EQ(Handle(ir, RpcData::RC__END_CAPTURE, {}), "");
    // Each reply-less request maps to exactly one device call, in request order, with nothing else
    // journaled.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"Suspend()", "Resume()", "BeginCapture()",
                                                      "EndCapture()"}));
}

TEST_F(IRWithDevice, CapturedAsksTheDevice) {
    // With no answer set the recording device's IsSignalCaptured counts as false; setting it to
    // "1" flips the reply, and each request asks the device once.
    EXPECT_EQ(Handle(ir, RpcData::RC__IR_DATA_CAPTURED, {}), "bool:false");
    device.answers["IsSignalCaptured"] = "1";
    EXPECT_EQ(Handle(ir, RpcData::RC__IR_DATA_CAPTURED, {}), "bool:true");
    EXPECT_EQ(device.calls, (std::vector<std::string>{"IsSignalCaptured()", "IsSignalCaptured()"}));
}

struct RetrieveCase {
    const char* name;
    std::vector<Value> args;
    // What RetrieveSignal returns; on false the reply carries zero bytes of the requested size
    // instead of the learned data.
    bool result;
    // Bytes the device writes as captured data, supplied through the "capture_data" answer.
    std::string learned;
    std::optional<int> reportedLength;  // default: the learned length
    std::string reply;
    // Expected journal; "ptr" stands for pointer arguments, and an empty list means the handler
    // refused before reaching the device.
    std::vector<std::string> calls;
};

void PrintTo(const RetrieveCase& c, std::ostream* os) {
    *os << c.name;
}

class IRRetrieve : public ::testing::TestWithParam<RetrieveCase> {};

TEST_P(IRRetrieve, RepliesResultAndBytes) {
    const RetrieveCase& c = GetParam();
    RecordingIR device;
    device.answers["RetrieveSignal"] = c.result ? "1" : "0";
    device.answers["capture_data"] = Hex(c.learned);
    // Only set when the case gives one, so the device can report a length that disagrees with the
    // learned bytes.
    if (c.reportedLength)
        device.answers["RetrieveSignal.length"] = std::to_string(*c.reportedLength);
    CIRCommunication ir;
    ir.Device().Attach(&device);
    EXPECT_EQ(Handle(ir, RpcData::RC__RETRIEVE_IR_DATA, c.args), c.reply);
    EXPECT_EQ(device.calls, c.calls);
}

// The size argument counts as 0 when missing or not an int32. The reply carries the smaller of the
// reported length and the requested size, e.g. size 3 with five learned bytes gives "010203", and
// size 2 with a reported 0x7fffffff still gives two bytes; a negative reported length gives none.
// Sizes below 0 or above 1 << 20 (1048576) are refused with no device call, while exactly 1 << 20
// passes through.
INSTANTIATE_TEST_SUITE_P(Table, IRRetrieve,
                         ::testing::Values(RetrieveCase{"WithoutSizeAsksForZero",
                                                        {},
                                                        true,
                                                        "",
                                                        std::nullopt,
                                                        "bool:true bytes:",
                                                        {"RetrieveSignal(ptr, 0, ptr)"}},
                                           RetrieveCase{"MistypedSizeCountsAsZero",
                                                        {BoolValue(true)},
                                                        true,
                                                        "",
                                                        std::nullopt,
                                                        "bool:true bytes:",
                                                        {"RetrieveSignal(ptr, 0, ptr)"}},
                                           RetrieveCase{"ShorterThanAskedFor",
                                                        {Int32Value(8)},
                                                        true,
                                                        "\x01\x02\x03\x04",
                                                        std::nullopt,
                                                        "bool:true bytes:01020304",
                                                        {"RetrieveSignal(ptr, 8, ptr)"}},
                                           RetrieveCase{"ExactSize",
                                                        {Int32Value(4)},
                                                        true,
                                                        "\x01\x02\x03\x04",
                                                        std::nullopt,
                                                        "bool:true bytes:01020304",
                                                        {"RetrieveSignal(ptr, 4, ptr)"}},
                                           RetrieveCase{"ReportedLengthAboveSizeIsClamped",
                                                        {Int32Value(3)},
                                                        true,
                                                        "\x01\x02\x03\x04\x05",
                                                        std::nullopt,
                                                        "bool:true bytes:010203",
                                                        {"RetrieveSignal(ptr, 3, ptr)"}},
                                           RetrieveCase{"HugeReportedLengthIsClamped",
                                                        {Int32Value(2)},
                                                        true,
                                                        "\x0a\x0b",
                                                        0x7fffffff,
                                                        "bool:true bytes:0a0b",
                                                        {"RetrieveSignal(ptr, 2, ptr)"}},
                                           RetrieveCase{"NegativeReportedLengthIsEmpty",
                                                        {Int32Value(2)},
                                                        true,
                                                        "\x0a\x0b",
                                                        -5,
                                                        "bool:true bytes:",
                                                        {"RetrieveSignal(ptr, 2, ptr)"}},
                                           RetrieveCase{"FailureRepliesSizeZeroBytes",
                                                        {Int32Value(3)},
                                                        false,
                                                        "\x01",
                                                        std::nullopt,
                                                        "bool:false bytes:000000",
                                                        {"RetrieveSignal(ptr, 3, ptr)"}},
                                           RetrieveCase{"NegativeSizeIsRefused",
                                                        {Int32Value(-1)},
                                                        true,
                                                        "\x01",
                                                        std::nullopt,
                                                        kValueErrorReply,
                                                        {}},
                                           RetrieveCase{"SizeAboveOneMebibyteIsRefused",
                                                        {Int32Value((1 << 20) + 1)},
                                                        true,
                                                        "\x01",
                                                        std::nullopt,
                                                        kValueErrorReply,
                                                        {}},
                                           RetrieveCase{"OneMebibyteIsAllowed",
                                                        {Int32Value(1 << 20)},
                                                        true,
                                                        "\x01",
                                                        std::nullopt,
                                                        "bool:true bytes:01",
                                                        {"RetrieveSignal(ptr, 1048576, ptr)"}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SendCase {
    const char* name;
    std::vector<Value> args;
    std::string reply;
    // Whether the handler must pass the bytes on as a SendSignal call.
    bool reachesDevice;
};

void PrintTo(const SendCase& c, std::ostream* os) {
    *os << c.name;
}

class IRSend : public ::testing::TestWithParam<SendCase> {};

TEST_P(IRSend, RefusesShortBytesAndPassesRecords) {
    const SendCase& c = GetParam();
    RecordingIR device;
    CIRCommunication ir;
    ir.Device().Attach(&device);
    EXPECT_EQ(Handle(ir, RpcData::RC__SEND_IR_DATA, c.args), c.reply);
    std::vector<std::string> expected;
    if (c.reachesDevice) {
        // Only the first sizeof(LIR_SIGNAL) bytes are expected at the device, so the trailing
        // "xyz" of LongerThanRecord is dropped; the second argument is always journaled as 0.
        expected.push_back("SendSignal(" + Hex(c.args[0].bytes().substr(0, sizeof(LIR_SIGNAL))) +
                           ", 0)");
    }
    EXPECT_EQ(device.calls, expected);
}

// Anything shorter than one record, even by one byte, as well as an empty, missing or non-bytes
// argument, replies false without a device call; a whole record, or more, is passed on and replies
// true.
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

// The reply is the device's own answer, not just whether the bytes were long enough: a full record
// answered "0" still gives false.
TEST_F(IRWithDevice, SendRepliesTheDevicesAnswer) {
    device.answers["SendSignal"] = "0";
    EXPECT_EQ(Handle(ir, RpcData::RC__SEND_IR_DATA, {BytesValue(Record(2))}), "bool:false");
    EXPECT_EQ(device.calls, std::vector<std::string>{"SendSignal(" + Hex(Record(2)) + ", 0)"});
}

struct BlasterCase {
    const char* name;
    // Comma-separated codes the device writes into the capabilities buffer.
    std::string codes;
    std::optional<int> reportedCount;  // default: the number of codes
    bool blaster;
};

void PrintTo(const BlasterCase& c, std::ostream* os) {
    *os << c.name;
}

class IRBlaster : public ::testing::TestWithParam<BlasterCase> {};

TEST_P(IRBlaster, LooksForCodeFiveAmongTheFirstCount) {
    const BlasterCase& c = GetParam();
    RecordingIR device;
    device.answers["GetCapabilities"] = c.codes;
    if (c.reportedCount) device.answers["GetCapabilities.count"] = std::to_string(*c.reportedCount);
    CIRCommunication ir;
    ir.Device().Attach(&device);
    EXPECT_EQ(Handle(ir, RpcData::RC__HAVE_BLASTER, {}), c.blaster ? "bool:true" : "bool:false");
    // The capabilities buffer always has room for 20 codes, whatever the device reports.
    EXPECT_EQ(device.calls, std::vector<std::string>{"GetCapabilities(ptr, 20)"});
}

// `count` codes 1, the last one replaced by 5 when asked.
std::string Codes(int count, bool fiveLast) {
    std::string codes;
    for (int i = 1; i <= count; ++i)
        codes += (i > 1 ? "," : "") + std::string(i == count && fiveLast ? "5" : "1");
    return codes;
}

// A blaster is reported only when code 5 lies among the codes the reported count covers and within
// the 20-code room: fifth in place 20 counts, in place 21 does not; a count of 1 hides a 5 in
// second place and a negative count finds nothing, while a count of 1000 is limited rather than
// refused, so a 5 in first place is still found.
INSTANTIATE_TEST_SUITE_P(
    Table, IRBlaster,
    ::testing::Values(BlasterCase{"OnlyFive", "5", std::nullopt, true},
                      BlasterCase{"FiveThird", "1,2,5", std::nullopt, true},
                      BlasterCase{"NoFive", "1,2,3", std::nullopt, false},
                      BlasterCase{"None", "", std::nullopt, false},
                      BlasterCase{"FiveAsTwentieth", Codes(20, true), std::nullopt, true},
                      BlasterCase{"FiveAsTwentyFirst", Codes(21, true), std::nullopt, false},
                      BlasterCase{"FiveBeyondTheCount", "1,5", 1, false},
                      BlasterCase{"NegativeCount", "5", -1, false},
                      BlasterCase{"CountAboveRoom", "5", 1000, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
