// The EDC__ requests through the running service: with the simulated computer-access library
// (exact reports from its journal) and without it.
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

// Base name of the simulated library; it also names the journal and control files that the service
// wrapper keeps in its folder.
constexpr const char* kLibrary = "KVXComputerAccess";
// The journal line of the connection check. Every send case below begins with it, and with the
// target disconnected it is the only line, although the send still replies true.
const std::string kConnected = "IsHardwareConnected()";

// Requests go to the external device control context; args default to none for the argument-free
// queries.
std::string Call(RpcData::Function func, const std::vector<Value>& args = {}) {
    return CallService(RpcHeader::EXTERNAL_DEVICE_CONTROL, func, args);
}

// conf is the control text for this case, with "" for the library's defaults; calls are the
// journal lines this case alone must add.
struct Case {
    const char* name;
    std::string conf;
    RpcData::Function func;
    std::vector<Value> args;
    std::string reply;
    std::vector<std::string> calls;
};

// Run in order against one service; each case sets the library's answers first.
const std::vector<Case>& Cases() {
    // The key cases show how arguments become the two report bytes: two arguments fill both, a
    // single 4 gives 04 04, none gives 00 00, and 0x1ff and -2 become ff and fe. The mouse cases
    // expect buttons 13 as 05 and -3 as fd. A two-argument call uses its second value as both
    // buttons and last byte, and a mistyped second argument counts as 0. The off answer is spelled
    // 0, false and no.
    static const std::vector<Case> cases = {
        {"key with two arguments",
         "",
         RpcData::EDC__SEND_KEY,
         {Int32Value(2), Int32Value(0x1e)},
         "bool:true",
         {kConnected, "SendKeyReport(02 1e, 2)", "CompleteKeyReport()"}},
        {"key with the single argument 4",
         "",
         RpcData::EDC__SEND_KEY,
         {Int32Value(4)},
         "bool:true",
         {kConnected, "SendKeyReport(04 04, 2)", "CompleteKeyReport()"}},
        {"key without arguments",
         "",
         RpcData::EDC__SEND_KEY,
         {},
         "bool:true",
         {kConnected, "SendKeyReport(00 00, 2)", "CompleteKeyReport()"}},
        {"key low bytes",
         "",
         RpcData::EDC__SEND_KEY,
         {Int32Value(0x1ff), Int32Value(-2)},
         "bool:true",
         {kConnected, "SendKeyReport(ff fe, 2)", "CompleteKeyReport()"}},
        {"key to a disconnected target",
         "IsHardwareConnected = 0",
         RpcData::EDC__SEND_KEY,
         {Int32Value(4)},
         "bool:true",
         {kConnected}},
        {"mouse with buttons 13",
         "",
         RpcData::EDC__SEND_MOUSE,
         {Int32Value(10), Int32Value(-3), Int32Value(13)},
         "bool:true",
         {kConnected, "SendMouseReport(05 0a fd, 3)"}},
        {"mouse without buttons takes the second argument",
         "",
         RpcData::EDC__SEND_MOUSE,
         {Int32Value(3), Int32Value(6)},
         "bool:true",
         {kConnected, "SendMouseReport(06 03 06, 3)"}},
        {"mouse with one argument",
         "",
         RpcData::EDC__SEND_MOUSE,
         {Int32Value(3)},
         "bool:true",
         {kConnected, "SendMouseReport(00 03 00, 3)"}},
        {"mouse with a mistyped second argument",
         "",
         RpcData::EDC__SEND_MOUSE,
         {Int32Value(3), BoolValue(true), Int32Value(1)},
         "bool:true",
         {kConnected, "SendMouseReport(01 03 00, 3)"}},
        {"mouse to a disconnected target",
         "IsHardwareConnected = false",
         RpcData::EDC__SEND_MOUSE,
         {Int32Value(1), Int32Value(1), Int32Value(1)},
         "bool:true",
         {kConnected}},
        {"available", "", RpcData::EDC__IS_AVAILABLE, {}, "bool:true", {}},
        {"connected", "", RpcData::EDC__HARDWARE_CONNECTED, {}, "bool:true", {kConnected}},
        {"disconnected",
         "IsHardwareConnected = no",
         RpcData::EDC__HARDWARE_CONNECTED,
         {},
         "bool:false",
         {kConnected}},
        {"clear to send", "", RpcData::EDC__CLEAR_TO_SEND, {}, "bool:true", {"IsClearToSend()"}},
        {"busy",
         "IsClearToSend = 0",
         RpcData::EDC__CLEAR_TO_SEND,
         {},
         "bool:false",
         {"IsClearToSend()"}},
    };
    return cases;
}

TEST(ComputerAccessWithLibrary, RequestsMakeExactlyTheseCalls) {
    SimulatedDeviceService service(kLibrary);
    ASSERT_TRUE(service.Process().WaitUntilReady());
    // The first NewCalls both checks that start-up made only the factory call and moves the cursor
    // past it.
    EXPECT_EQ(service.NewCalls(), std::vector<std::string>{"bGetComputerAccess(ptr)"});
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Each case rewrites the control file, using a text holding only "# defaults" when it has
        // none. This keeps an answer set for one case, such as IsHardwareConnected = 0, from
        // carrying into the next.
        service.SetControl(c.conf.empty() ? "# defaults" : c.conf);
        EXPECT_EQ(Call(c.func, c.args), c.reply);
        EXPECT_EQ(service.NewCalls(), c.calls);
    }
    // After a SIGTERM stop the only new line must be the release.
    EXPECT_EQ(service.Process().Stop(SIGTERM), 0);
    EXPECT_EQ(service.NewCalls(), std::vector<std::string>{"Release()"});
}

// conf is written before the start, and journal is the whole journal expected once the service has
// stopped.
struct Absent {
    const char* name;
    std::string conf;
    SimulatedDeviceService::Library presence;
    std::vector<std::string> journal;
};

// Names the parameter in googletest failure output instead of printing its bytes.
void PrintTo(const Absent& a, std::ostream* os) {
    *os << a.name;
}

class ComputerAccessWithoutDevice : public testing::TestWithParam<Absent> {};

// Without a device, the two sends still answer true, while availability, connection and
// clear-to-send answer false. Availability is the one query that answers true when the library is
// loaded.
TEST_P(ComputerAccessWithoutDevice, SendsReplyTrueAndQueriesFalse) {
    SimulatedDeviceService service(kLibrary, GetParam().conf, GetParam().presence);
    ASSERT_TRUE(service.Process().WaitUntilReady());
    const std::vector<std::pair<RpcData::Function, std::vector<Value>>> requests = {
        {RpcData::EDC__SEND_KEY, {Int32Value(4)}},
        {RpcData::EDC__SEND_MOUSE, {Int32Value(1), Int32Value(2), Int32Value(3)}},
        {RpcData::EDC__IS_AVAILABLE, {}},
        {RpcData::EDC__HARDWARE_CONNECTED, {}},
        {RpcData::EDC__CLEAR_TO_SEND, {}}};
    std::vector<std::string> replies;
    for (const auto& [func, args] : requests) replies.push_back(Call(func, args));
    EXPECT_EQ(replies, (std::vector<std::string>{"bool:true", "bool:true", "bool:false",
                                                 "bool:false", "bool:false"}));
    EXPECT_EQ(service.Process().Stop(SIGTERM), 0);
    // An unloadable library leaves the journal empty, and a refusing factory leaves only its own
    // call, with no release at the stop.
    EXPECT_EQ(service.JournalLines(), GetParam().journal);
}

// Here the control value "on" makes the factory refuse.
INSTANTIATE_TEST_SUITE_P(Table, ComputerAccessWithoutDevice,
                         testing::Values(Absent{"LibraryUnloadable",
                                                "",
                                                SimulatedDeviceService::Library::Unloadable,
                                                {}},
                                         Absent{"FactoryFails",
                                                "fail.bGetComputerAccess = on",
                                                SimulatedDeviceService::Library::Present,
                                                {"bGetComputerAccess(ptr)"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
