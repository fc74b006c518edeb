// The RC__ requests through the running service: with the simulated IR library (exact calls
// from its journal, the refusals that never reach it) and without it.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "ServiceProcess.h"
#include "SimulatedLibraryRig.h"

using namespace orrelin_test;
using zds::orrel::RpcData;
using zds::orrel::RpcHeader;
using zds::orrel::Value;

namespace {

constexpr const char* kLibrary = "KVXIRController";
constexpr size_t kRecordSize = 256;  // the IR library's signal record
// These are the trace lines the service prints for the IR object. With a device, a retrieve or
// send prints both its outer line and its Device line (see CaptureRetrieveAndSendBack). Without
// one, IRWithoutDevice gets only the outer lines.
const std::string kRetrieveLine =
    "bool CIRCommunication::bRetrieveIRData(std::vector<BYTE>* pirSignal, int iSize)";
const std::string kRetrieveDeviceLine = "bool CIRCommunication::bRetrieveIRData())";
const std::string kSendLine =
    "bool CIRCommunication::bSendIRData(const std::vector<BYTE>& pirSignal)";
const std::string kSendDeviceLine =
    "bool CIRCommunication::bSendIRData(const LIR_SIGNAL *pirSignal)";

// Sends one REMOTE_CONTROL request and returns the reply as text. A void request answers "". A
// valued one answers with space-separated typed tokens such as "bool:true bytes:0102".
std::string Call(RpcData::Function func, const std::vector<Value>& args = {}) {
    return CallService(RpcHeader::REMOTE_CONTROL, func, args);
}

// Writes two lowercase digits per byte, high nibble first, so the bytes 0x0a 0x0b give "0a0b".
// This is the form that capture_data in the control text and the SendSignal journal entries use.
// Iterating as unsigned char keeps bytes at or above 0x80 from shifting in sign bits.
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 0x0F];
    }
    return text;
}

// A signal record: carrier 38000 Hz, three durations, the rest zero.
std::string Record() {
    // Only the leading bytes are set and the rest of the kRecordSize bytes stay zero, so
    // Hex(Record()) is always 512 characters long.
    std::string record(kRecordSize, '\0');
    const unsigned char head[] = {0x70, 0x94, 0x00, 0x00, 0x03, 0x00, 0x00,
                                  0x00, 0x58, 0x02, 0x2c, 0x01, 0x58, 0x02};
    record.replace(0, sizeof head, reinterpret_cast<const char*>(head), sizeof head);
    return record;
}

// Each test starts a fresh service. SetUp waits for it and then takes the factory call off the
// journal, so each later NewCalls check in a test sees only the calls that test caused.
class IRWithLibrary : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Process().WaitUntilReady());
        ASSERT_EQ(service.NewCalls(), std::vector<std::string>{"bGetIRController(ptr)"});
    }
    SimulatedDeviceService service{kLibrary};
};

// The lines of the IR object's own trace.
std::vector<std::string> IRTrace(std::vector<std::string> lines) {
    // Keeps only the lines that begin with "bool CIRCommunication". rfind from position 0 is a
    // prefix test, so the rest of the service's log is dropped.
    std::erase_if(lines,
                  [](const std::string& l) { return l.rfind("bool CIRCommunication", 0) != 0; });
    return lines;
}

// Runs a full round trip against one captured record. The control text makes the library hand the
// record back, so the retrieved bytes can be sent straight back and checked in the journal.
TEST_F(IRWithLibrary, CaptureRetrieveAndSendBack) {
    service.SetControl("capture_data = " + Hex(Record()));
    // The line count is taken before the first request, so the trace check covers only these five
    // requests.
    const size_t start = service.Process().LineCount();
    EXPECT_EQ(Call(RpcData::RC__BEGIN_CAPTURE), "");
    EXPECT_EQ(Call(RpcData::RC__IR_DATA_CAPTURED), "bool:true");
    EXPECT_EQ(Call(RpcData::RC__END_CAPTURE), "");
    // 512 bytes are asked for, but only the 256-byte record comes back. The reply length follows
    // what the library reports, not the size asked (compare ShorterThanAsked).
    EXPECT_EQ(Call(RpcData::RC__RETRIEVE_IR_DATA, {Int32Value(512)}),
              "bool:true bytes:" + Hex(Record()));
    EXPECT_EQ(Call(RpcData::RC__SEND_IR_DATA, {BytesValue(Record())}), "bool:true");
    EXPECT_EQ(service.NewCalls(),
              (std::vector<std::string>{"BeginCapture()", "IsSignalCaptured()", "EndCapture()",
                                        "RetrieveSignal(ptr, 512, ptr)",
                                        "SendSignal(" + Hex(Record()) + ", 0)"}));
    EXPECT_EQ(
        IRTrace(service.Process().LinesSince(start)),
        (std::vector<std::string>{kRetrieveLine, kRetrieveDeviceLine, kSendLine, kSendDeviceLine}));
}

TEST_F(IRWithLibrary, SuspendAndResume) {
    // Both requests reply with nothing, and each maps onto exactly one library call.
    EXPECT_EQ(Call(RpcData::RC__SUSPEND), "");
    EXPECT_EQ(Call(RpcData::RC__RESUME), "");
    EXPECT_EQ(service.NewCalls(), (std::vector<std::string>{"Suspend()", "Resume()"}));
}

// conf is the control text set before the request. calls is the exact journal expected from it,
// and it is empty when the service refuses the request before reaching the library.
struct RetrieveCase {
    const char* name;
    std::string conf;
    std::vector<Value> args;
    std::string reply;
    std::vector<std::string> calls;
};

// Reply bytes take the length the library reports, clamped to the size asked. A 4-byte capture
// with 6 asked gives all four bytes, and 5 bytes with 2 asked gives two. A report of 100000 with 3
// asked gives three bytes, the unwritten third being zero. A negative report gives none, and no
// size asks the library for 0. Sizes of -1 and 0x7fffffff are refused with no library call.
const std::vector<RetrieveCase> kRetrieveCases = {
    RetrieveCase{"WithoutSizeAsksForZero",
                 "capture_data = 0102",
                 {},
                 "bool:true bytes:",
                 {"RetrieveSignal(ptr, 0, ptr)"}},
    RetrieveCase{"ShorterThanAsked",
                 "capture_data = 01020304",
                 {Int32Value(6)},
                 "bool:true bytes:01020304",
                 {"RetrieveSignal(ptr, 6, ptr)"}},
    RetrieveCase{"LongerThanAskedIsClamped",
                 "capture_data = 0102030405",
                 {Int32Value(2)},
                 "bool:true bytes:0102",
                 {"RetrieveSignal(ptr, 2, ptr)"}},
    RetrieveCase{"ReportedLengthBeyondTheBuffer",
                 "capture_data = 0a0b\nRetrieveSignal.length = 100000",
                 {Int32Value(3)},
                 "bool:true bytes:0a0b00",
                 {"RetrieveSignal(ptr, 3, ptr)"}},
    RetrieveCase{"NegativeReportedLength",
                 "capture_data = 0a0b\nRetrieveSignal.length = -7",
                 {Int32Value(3)},
                 "bool:true bytes:",
                 {"RetrieveSignal(ptr, 3, ptr)"}},
    RetrieveCase{"NothingLearned",
                 "",
                 {Int32Value(3)},
                 "bool:false bytes:000000",
                 {"RetrieveSignal(ptr, 3, ptr)"}},
    RetrieveCase{
        "NegativeSizeIsRefused", "capture_data = 01", {Int32Value(-1)}, kValueErrorReply, {}},
    RetrieveCase{
        "HugeSizeIsRefused", "capture_data = 01", {Int32Value(0x7fffffff)}, kValueErrorReply, {}}};

// One service serves every case. The NothingLearned case, with its empty control text, gets false,
// which shows that each SetControl replaces the previous case's capture_data.
TEST_F(IRWithLibrary, RetrieveTable) {
    for (const RetrieveCase& c : kRetrieveCases) {
        SCOPED_TRACE(c.name);
        service.SetControl(c.conf);
        EXPECT_EQ(Call(RpcData::RC__RETRIEVE_IR_DATA, c.args), c.reply);
        EXPECT_EQ(service.NewCalls(), c.calls);
    }
}

struct SendCase {
    const char* name;
    std::string conf;
    std::vector<Value> args;
    std::string reply;
    std::vector<std::string> calls;
};

// The length stays at kRecordSize, so this record passes the service's size check and reaches the
// library, which then answers false.
std::string BadRecord() {
    std::string record = Record();
    record[4] = 125;  // more durations than the record holds
    return record;
}

// Exactly kRecordSize bytes go to the library; a longer input loses its tail, as the journal entry
// shows. One byte short, empty, missing or a string value are answered false with no library call.
// "SendSignal = 0" makes the library itself fail.
const std::vector<SendCase> kSendCases = {
    SendCase{"Record",
             "",
             {BytesValue(Record())},
             "bool:true",
             {"SendSignal(" + Hex(Record()) + ", 0)"}},
    SendCase{"LongerThanRecordSendsTheRecord",
             "",
             {BytesValue(Record() + "tail")},
             "bool:true",
             {"SendSignal(" + Hex(Record()) + ", 0)"}},
    SendCase{"LibraryRefuses",
             "SendSignal = 0",
             {BytesValue(Record())},
             "bool:false",
             {"SendSignal(" + Hex(Record()) + ", 0)"}},
    SendCase{"LibraryRejectsBadRecord",
             "",
             {BytesValue(BadRecord())},
             "bool:false",
             {"SendSignal(" + Hex(BadRecord()) + ", 0)"}},
    SendCase{"OneByteShort", "", {BytesValue(Record().substr(1))}, "bool:false", {}},
    SendCase{"Empty", "", {BytesValue("")}, "bool:false", {}},
    SendCase{"Missing", "", {}, "bool:false", {}},
    SendCase{"NotBytes", "", {StringValue(std::string(kRecordSize, 'a'))}, "bool:false", {}}};

TEST_F(IRWithLibrary, SendTable) {
    for (const SendCase& c : kSendCases) {
        SCOPED_TRACE(c.name);
        service.SetControl(c.conf);
        EXPECT_EQ(Call(RpcData::RC__SEND_IR_DATA, c.args), c.reply);
        EXPECT_EQ(service.NewCalls(), c.calls);
    }
}

// Builds a comma list of ones ended by 5 or 2. For example, Codes(2, true) is "1,1,5", so
// Codes(19, true) puts the 5 twentieth.
std::string Codes(int ones, bool fiveLast) {
    std::string list;
    for (int i = 0; i < ones; ++i) list += "1,";
    list += fiveLast ? "5" : "2";
    return list;
}

struct BlasterCase {
    const char* name;
    std::string conf;
    std::string reply;
};

// The service asks for room for 20 entries and looks for 5 only among the entries the library
// reports. So 5 as the twentieth is found and as the twenty-first is not. A count of 1 hides the 5
// in "1, 5", and a negative count finds nothing.
const std::vector<BlasterCase> kBlasterCases = {
    BlasterCase{"DefaultListsFive", "", "bool:true"},
    BlasterCase{"NoFive", "GetCapabilities = 1, 2, 3", "bool:false"},
    BlasterCase{"FiveAsTwentieth", "GetCapabilities = " + Codes(19, true), "bool:true"},
    BlasterCase{"FiveAsTwentyFirst", "GetCapabilities = " + Codes(20, true), "bool:false"},
    BlasterCase{"FiveBeyondTheCount", "GetCapabilities = 1, 5\nGetCapabilities.count = 1",
                "bool:false"},
    BlasterCase{"NegativeCount", "GetCapabilities = 5\nGetCapabilities.count = -3", "bool:false"}};

// Whatever the control text, each request makes exactly one GetCapabilities call sized 20.
TEST_F(IRWithLibrary, HaveBlasterTable) {
    for (const BlasterCase& c : kBlasterCases) {
        SCOPED_TRACE(c.name);
        service.SetControl(c.conf);
        EXPECT_EQ(Call(RpcData::RC__HAVE_BLASTER), c.reply);
        EXPECT_EQ(service.NewCalls(), std::vector<std::string>{"GetCapabilities(ptr, 20)"});
    }
}

// Needs no fixture. A SIGTERM stop exits with 0, and the whole journal is the factory call
// followed by Release.
TEST(IRShutdown, ReleasesTheDevice) {
    SimulatedDeviceService service(kLibrary);
    ASSERT_TRUE(service.Process().WaitUntilReady());
    EXPECT_EQ(service.Process().Stop(SIGTERM), 0);
    EXPECT_EQ(service.JournalLines(),
              (std::vector<std::string>{"bGetIRController(ptr)", "Release()"}));
}

// Without a device object every request answers false or nothing.
struct Absent {
    // conf and presence choose how the device goes missing. journal is the complete journal
    // expected once the service has stopped.
    const char* name;
    std::string conf;
    SimulatedDeviceService::Library presence;
    std::vector<std::string> journal;
};

// Lets gtest show a failing parameter by its name.
void PrintTo(const Absent& a, std::ostream* os) {
    *os << a.name;
}

class IRWithoutDevice : public testing::TestWithParam<Absent> {};

// Without a device, void requests answer "" and the others answer false. A retrieve of 3 still
// carries three zero bytes, and -3 is still refused with the value error. The three retrieve
// requests leave two retrieve trace lines, and no Device lines appear.
TEST_P(IRWithoutDevice, AnswersFalseOrNothing) {
    SimulatedDeviceService service(kLibrary, GetParam().conf, GetParam().presence);
    ASSERT_TRUE(service.Process().WaitUntilReady());
    const size_t start = service.Process().LineCount();
    const std::vector<std::pair<RpcData::Function, std::vector<Value>>> requests = {
        {RpcData::RC__SUSPEND, {}},
        {RpcData::RC__RESUME, {}},
        {RpcData::RC__BEGIN_CAPTURE, {}},
        {RpcData::RC__END_CAPTURE, {}},
        {RpcData::RC__IR_DATA_CAPTURED, {}},
        {RpcData::RC__RETRIEVE_IR_DATA, {}},
        {RpcData::RC__RETRIEVE_IR_DATA, {Int32Value(3)}},
        {RpcData::RC__RETRIEVE_IR_DATA, {Int32Value(-3)}},
        {RpcData::RC__SEND_IR_DATA, {BytesValue(Record())}},
        {RpcData::RC__HAVE_BLASTER, {}}};
    std::vector<std::string> replies;
    for (const auto& [func, args] : requests) replies.push_back(Call(func, args));
    EXPECT_EQ(replies, (std::vector<std::string>{"", "", "", "", "bool:false",
                                                 "bool:false bytes:", "bool:false bytes:000000",
                                                 kValueErrorReply, "bool:false", "bool:false"}));
    EXPECT_EQ(IRTrace(service.Process().LinesSince(start)),
              (std::vector<std::string>{kRetrieveLine, kRetrieveLine, kSendLine}));
    // Stopping first makes the journal complete. An unloadable library leaves it empty, and a
    // failing factory leaves only its own call with no Release.
    EXPECT_EQ(service.Process().Stop(SIGTERM), 0);
    EXPECT_EQ(service.JournalLines(), GetParam().journal);
}

// The name generator turns each Absent's name into the test name, for example
// Table/IRWithoutDevice.AnswersFalseOrNothing/FactoryFails.
INSTANTIATE_TEST_SUITE_P(Table, IRWithoutDevice,
                         testing::Values(Absent{"LibraryUnloadable",
                                                "",
                                                SimulatedDeviceService::Library::Unloadable,
                                                {}},
                                         Absent{"FactoryFails",
                                                "fail.bGetIRController = yes",
                                                SimulatedDeviceService::Library::Present,
                                                {"bGetIRController(ptr)"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
