// The simulator toolkit (journal, control file, command socket) and the simulated platform
// library loaded the way the service loads it.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "PlatformLib.h"
#include "RecordingObject.h"
#include "TempFolder.h"
#include "sim/Control.h"
#include "sim/Journal.h"

using ::testing::ElementsAre;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> ReadLines(const fs::path& path) {
    return orrelin_test::ReadLines(path.string());
}

// Fixture that gives each test a fresh temporary folder and points the simulator at it through two
// environment variables. KVX_SIM_JOURNAL names the journal file. KVX_SIM_CONTROL names the folder
// that holds the per-library .conf files, and the same folder is also passed to sim::SendCommand.
class SimFolder : public ::testing::Test {
protected:
    // setenv is called with overwrite on, so any value already in the caller's environment is
    // replaced. journal.txt itself is not created here, which lets NoJournalVariableWritesNothing
    // check that no file appears.
    void SetUp() override {
        folder = temp.path();
        journal = folder / "journal.txt";
        setenv("KVX_SIM_JOURNAL", journal.c_str(), 1);
        setenv("KVX_SIM_CONTROL", folder.c_str(), 1);
    }
    // Both variables are unset after each test, so a later test in the same process does not
    // inherit paths that point into this test's temporary folder.
    void TearDown() override {
        unsetenv("KVX_SIM_JOURNAL");
        unsetenv("KVX_SIM_CONTROL");
    }
    // Writes <library>.conf into the control folder. sim::Control reads this file by library name:
    // KVXTest for the toolkit tests, KVXPlatformLib for the loaded library.
    void WriteConf(const std::string& library, const std::string& text) {
        // A new file each time, so that the change is seen even within one clock tick.
        orrelin_test::ReplaceFile((folder / (library + ".conf")).string(), text);
    }

    orrelin_test::TempFolder temp;
    fs::path folder;
    fs::path journal;
};

// Record writes one line per call: the name, then its arguments joined by ", " inside parentheses.
// Bools become 1/0, integers are written in decimal, and narrow and UTF-16 strings are written as
// their text. A null char16_t pointer and a null sim::Ptr both become "null", and a non-null
// sim::Ptr becomes "ptr" rather than an address. A call with no arguments gives "Plain()".
TEST_F(SimFolder, JournalWritesOneLinePerCallWithArgumentsInOrder) {
    sim::Journal j("KVXTest");
    int probe = 0;
    j.Record("Plain");
    j.Record("Mixed", true, false, int32_t{-7}, uint32_t{260}, "text", u"wide",
             static_cast<const char16_t*>(nullptr), sim::Ptr{&probe}, sim::Ptr{nullptr}, 1.5,
             intptr_t{42});
    EXPECT_THAT(
        ReadLines(journal),
        ElementsAre("Plain()", "Mixed(1, 0, -7, 260, text, wide, null, ptr, null, 1.5, 42)"));
}

// KVX_SIM_JOURNAL_<name> is consulted on each Record, not once when the Journal is built. After it
// is unset, the same Journal object writes to the shared KVX_SIM_JOURNAL file instead.
TEST_F(SimFolder, PerLibraryJournalVariableWins) {
    const fs::path own = folder / "own.txt";
    setenv("KVX_SIM_JOURNAL_KVXTest", own.c_str(), 1);
    sim::Journal j("KVXTest");
    j.Record("Call", 1);
    unsetenv("KVX_SIM_JOURNAL_KVXTest");
    j.Record("Later", 2);
    EXPECT_THAT(ReadLines(own), ElementsAre("Call(1)"));
    EXPECT_THAT(ReadLines(journal), ElementsAre("Later(2)"));
}

// With neither journal variable set, Record creates no file at all.
TEST_F(SimFolder, NoJournalVariableWritesNothing) {
    unsetenv("KVX_SIM_JOURNAL");
    sim::Journal j("KVXTest");
    j.Record("Call");
    EXPECT_FALSE(fs::exists(journal));
}

// Control reads the file on demand and again whenever it has been replaced. Lines starting with #
// are skipped, and spaces around keys and values are trimmed while inner spaces are kept ("COM
// 7"). "0x10" reads as hex 16. A key missing from the newer file falls back to the caller's
// default rather than keeping its old value.
TEST_F(SimFolder, ControlFileIsReadAgainWhenItChanges) {
    sim::Control control("KVXTest");
    EXPECT_EQ(control.GetInt("Answer", -1), -1);
    WriteConf("KVXTest", "# comment\n Answer = 5 \nFlag=yes\nName=COM 7\n");
    EXPECT_EQ(control.GetInt("Answer", -1), 5);
    EXPECT_TRUE(control.GetBool("Flag", false));
    EXPECT_EQ(control.GetString("Name", ""), "COM 7");
    WriteConf("KVXTest", "Answer=0x10\nFlag=maybe\n");
    EXPECT_EQ(control.GetInt("Answer", -1), 16);
    EXPECT_FALSE(control.GetBool("Flag", false));  // not a bool: the default
    EXPECT_EQ(control.GetString("Name", "none"), "none");
}

// The channel answers "ping" and "set key=value" itself; set stores a live value in the Control
// that outranks the file. Every other command goes to the handler, and the handler's string is
// sent back, so only "press 1" and "fly" appear in received. After Stop, SendCommand with a 100
// timeout gives nullopt instead of waiting.
TEST_F(SimFolder, CommandSocketSetsLiveValuesAndPassesOthersToTheLibrary) {
    sim::Control control("KVXTest");
    std::vector<std::string> received;
    sim::CommandChannel channel(control, [&](const std::string& command) {
        received.push_back(command);
        return command == "press 1" ? std::string("ok") : std::string("error: unknown command");
    });
    ASSERT_TRUE(channel.Start());
    // The file is written after Start and before the set, so the check at the next steps shows the
    // live value 9 winning over a file value of 1 that Control can read.
    WriteConf("KVXTest", "Answer=1\n");
    EXPECT_EQ(sim::SendCommand(folder, "KVXTest", "ping"), "ok");
    EXPECT_EQ(sim::SendCommand(folder, "KVXTest", "set Answer=9"), "ok");
    EXPECT_EQ(control.GetInt("Answer", -1), 9);  // live value beats the file
    EXPECT_EQ(sim::SendCommand(folder, "KVXTest", "set nothing"), "error: expected set key=value");
    EXPECT_EQ(sim::SendCommand(folder, "KVXTest", "press 1"), "ok");
    EXPECT_EQ(sim::SendCommand(folder, "KVXTest", "fly"), "error: unknown command");
    EXPECT_THAT(received, ElementsAre("press 1", "fly"));
    channel.Stop();
    EXPECT_EQ(sim::SendCommand(folder, "KVXTest", "ping", 100), std::nullopt);
}

// An operation written as one line: its journal line and its answer's key come from one name.
struct Probe : KVXObject {
    // Three shapes the recording helper must cover: a bool answer looked up by name, an int answer
    // looked up by name plus an argument, and a void call that is only recorded.
    virtual bool Ready() = 0;
    virtual int Control(int code, int value) = 0;
    virtual void Reset(int level) = 0;
};

// __func__ gives each override's own name, so the journal line and the answer key cannot drift
// apart. AnswerFor keys on "Control.<code>", falls back to -3, and records code and value.
struct RecordingProbe final : orrelin_test::RecordingObject<Probe> {
    bool Ready() override { return Answer(__func__, true); }
    int Control(int code, int value) override { return AnswerFor(__func__, code, -3, code, value); }
    void Reset(int level) override { Record(__func__, level); }
};

// "no" reads as false for Ready. A value that does not parse and a missing key both give the
// default. Every call is recorded in calls whether or not an answer was found.
TEST(RecordAndAnswer, OneNameGivesTheJournalLineAndTheKey) {
    RecordingProbe probe;
    probe.answers = {{"Ready", "no"}, {"Control.8", "5"}, {"Control.9", "not a number"}};
    EXPECT_FALSE(probe.Ready());
    EXPECT_EQ(probe.Control(8, 1), 5);
    EXPECT_EQ(probe.Control(9, 2), -3);   // does not read as a number: the default
    EXPECT_EQ(probe.Control(10, 3), -3);  // unset: the default
    probe.Reset(4);
    EXPECT_THAT(probe.calls, ElementsAre("Ready()", "Control(8, 1)", "Control(9, 2)",
                                         "Control(10, 3)", "Reset(4)"));
}

// The simulated platform library, loaded by path like a device library.
class SimPlatformLibrary : public SimFolder {
protected:
    // SimFolder::SetUp runs first, so the journal and control variables are already set when the
    // library is loaded. RTLD_LOCAL keeps the library's symbols out of the global namespace; the
    // two factories are found by name with dlsym.
    void SetUp() override {
        SimFolder::SetUp();
        module = dlopen(ORRELIN_LIB_DIR "/libKVXPlatformLib.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        osLevel = reinterpret_cast<Factory>(dlsym(module, "bGetPlatformLibOsLevelNoHw"));
        hardware = reinterpret_cast<Factory>(dlsym(module, "bGetPlatformLib"));
        ASSERT_NE(osLevel, nullptr);
        ASSERT_NE(hardware, nullptr);
    }
    // dlclose only when dlopen succeeded, since TearDown also runs after a failed ASSERT in SetUp.
    void TearDown() override {
        if (module) dlclose(module);
        SimFolder::TearDown();
    }
    using Factory = bool (*)(PlatformLib**);
    void* module = nullptr;
    Factory osLevel = nullptr;
    Factory hardware = nullptr;
};

// fail.bGetPlatformLib=1 makes only that factory return false and leave the out pointer null; the
// other factory still succeeds. Both factory calls are journaled, the failed one included, with
// the out pointer shown as "ptr".
TEST_F(SimPlatformLibrary, FactoriesObeyTheirFailSwitches) {
    WriteConf("KVXPlatformLib", "fail.bGetPlatformLib=1\n");
    PlatformLib* p = nullptr;
    EXPECT_FALSE(hardware(&p));
    EXPECT_EQ(p, nullptr);
    ASSERT_TRUE(osLevel(&p));
    EXPECT_EQ(std::u16string(p->GetName()), u"KVXPlatformLibOsLevel");
    p->Release();
    EXPECT_THAT(ReadLines(journal),
                ElementsAre("bGetPlatformLib(ptr)", "bGetPlatformLibOsLevelNoHw(ptr)", "GetName()",
                            "Release()"));
}

TEST_F(SimPlatformLibrary, EveryOperationIsJournaledWithItsArguments) {
    PlatformLib* p = nullptr;
    ASSERT_TRUE(hardware(&p));
    const fs::path keyFile = folder / "KVXKey";
    // The key file must exist before StoreKeyFile is called, because its bytes are expected back
    // in the fetched copy.
    std::ofstream(keyFile) << "0123456789abcdef";
    std::array<char16_t, 8> port{};
    int32_t a = 0, b = 0, c = 0;
    PowerRequestHandle handle = nullptr;
    const std::u16string keyPath = keyFile.u16string();
    const std::u16string copyPath = (folder / "KVXKeyPlatform").u16string();
    p->GetDeviceIdentity();
    p->IsOsLocked();
    p->ShutdownDevice(2, true);
    p->CheckHardwareConnection();
    p->GetPowerKeySettings();
    p->SetPowerKeySettings(3);
    p->GetBtModuleCommPort(port.data(), 8, nullptr, 0);
    p->SupportsConnectedStandby();
    // UTF-16 string arguments are journaled as their text, as the PreventSleep line shows.
    p->PreventSleep(&handle, u"Velora: Eye tracking is preventing sleep.");
    p->AllowSleep(&handle);
    p->Restore();
    p->GetBluetoothModuleType();
    p->IsAppInstalled(1);
    p->SetAppAsDefault(1);
    EXPECT_TRUE(p->StoreKeyFile(keyPath.c_str()));
    EXPECT_TRUE(p->FetchKeyFile(copyPath.c_str()));
    p->IsDedicatedModeOldVersion();
    p->GetHidBluetoothInfo(&a, &b, &c);
    p->HasAdaptiveBrightness();
    p->SetOsLock(true, 15000);
    p->InitializeCom();
    p->Release();
    const std::string k = keyFile.string();
    const std::string q = (folder / "KVXKeyPlatform").string();
    EXPECT_THAT(ReadLines(journal),
                ElementsAre("bGetPlatformLib(ptr)", "GetDeviceIdentity()", "IsOsLocked()",
                            "ShutdownDevice(2, 1)", "CheckHardwareConnection()",
                            "GetPowerKeySettings()", "SetPowerKeySettings(3)",
                            "GetBtModuleCommPort(ptr, 8, null, 0)", "SupportsConnectedStandby()",
                            "PreventSleep(ptr, Velora: Eye tracking is preventing sleep.)",
                            "AllowSleep(ptr)", "Restore()", "GetBluetoothModuleType()",
                            "IsAppInstalled(1)", "SetAppAsDefault(1)", "StoreKeyFile(" + k + ")",
                            "FetchKeyFile(" + q + ")", "IsDedicatedModeOldVersion()",
                            "GetHidBluetoothInfo(ptr, ptr, ptr)", "HasAdaptiveBrightness()",
                            "SetOsLock(1, 15000)", "InitializeCom()", "Release()"));
    EXPECT_EQ(std::u16string(port.data()), u"COM5");
    EXPECT_EQ((std::array<int32_t, 3>{a, b, c}), (std::array<int32_t, 3>{1, 2, 3}));
    std::ifstream copy(q);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "0123456789abcdef");
}

// Answers come from the control file: the identity string becomes six bytes, and "=0" makes
// GetHidBluetoothInfo and FetchKeyFile fail. IsOsLocked=1 holds only until SetOsLock changes the
// simulated state, after which the state wins over the file.
TEST_F(SimPlatformLibrary, AnswersFollowTheControlFileAndState) {
    PlatformLib* p = nullptr;
    ASSERT_TRUE(hardware(&p));
    WriteConf("KVXPlatformLib",
              "GetDeviceIdentity=000102030405\nGetBluetoothModuleType=3\nIsOsLocked=1\n"
              "GetHidBluetoothInfo=0\nGetBtModuleCommPort=COM12\nFetchKeyFile=0\n");
    const uint8_t* identity = p->GetDeviceIdentity();
    EXPECT_EQ(std::vector<uint8_t>(identity, identity + 6),
              (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(p->GetBluetoothModuleType(), 3);
    EXPECT_TRUE(p->IsOsLocked());
    EXPECT_TRUE(p->SetOsLock(false, 15000));
    EXPECT_FALSE(p->IsOsLocked());  // the simulated hardware remembers the lock state
    int32_t a = 9, b = 9, c = 9;
    EXPECT_FALSE(p->GetHidBluetoothInfo(&a, &b, &c));
    EXPECT_FALSE(p->FetchKeyFile(u"/nonexistent/x"));
    // "COM12" does not fit in four units, so three characters plus the terminator are written.
    std::array<char16_t, 4> small{};
    p->GetBtModuleCommPort(small.data(), 4, nullptr, 0);
    EXPECT_EQ(std::u16string(small.data()), u"COM");  // cut to fit with its terminator
    // The unterminated switch fills the whole buffer with no terminator, which is why exactly four
    // units are compared instead of reading up to a terminator.
    WriteConf("KVXPlatformLib", "GetBtModuleCommPort.unterminated=1\n");
    p->GetBtModuleCommPort(small.data(), 4, nullptr, 0);
    EXPECT_EQ(std::u16string(small.data(), 4), u"XXXX");
    p->Release();
}

}  // namespace
