// The AUDIO__ requests against a recording audio device: replies and exact device calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio.h"
#include "AudioController.h"
#include "AudioControllerGeneric.h"
#include "AudioHandlers.h"
#include "RecordingObject.h"
#include "RequestLogic.h"
#include "audio/AudioControllerOperations.h"

namespace {

using orrelin_test::AudioSettingsValue;
using orrelin_test::BoolValue;
using orrelin_test::Describe;
using orrelin_test::Int32Value;
using orrelin_test::kValueErrorReply;
using orrelin_test::ToneSettingsValue;
using zds::orrel::RpcData;
using zds::orrel::Value;
using RecordingAudio =
    sim::AudioControllerOperations<orrelin_test::RecordingObject<AudioController>>;

// Four destinations (destination i in position i) and a tone record.
std::vector<Value> Update(std::vector<Value> four, Value tone) {
    // The tone record goes after the four destination records, so an UPDATE_ALL request carries
    // five arguments; "update with four arguments is refused" checks that the fifth is required.
    four.push_back(std::move(tone));
    return four;
}

// Builds the four destination records with destination d in position d and the same volume, beep
// volume and enable flags in each, so one change shows up once per channel in the expected calls.
std::vector<Value> SameForAll(int volume, int beepVolume, bool enableDest, bool enableBeep) {
    std::vector<Value> v;
    for (int d = 0; d < 4; ++d)
        v.push_back(AudioSettingsValue(d, volume, beepVolume, enableDest, enableBeep));
    return v;
}

// One request and what it must produce: the Describe() text of the reply ("" when the request is
// accepted or silently ignored, kValueErrorReply when it is refused) and the exact device calls,
// in order, that this step alone causes.
struct Step {
    RpcData::Function func;
    std::vector<Value> args;
    std::string reply;  // Describe() of the reply's values
    std::vector<std::string> calls;
};

// Sends the step's function and arguments through the AUDIO__ handler table to the controller and
// returns the reply as text, so it can be compared with Step::reply.
std::string Handle(CAudio& audio, const Step& step) {
    return orrelin_test::RunRequest(audio, AudioHandlers(), step.func, step.args);
}

// A named scenario. Later steps see the state earlier steps left in the controller, which is how
// the cases check that values are stored, not only sent.
struct Case {
    const char* name;
    std::vector<Step> steps;  // run in order on one fresh controller
};

// Expected call list for steps that must not reach the device at all.
const std::vector<std::string> kNothing;

// The expected calls follow the controller's mapping. Destinations 0, 1, 2 and 3 go to channels 6,
// 7, 8 and 10, so "volume 5 on destination 0" yields SetMute(6, 0) and then SetLevel(6, 0, 5). In
// SetLevel the second argument is 0 for volume, 1 for beep volume, 2 for bass and 3 for treble. In
// SetEnable the first argument is 0 for the audio path and 2 for the beep path. Volume 0 is sent
// as SetMute(channel, 1) followed by SetLevel(channel, 0, 0).
const std::vector<Case>& Cases() {
    // Accepted ranges are: beep 20 to 20000 Hz for 1 to 60000 ms, volume 0 to 20, beep volume up
    // to 5, tone level up to 9, tone control 0 or 1, and source 0 or 1. Only source 0 is sent to
    // the channels. Two kinds of bad input are kept apart. A destination of 5 or -1, a tone
    // control of 3, a source of -1, or a missing or non-int first argument is refused with
    // kValueErrorReply. Destination 4, tone control 2, source 2, an out-of-range level, or a
    // missing later argument is accepted with an empty reply and changes nothing.
    static const std::vector<Case> cases = {
        {"beep at both upper limits",
         {{RpcData::AUDIO__BEEP,
           {Int32Value(20000), Int32Value(60000)},
           "",
           {"Beep(20000, 60000)"}}}},
        {"beep at both lower limits",
         {{RpcData::AUDIO__BEEP, {Int32Value(20), Int32Value(1)}, "", {"Beep(20, 1)"}}}},
        {"beep 19 Hz", {{RpcData::AUDIO__BEEP, {Int32Value(19), Int32Value(100)}, "", kNothing}}},
        {"beep 20001 Hz",
         {{RpcData::AUDIO__BEEP, {Int32Value(20001), Int32Value(100)}, "", kNothing}}},
        {"beep 0 ms", {{RpcData::AUDIO__BEEP, {Int32Value(1000), Int32Value(0)}, "", kNothing}}},
        {"beep 60001 ms",
         {{RpcData::AUDIO__BEEP, {Int32Value(1000), Int32Value(60001)}, "", kNothing}}},
        {"beep negative frequency",
         {{RpcData::AUDIO__BEEP, {Int32Value(-1000), Int32Value(10)}, "", kNothing}}},
        {"beep without duration", {{RpcData::AUDIO__BEEP, {Int32Value(1000)}, "", kNothing}}},
        {"beep with a bool duration",
         {{RpcData::AUDIO__BEEP, {Int32Value(1000), BoolValue(true)}, "", kNothing}}},

        {"volume 5 on destination 0",
         {{RpcData::AUDIO__SET_VOLUME,
           {Int32Value(0), Int32Value(5)},
           "",
           {"SetMute(6, 0)", "SetLevel(6, 0, 5)"}}}},
        {"volume 0 mutes destination 3",
         {{RpcData::AUDIO__SET_VOLUME,
           {Int32Value(3), Int32Value(0)},
           "",
           {"SetMute(10, 1)", "SetLevel(10, 0, 0)"}}}},
        {"volume 20 on destination 2",
         {{RpcData::AUDIO__SET_VOLUME,
           {Int32Value(2), Int32Value(20)},
           "",
           {"SetMute(8, 0)", "SetLevel(8, 0, 20)"}}}},
        {"volume 21 changes nothing",
         {{RpcData::AUDIO__SET_VOLUME, {Int32Value(1), Int32Value(21)}, "", kNothing}}},
        {"volume -1 changes nothing",
         {{RpcData::AUDIO__SET_VOLUME, {Int32Value(1), Int32Value(-1)}, "", kNothing}}},
        {"volume on destination 4 does nothing",
         {{RpcData::AUDIO__SET_VOLUME, {Int32Value(4), Int32Value(5)}, "", kNothing}}},
        {"volume on destination 5 is refused",
         {{RpcData::AUDIO__SET_VOLUME,
           {Int32Value(5), Int32Value(5)},
           kValueErrorReply,
           kNothing}}},
        {"volume on destination -1 is refused",
         {{RpcData::AUDIO__SET_VOLUME,
           {Int32Value(-1), Int32Value(5)},
           kValueErrorReply,
           kNothing}}},
        {"volume without destination is refused",
         {{RpcData::AUDIO__SET_VOLUME, {}, kValueErrorReply, kNothing}}},
        {"volume with a bool destination is refused",
         {{RpcData::AUDIO__SET_VOLUME,
           {BoolValue(false), Int32Value(5)},
           kValueErrorReply,
           kNothing}}},
        {"volume without value does nothing",
         {{RpcData::AUDIO__SET_VOLUME, {Int32Value(0)}, "", kNothing}}},

        {"beep volume 5 on destination 1",
         {{RpcData::AUDIO__SET_BEEP_VOLUME,
           {Int32Value(1), Int32Value(5)},
           "",
           {"SetLevel(7, 1, 5)"}}}},
        {"beep volume 6 changes nothing",
         {{RpcData::AUDIO__SET_BEEP_VOLUME, {Int32Value(1), Int32Value(6)}, "", kNothing}}},
        {"beep volume on destination 4 does nothing",
         {{RpcData::AUDIO__SET_BEEP_VOLUME, {Int32Value(4), Int32Value(2)}, "", kNothing}}},
        {"beep volume on destination 5 is refused",
         {{RpcData::AUDIO__SET_BEEP_VOLUME,
           {Int32Value(5), Int32Value(2)},
           kValueErrorReply,
           kNothing}}},

        {"bass of the active source goes to every channel",
         {{RpcData::AUDIO__SET_TONE,
           {Int32Value(0), Int32Value(0), Int32Value(7)},
           "",
           {"SetLevel(6, 2, 7)", "SetLevel(7, 2, 7)", "SetLevel(8, 2, 7)", "SetLevel(10, 2, 7)"}}}},
        {"treble of the active source",
         {{RpcData::AUDIO__SET_TONE,
           {Int32Value(1), Int32Value(0), Int32Value(9)},
           "",
           {"SetLevel(6, 3, 9)", "SetLevel(7, 3, 9)", "SetLevel(8, 3, 9)", "SetLevel(10, 3, 9)"}}}},
        {"tone of source 1 is stored, not sent",
         {{RpcData::AUDIO__SET_TONE, {Int32Value(0), Int32Value(1), Int32Value(4)}, "", kNothing}}},
        {"tone level 10 is ignored",
         {{RpcData::AUDIO__SET_TONE,
           {Int32Value(0), Int32Value(0), Int32Value(10)},
           "",
           kNothing}}},
        {"tone control 2 is ignored",
         {{RpcData::AUDIO__SET_TONE, {Int32Value(2), Int32Value(0), Int32Value(3)}, "", kNothing}}},
        {"tone source 2 is ignored",
         {{RpcData::AUDIO__SET_TONE, {Int32Value(0), Int32Value(2), Int32Value(3)}, "", kNothing}}},
        {"tone control 3 is refused",
         {{RpcData::AUDIO__SET_TONE,
           {Int32Value(3), Int32Value(0), Int32Value(3)},
           kValueErrorReply,
           kNothing}}},
        {"tone source -1 is refused",
         {{RpcData::AUDIO__SET_TONE,
           {Int32Value(0), Int32Value(-1), Int32Value(3)},
           kValueErrorReply,
           kNothing}}},
        {"tone without control is refused",
         {{RpcData::AUDIO__SET_TONE, {}, kValueErrorReply, kNothing}}},
        {"tone without level does nothing",
         {{RpcData::AUDIO__SET_TONE, {Int32Value(0), Int32Value(0)}, "", kNothing}}},

        {"record mode on",
         {{RpcData::AUDIO__SET_RECORD_MODE, {BoolValue(true)}, "", {"SetMode(1, 1)"}}}},
        {"record mode off",
         {{RpcData::AUDIO__SET_RECORD_MODE, {BoolValue(false)}, "", {"SetMode(1, 0)"}}}},
        {"record mode without argument", {{RpcData::AUDIO__SET_RECORD_MODE, {}, "", kNothing}}},
        {"record mode with an int",
         {{RpcData::AUDIO__SET_RECORD_MODE, {Int32Value(1)}, "", kNothing}}},

        {"select destination 2",
         {{RpcData::AUDIO__SELECT_DESTINATION,
           {Int32Value(2), BoolValue(true)},
           "",
           {"SetEnable(0, 8, 1)"}}}},
        {"deselect destination 3",
         {{RpcData::AUDIO__SELECT_DESTINATION,
           {Int32Value(3), BoolValue(false)},
           "",
           {"SetEnable(0, 10, 0)"}}}},
        {"select destination 4 does nothing",
         {{RpcData::AUDIO__SELECT_DESTINATION, {Int32Value(4), BoolValue(true)}, "", kNothing}}},
        {"select destination 5 is refused",
         {{RpcData::AUDIO__SELECT_DESTINATION,
           {Int32Value(5), BoolValue(true)},
           kValueErrorReply,
           kNothing}}},
        {"select destination without flag",
         {{RpcData::AUDIO__SELECT_DESTINATION, {Int32Value(1)}, "", kNothing}}},
        {"select beep destination 0",
         {{RpcData::AUDIO__SELECT_BEEP_DESTINATION,
           {Int32Value(0), BoolValue(true)},
           "",
           {"SetEnable(2, 6, 1)"}}}},
        {"select beep destination 5 is refused",
         {{RpcData::AUDIO__SELECT_BEEP_DESTINATION,
           {Int32Value(5), BoolValue(true)},
           kValueErrorReply,
           kNothing}}},

        {"update with the start values sends nothing",
         {{RpcData::AUDIO__UPDATE_ALL,
           Update(SameForAll(0, 0, false, false), ToneSettingsValue(0, 0, 0)), "", kNothing}}},
        {"update with identical values twice sends nothing the second time",
         {{RpcData::AUDIO__UPDATE_ALL,
           Update(SameForAll(7, 2, true, false), ToneSettingsValue(0, 3, 0)),
           "",
           {"SetEnable(0, 6, 1)",  "SetEnable(0, 7, 1)", "SetEnable(0, 8, 1)",
            "SetEnable(0, 10, 1)", "SetMute(6, 0)",      "SetLevel(6, 0, 7)",
            "SetLevel(6, 1, 2)",   "SetMute(7, 0)",      "SetLevel(7, 0, 7)",
            "SetLevel(7, 1, 2)",   "SetMute(8, 0)",      "SetLevel(8, 0, 7)",
            "SetLevel(8, 1, 2)",   "SetMute(10, 0)",     "SetLevel(10, 0, 7)",
            "SetLevel(10, 1, 2)",  "SetLevel(6, 2, 3)",  "SetLevel(7, 2, 3)",
            "SetLevel(8, 2, 3)",   "SetLevel(10, 2, 3)"}},
          {RpcData::AUDIO__UPDATE_ALL,
           Update(SameForAll(7, 2, true, false), ToneSettingsValue(0, 3, 0)), "", kNothing}}},
        {"everything changes in all four: grouped per destination",
         {{RpcData::AUDIO__UPDATE_ALL,
           Update(SameForAll(4, 1, true, true), ToneSettingsValue(0, 0, 5)),
           "",
           {"SetEnable(0, 6, 1)",  "SetEnable(2, 6, 1)",  "SetEnable(0, 7, 1)",
            "SetEnable(2, 7, 1)",  "SetEnable(0, 8, 1)",  "SetEnable(2, 8, 1)",
            "SetEnable(0, 10, 1)", "SetEnable(2, 10, 1)", "SetMute(6, 0)",
            "SetLevel(6, 0, 4)",   "SetLevel(6, 1, 1)",   "SetMute(7, 0)",
            "SetLevel(7, 0, 4)",   "SetLevel(7, 1, 1)",   "SetMute(8, 0)",
            "SetLevel(8, 0, 4)",   "SetLevel(8, 1, 1)",   "SetMute(10, 0)",
            "SetLevel(10, 0, 4)",  "SetLevel(10, 1, 1)",  "SetLevel(6, 3, 5)",
            "SetLevel(7, 3, 5)",   "SetLevel(8, 3, 5)",   "SetLevel(10, 3, 5)"}}}},
        {"volume alone changes in all four",
         {{RpcData::AUDIO__UPDATE_ALL,
           Update(SameForAll(3, 0, false, false), ToneSettingsValue(0, 0, 0)),
           "",
           {"SetMute(6, 0)", "SetLevel(6, 0, 3)", "SetMute(7, 0)", "SetLevel(7, 0, 3)",
            "SetMute(8, 0)", "SetLevel(8, 0, 3)", "SetMute(10, 0)", "SetLevel(10, 0, 3)"}}}},
        {"beep volume alone changes in all four",
         {{RpcData::AUDIO__UPDATE_ALL,
           Update(SameForAll(0, 4, false, false), ToneSettingsValue(0, 0, 0)),
           "",
           {"SetLevel(6, 1, 4)", "SetLevel(7, 1, 4)", "SetLevel(8, 1, 4)", "SetLevel(10, 1, 4)"}}}},
        {"beep enabled alone changes in all four",
         {{RpcData::AUDIO__UPDATE_ALL,
           Update(SameForAll(0, 0, false, true), ToneSettingsValue(0, 0, 0)),
           "",
           {"SetEnable(2, 6, 1)", "SetEnable(2, 7, 1)", "SetEnable(2, 8, 1)",
            "SetEnable(2, 10, 1)"}}}},
        {"only destination 1's volume changes",
         {{RpcData::AUDIO__UPDATE_ALL,
           Update({AudioSettingsValue(0, 0, 0, false, false),
                   AudioSettingsValue(1, 10, 0, false, false),
                   AudioSettingsValue(2, 0, 0, false, false),
                   AudioSettingsValue(3, 0, 0, false, false)},
                  ToneSettingsValue(0, 0, 0)),
           "",
           {"SetMute(7, 0)", "SetLevel(7, 0, 10)"}}}},
        {"beep enabled in two destinations",
         {{RpcData::AUDIO__UPDATE_ALL,
           Update(
               {AudioSettingsValue(0, 0, 0, false, true), AudioSettingsValue(1, 0, 0, false, false),
                AudioSettingsValue(2, 0, 0, false, false),
                AudioSettingsValue(3, 0, 0, false, true)},
               ToneSettingsValue(0, 0, 0)),
           "",
           {"SetEnable(2, 6, 1)", "SetEnable(2, 10, 1)"}}}},
        {"a change listed under destination 4 is stored but not sent",
         {{RpcData::AUDIO__UPDATE_ALL,
           Update({AudioSettingsValue(0, 0, 0, false, false),
                   AudioSettingsValue(1, 0, 0, false, false),
                   AudioSettingsValue(4, 9, 0, false, false),
                   AudioSettingsValue(3, 0, 0, false, false)},
                  ToneSettingsValue(0, 0, 0)),
           "", kNothing},
          {RpcData::AUDIO__SET_VOLUME,
           {Int32Value(2), Int32Value(9)},
           "",
           {"SetMute(8, 0)", "SetLevel(8, 0, 9)"}}}},
        {"tone of source 1 in an update is stored, not sent",
         {{RpcData::AUDIO__UPDATE_ALL,
           Update(SameForAll(0, 0, false, false), ToneSettingsValue(1, 5, 6)), "", kNothing}}},
        {"tone level 10 in an update is ignored",
         {{RpcData::AUDIO__UPDATE_ALL,
           Update(SameForAll(0, 0, false, false), ToneSettingsValue(0, 10, 0)), "", kNothing}}},
        {"update with four arguments is refused",
         {{RpcData::AUDIO__UPDATE_ALL, SameForAll(3, 0, true, false), kValueErrorReply, kNothing}}},
        {"update with destination 5 is refused and stores nothing",
         {{RpcData::AUDIO__UPDATE_ALL,
           Update(
               {AudioSettingsValue(0, 3, 0, true, false), AudioSettingsValue(5, 0, 0, false, false),
                AudioSettingsValue(2, 0, 0, false, false),
                AudioSettingsValue(3, 0, 0, false, false)},
               ToneSettingsValue(0, 0, 0)),
           kValueErrorReply, kNothing},
          {RpcData::AUDIO__UPDATE_ALL,
           Update(SameForAll(0, 0, false, false), ToneSettingsValue(0, 0, 0)), "", kNothing}}},
        {"update with tone source 3 is refused",
         {{RpcData::AUDIO__UPDATE_ALL,
           Update(SameForAll(3, 0, true, false), ToneSettingsValue(3, 0, 0)), kValueErrorReply,
           kNothing}}},
        {"update with tone source 2 changes the destinations only",
         {{RpcData::AUDIO__UPDATE_ALL,
           Update(SameForAll(0, 0, false, false), ToneSettingsValue(2, 4, 4)), "", kNothing}}},
        {"update with a bool in place of the tone is refused",
         {{RpcData::AUDIO__UPDATE_ALL, Update(SameForAll(3, 0, true, false), BoolValue(true)),
           kValueErrorReply, kNothing}}},
        {"update with volume 21 is refused",
         {{RpcData::AUDIO__UPDATE_ALL,
           Update(SameForAll(21, 0, false, false), ToneSettingsValue(0, 0, 0)), kValueErrorReply,
           kNothing}}},
        {"update with beep volume 6 is refused",
         {{RpcData::AUDIO__UPDATE_ALL,
           Update(SameForAll(0, 6, false, false), ToneSettingsValue(0, 0, 0)), kValueErrorReply,
           kNothing}}},
        {"update with a negative volume is refused",
         {{RpcData::AUDIO__UPDATE_ALL,
           Update(SameForAll(-1, 0, false, false), ToneSettingsValue(0, 0, 0)), kValueErrorReply,
           kNothing}}},
    };
    // The UPDATE_ALL cases fix the order of calls. First come all enable calls, per destination
    // audio then beep. Then, per destination, mute, volume and beep level. Last comes each
    // channel's tone level. Only fields that differ from the stored state are sent, and that state
    // starts at zero. ToneSettingsValue(0, 3, 0) reaches level 2 and ToneSettingsValue(0, 0, 5)
    // reaches level 3. In an update, out-of-range values are refused, not ignored. A refused
    // update stores nothing: resending the start values afterwards still produces no calls.
    return cases;
}

// Lets googletest print a failing parameter by its case name rather than as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Parameterised over Cases(); each parameter is one whole scenario.
class AudioRequests : public ::testing::TestWithParam<Case> {};

// Every scenario starts from a new recording device and a new controller, so state from other
// cases cannot leak into it.
TEST_P(AudioRequests, RepliesAndDeviceCalls) {
    RecordingAudio device;
    CAudio audio;
    audio.Device().Attach(&device);
    // Counts steps so that SCOPED_TRACE can label a failure with the index of the step that caused
    // it.
    int stepNumber = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE(::testing::Message() << "step " << stepNumber++);
        // Clearing the record before each step makes Step::calls cover only that step, not
        // everything since the scenario began.
        device.calls.clear();
        EXPECT_EQ(Handle(audio, step), step.reply);
        EXPECT_EQ(device.calls, step.calls);
    }
}

// googletest accepts only letters, digits and underscores in parameter names, so every other
// character becomes '_'. For example, "beep 19 Hz" becomes "beep_19_Hz". The converted names must
// stay distinct across the table, because googletest rejects duplicate names. The cast to unsigned
// char keeps std::isalnum defined for bytes above 127.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// The case table is read through Cases(), so its function-local static is built once, on the first
// call.
INSTANTIATE_TEST_SUITE_P(Table, AudioRequests, ::testing::ValuesIn(Cases()), CaseName);

// Reads the stored state back after three requests. Destination 1 keeps volume 12 and beep volume
// 3, its enable flag is stored as 1, and it is tied to channel 7.
TEST(AudioState, SetVolumeStoresTheValue) {
    CAudio audio;
    RecordingAudio device;
    audio.Device().Attach(&device);
    audio.SetVolume(1, 12);
    audio.SetBeepVolume(1, 3);
    audio.SelectDestination(1, true);
    EXPECT_EQ(audio.GetDestination(1).iVolume, 12);
    EXPECT_EQ(audio.GetDestination(1).iBeepVolume, 3);
    EXPECT_EQ(audio.GetDestination(1).bAudioEnabled, 1);
    EXPECT_EQ(audio.GetDestination(1).iChannel, 7);
}

// No device is attached, so only stored state is checked. The level set for source 1 is kept under
// source 1 and leaves source 0 at 0.
TEST(AudioState, ToneOfAnInactiveSourceIsStored) {
    CAudio audio;
    audio.SetTone(1, 1, 6);
    EXPECT_EQ(audio.GetToneLevel(1, 1), 6);
    EXPECT_EQ(audio.GetToneLevel(1, 0), 0);
}

// Without an attached device, requests must neither fail nor drop the state change; the volume is
// still stored.
TEST(AudioState, WithoutDeviceRequestsOnlyUpdateTheState) {
    CAudio audio;  // not initialised: no device at all
    audio.SetVolume(0, 3);
    audio.Beep(440, 100);
    EXPECT_EQ(audio.GetDestination(0).iVolume, 3);
}

// Calls the generic controller's methods one by one and checks its fixed answers. The name is set,
// the version is empty, SetEnable and SetDefaultChannel return false, no hardware is reported,
// ReadProperty returns -1 and the interface revision is 1.
TEST(AudioControllerGenericTest, AnswersInInterfaceOrder) {
    AudioController* generic = AudioControllerGeneric::Create();
    EXPECT_EQ(std::u16string(generic->GetName()), u"AudioControllerGeneric");
    EXPECT_EQ(std::u16string(generic->GetVersion()), u"");
    EXPECT_FALSE(generic->SetEnable(0, 6, true));
    generic->SetMode(1, true);
    generic->Beep(440, 10);
    generic->SetMute(6, true);
    generic->SetLevel(6, 0, 1);
    // GetLevel answers 9 right after SetLevel(6, 0, 1), so the value read back does not depend on
    // what was set.
    EXPECT_EQ(generic->GetLevel(6, 0), 9);
    EXPECT_EQ(generic->GetLevelSteps(6, 0), 9);
    EXPECT_EQ(generic->ReadProperty(6, 0, nullptr, 0), -1);
    generic->WriteProperty(6, 0, nullptr, 0);
    generic->Suspend();
    generic->Resume();
    generic->Reset();
    EXPECT_FALSE(generic->IsHardwarePresent());
    generic->Refresh();
    EXPECT_EQ(generic->GetInterfaceRevision(), 1);
    EXPECT_FALSE(generic->SetDefaultChannel(6));
    // Ends the object obtained from Create(); it is not touched after this.
    generic->Release();
}

}  // namespace
