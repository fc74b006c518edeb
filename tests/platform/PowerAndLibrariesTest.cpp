// Power facts (connected standby) and the file names dynamic libraries are loaded from.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "TempFolder.h"
#include "platform/DynamicLibraries.h"
#include "platform/PowerFacts.h"

namespace {

// Only the entry in brackets is the selected sleep mode. A listed but unbracketed s2idle gives
// false, and so does empty text.
TEST(PowerFacts, ConnectedStandbyMeansSuspendToIdleIsSelected) {
    struct Case {
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"[s2idle] deep\n", true},
        {"s2idle [deep]\n", false},
        {"[s2idle]\n", true},
        {"s2idle shallow [deep]\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::IsConnectedStandbySelected(c.text), c.expected) << c.text;
    }
}

// A file that cannot be read gives no answer rather than false, so unknown stays apart from no.
// Once the file exists, its text is parsed as in the cases above.
TEST(PowerFacts, AnUnreadableListGivesNoAnswer) {
    orrelin_test::TempFolder folder;
    const std::string memSleep = folder.File("mem_sleep");
    EXPECT_EQ(platform::QueryConnectedStandby(memSleep), std::nullopt);
    std::ofstream(memSleep) << "[s2idle] deep\n";
    EXPECT_EQ(platform::QueryConnectedStandby(memSleep), true);
}

// The base name gets a lib prefix and a .so suffix and is otherwise unchanged, so a trailing d
// passes through.
TEST(DynamicLibraries, FileNamesAreLibPrefixedSharedObjects) {
    EXPECT_EQ(platform::LibraryFileName("KVXPlatformLib"), "libKVXPlatformLib.so");
    EXPECT_EQ(platform::LibraryFileName("KVXPlatformLibd"), "libKVXPlatformLibd.so");
}

// ORRELIN_LIB_DIR is a string-literal macro joined with "/" and the file name. The built audio
// library must export its bGetAudioController factory, and a library name that does not exist
// fails to open with null.
TEST(DynamicLibraries, TheSystemLoaderFindsABuiltLibraryAndItsFactory) {
    platform::DynamicLibrarySystem& system = platform::SystemDynamicLibraries();
    void* module =
        system.Open(ORRELIN_LIB_DIR "/" + platform::LibraryFileName("KVXAudioController"));
    ASSERT_NE(module, nullptr);
    EXPECT_NE(system.Symbol(module, "bGetAudioController"), nullptr);
    // The simulator toolkit inside it is not shown (sim::ControlDirectory()).
    EXPECT_EQ(system.Symbol(module, "_ZN3sim16ControlDirectoryB5cxx11Ev"), nullptr);
    system.Close(module);
    EXPECT_EQ(system.Open("libNoSuchKVXLibrary.so"), nullptr);
}

}  // namespace
