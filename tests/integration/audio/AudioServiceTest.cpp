// The AUDIO__ requests through the running service: with the simulated audio library (exact
// call sequences from its journal) and without it (the generic fallback answers).
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ServiceProcess.h"
#include "SimulatedLibraryRig.h"

using namespace orrelin_test;
using zds::orrel::RpcData;
using zds::orrel::RpcHeader;
using zds::orrel::Value;

namespace {

// Builds the five arguments AUDIO__UPDATE_ALL takes in these steps: one settings value for each of
// destinations 0 to 3, all with the same volumes and switches, then the tone settings last.
std::vector<Value> UpdateAll(int volume, int beepVolume, bool enableDest, bool enableBeep,
                             Value tone) {
    std::vector<Value> v;
    for (int d = 0; d < 4; ++d)
        v.push_back(AudioSettingsValue(d, volume, beepVolume, enableDest, enableBeep));
    v.push_back(std::move(tone));
    return v;
}

// Every request goes to the audio controller context, and the result is CallService's text: "no
// reply" on time-out, "wrong func" if the reply names another function, otherwise the described
// reply data.
std::string Call(RpcData::Function func, const std::vector<Value>& args) {
    return CallService(RpcHeader::AUDIO_CONTROLLER, func, args);
}

using AudioService = SimulatedDeviceService;
// Short names for the two library states that the fallback cases hand to the service.
constexpr auto kPresent = SimulatedDeviceService::Library::Present;
constexpr auto kUnloadable = SimulatedDeviceService::Library::Unloadable;

// One request of the shared sequence. what labels failures, reply is the exact expected reply
// text, and calls lists, in order, the journal lines the library must record for this request
// alone.
struct Step {
    const char* what;
    RpcData::Function func;
    std::vector<Value> args;
    std::string reply;
    std::vector<std::string> calls;
};

// Shared empty call list for steps whose effect must not reach the library, such as out-of-range
// values or values that are already in place.
const std::vector<std::string> kNone;

// Run in order against one service: the controller's state carries from step to step.
const std::vector<Step>& Sequence() {
    // Built once and shared by both tests. Order matters because later steps rely on earlier ones:
    // the second "update all" expects no calls only because the first already set the same values,
    // and the last one shows that the refusals before it left that state unchanged.
    static const std::vector<Step> steps = {
        {"volume 5 on destination 0",
         RpcData::AUDIO__SET_VOLUME,
         {Int32Value(0), Int32Value(5)},
         "",
         {"SetMute(6, 0)", "SetLevel(6, 0, 5)"}},
        {"volume 0 mutes",
         RpcData::AUDIO__SET_VOLUME,
         {Int32Value(1), Int32Value(0)},
         "",
         {"SetMute(7, 1)", "SetLevel(7, 0, 0)"}},
        {"volume 21 changes nothing",
         RpcData::AUDIO__SET_VOLUME,
         {Int32Value(1), Int32Value(21)},
         "",
         kNone},
        {"volume destination 4",
         RpcData::AUDIO__SET_VOLUME,
         {Int32Value(4), Int32Value(5)},
         "",
         kNone},
        {"volume destination 5",
         RpcData::AUDIO__SET_VOLUME,
         {Int32Value(5), Int32Value(5)},
         kValueErrorReply,
         kNone},
        {"beep volume",
         RpcData::AUDIO__SET_BEEP_VOLUME,
         {Int32Value(3), Int32Value(2)},
         "",
         {"SetLevel(10, 1, 2)"}},
        {"beep at the limits",
         RpcData::AUDIO__BEEP,
         {Int32Value(20000), Int32Value(60000)},
         "",
         {"Beep(20000, 60000)"}},
        {"beep 19 Hz", RpcData::AUDIO__BEEP, {Int32Value(19), Int32Value(100)}, "", kNone},
        {"beep 0 ms", RpcData::AUDIO__BEEP, {Int32Value(440), Int32Value(0)}, "", kNone},
        {"bass of source 0",
         RpcData::AUDIO__SET_TONE,
         {Int32Value(0), Int32Value(0), Int32Value(4)},
         "",
         {"SetLevel(6, 2, 4)", "SetLevel(7, 2, 4)", "SetLevel(8, 2, 4)", "SetLevel(10, 2, 4)"}},
        {"treble of source 1 is only stored",
         RpcData::AUDIO__SET_TONE,
         {Int32Value(1), Int32Value(1), Int32Value(4)},
         "",
         kNone},
        {"tone control 3",
         RpcData::AUDIO__SET_TONE,
         {Int32Value(3), Int32Value(0), Int32Value(4)},
         kValueErrorReply,
         kNone},
        {"record mode", RpcData::AUDIO__SET_RECORD_MODE, {BoolValue(true)}, "", {"SetMode(1, 1)"}},
        {"select destination",
         RpcData::AUDIO__SELECT_DESTINATION,
         {Int32Value(2), BoolValue(true)},
         "",
         {"SetEnable(0, 8, 1)"}},
        {"select beep destination",
         RpcData::AUDIO__SELECT_BEEP_DESTINATION,
         {Int32Value(0), BoolValue(true)},
         "",
         {"SetEnable(2, 6, 1)"}},
        {"select destination 5",
         RpcData::AUDIO__SELECT_DESTINATION,
         {Int32Value(5), BoolValue(true)},
         kValueErrorReply,
         kNone},
        {"update all",
         RpcData::AUDIO__UPDATE_ALL,
         UpdateAll(8, 3, true, false, ToneSettingsValue(0, 4, 6)),
         "",
         {"SetEnable(0, 6, 1)", "SetEnable(0, 7, 1)", "SetEnable(0, 10, 1)",  // 2 was on already
          "SetEnable(2, 6, 0)",  // only 0's beep was on
          "SetMute(6, 0)",      "SetLevel(6, 0, 8)",  "SetLevel(6, 1, 3)",   "SetMute(7, 0)",
          "SetLevel(7, 0, 8)",  "SetLevel(7, 1, 3)",  "SetMute(8, 0)",       "SetLevel(8, 0, 8)",
          "SetLevel(8, 1, 3)",  "SetMute(10, 0)",     "SetLevel(10, 0, 8)",  "SetLevel(10, 1, 3)",
          "SetLevel(6, 3, 6)",  "SetLevel(7, 3, 6)",  "SetLevel(8, 3, 6)",   "SetLevel(10, 3, 6)"}},
        {"update all with identical values", RpcData::AUDIO__UPDATE_ALL,
         UpdateAll(8, 3, true, false, ToneSettingsValue(0, 4, 6)), "", kNone},
        {"update all with four arguments",
         RpcData::AUDIO__UPDATE_ALL,
         {AudioSettingsValue(0, 1, 1, true, true), AudioSettingsValue(1, 1, 1, true, true),
          AudioSettingsValue(2, 1, 1, true, true), AudioSettingsValue(3, 1, 1, true, true)},
         kValueErrorReply,
         kNone},
        {"update all with destination 5", RpcData::AUDIO__UPDATE_ALL,
         [] {
             // Starts from a valid list and replaces only the second entry with destination 5. The
             // refusal, together with the empty call list, shows that the valid entries 0, 2 and 3
             // are not applied either.
             auto v = UpdateAll(1, 1, false, false, ToneSettingsValue(0, 0, 0));
             v[1] = AudioSettingsValue(5, 1, 1, false, false);
             return v;
         }(),
         kValueErrorReply, kNone},
        {"update all after the refusals is still identical", RpcData::AUDIO__UPDATE_ALL,
         UpdateAll(8, 3, true, false, ToneSettingsValue(0, 4, 6)), "", kNone},
    };
    return steps;
}

// Readiness alone must leave exactly the factory call in the journal, so no device call is made
// before a request arrives.
TEST(AudioWithLibrary, StartUpBindsAndPushesNothing) {
    AudioService service("KVXAudioController");
    ASSERT_TRUE(service.Process().WaitUntilReady());
    EXPECT_EQ(service.JournalLines(), std::vector<std::string>{"bGetAudioController(ptr)"});
}

TEST(AudioWithLibrary, RequestsMakeExactlyTheseCalls) {
    AudioService service("KVXAudioController");
    ASSERT_TRUE(service.Process().WaitUntilReady());
    // Discards the start-up factory line so that each step's comparison below sees only the calls
    // that step caused.
    service.NewCalls();
    for (const Step& step : Sequence()) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(Call(step.func, step.args), step.reply);
        // NewCalls moves its own cursor on every call, so a step that makes unexpected calls fails
        // only itself and not the steps after it.
        EXPECT_EQ(service.NewCalls(), step.calls);
    }
}

TEST(AudioWithLibrary, ShutdownReleasesTheDevice) {
    AudioService service("KVXAudioController");
    ASSERT_TRUE(service.Process().WaitUntilReady());
    // A SIGTERM stop is expected to return 0, after which the journal must hold the release right
    // after the factory call.
    EXPECT_EQ(service.Process().Stop(SIGTERM), 0);
    EXPECT_EQ(service.JournalLines(),
              (std::vector<std::string>{"bGetAudioController(ptr)", "Release()"}));
}

// Without the library (absent, or its factory refusing) the generic object answers: requests
// reply as usual and nothing reaches a library.
struct Fallback {
    // conf is written as the control file before the start, empty for none; journal is the whole
    // journal expected after the stop.
    const char* name;
    std::string conf;
    SimulatedDeviceService::Library presence;
    std::vector<std::string> journal;
};

class AudioFallback : public testing::TestWithParam<Fallback> {};

// Runs the same sequence as with the library but checks only replies, since the fallback object
// reaches no library. The final journal holds just the refused factory call, or nothing when the
// library cannot load.
TEST_P(AudioFallback, RepliesAsWithTheLibrary) {
    AudioService service("KVXAudioController", GetParam().conf, GetParam().presence);
    ASSERT_TRUE(service.Process().WaitUntilReady());
    for (const Step& step : Sequence()) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(Call(step.func, step.args), step.reply);
    }
    EXPECT_EQ(service.Process().Stop(SIGTERM), 0);
    EXPECT_EQ(service.JournalLines(), GetParam().journal);
}

// Lets googletest print a parameter by its name instead of its raw bytes in failure messages.
void PrintTo(const Fallback& f, std::ostream* os) {
    *os << f.name;
}

// The lambda turns each parameter's name into the test name suffix, for example
// Generic/AudioFallback.RepliesAsWithTheLibrary/FactoryFails.
INSTANTIATE_TEST_SUITE_P(Generic, AudioFallback,
                         testing::Values(Fallback{"LibraryUnloadable", "", kUnloadable, {}},
                                         Fallback{"FactoryFails",
                                                  "fail.bGetAudioController = 1",
                                                  kPresent,
                                                  {"bGetAudioController(ptr)"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
