// Named shared memory and the shared ready flag, seen through two handles as a writer and a
// reader in another process would see them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/SharedMemory.h"

namespace {

using namespace std::chrono_literals;

// Unique per process and test, so that runs of several people never share an object.
std::string UniqueName(const char* what) {
    // A "/" in the name is refused, and the test's fixed words contain none, so each generated
    // name stays a single path component.
    return std::string("OrrelinTest-") + what + "-" + std::to_string(getpid());
}

// POSIX shared memory objects appear as files under /dev/shm on Linux, so a stat there shows
// whether the name still exists.
bool ObjectExists(const std::string& name) {
    struct stat info {};
    return stat(("/dev/shm/" + name).c_str(), &info) == 0;
}

// Bytes written through the creator's mapping must match, byte for byte, what a separately opened
// handle sees. The i % 251 pattern repeats every 251 bytes, so a copy shifted by a page or by any
// power of two would not compare equal.
TEST(SharedMemory, ReaderSeesWhatTheCreatorWrites) {
    const std::string name = UniqueName("section");
    auto writer = platform::SharedMemory::Create(name, 148800);
    ASSERT_NE(writer, nullptr);
    auto reader = platform::SharedMemory::Open(name, 148800);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->Size(), 148800u);
    for (size_t i = 0; i < writer->Size(); ++i) writer->Data()[i] = static_cast<uint8_t>(i % 251);
    EXPECT_EQ(std::memcmp(reader->Data(), writer->Data(), writer->Size()), 0);
}

// The object is checked through its /dev/shm file: the mode must be 0600, read and write for the
// owner only.
TEST(SharedMemory, OnlyTheOwnerOfTheUserSeesIt) {
    const std::string name = UniqueName("mode");
    auto section = platform::SharedMemory::Create(name, 16);
    ASSERT_NE(section, nullptr);
    struct stat info {};
    ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Only the creating handle removes the name. Resetting an opened reader leaves the name in place;
// resetting the creator removes it, and later Opens fail.
TEST(SharedMemory, TheCreatorRemovesTheNameWhenItCloses) {
    const std::string name = UniqueName("gone");
    auto section = platform::SharedMemory::Create(name, 64);
    ASSERT_TRUE(ObjectExists(name));
    auto reader = platform::SharedMemory::Open(name, 64);
    reader.reset();
    EXPECT_TRUE(ObjectExists(name)) << "a reader closing leaves the section";
    section.reset();
    EXPECT_FALSE(ObjectExists(name));
    EXPECT_EQ(platform::SharedMemory::Open(name, 64), nullptr);
}

// Names must be non-empty, free of slashes and not "..", and a size of zero is refused. Open
// checks the requested size against the object: 101 bytes of a 100-byte section fails, while 100
// succeeds.
TEST(SharedMemory, RefusesBadNamesAndSectionsTooSmall) {
    EXPECT_EQ(platform::SharedMemory::Create("", 16), nullptr);
    EXPECT_EQ(platform::SharedMemory::Create("a/b", 16), nullptr);
    EXPECT_EQ(platform::SharedMemory::Create("..", 16), nullptr);
    EXPECT_EQ(platform::SharedMemory::Create(UniqueName("empty"), 0), nullptr);
    const std::string name = UniqueName("small");
    auto section = platform::SharedMemory::Create(name, 100);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(platform::SharedMemory::Open(name, 101), nullptr);
    EXPECT_NE(platform::SharedMemory::Open(name, 100), nullptr);
}

// The event is a level flag, not a pulse. IsSet reads without clearing it, and a Reset through any
// handle clears it for all handles.
TEST(SharedEvent, SetStaysSetUntilTheReaderClearsIt) {
    const std::string name = UniqueName("event");
    auto writer = platform::SharedEvent::Create(name);
    ASSERT_NE(writer, nullptr);
    auto reader = platform::SharedEvent::Open(name);
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->IsSet()) << "created clear";
    writer->Set();
    EXPECT_TRUE(reader->IsSet());
    EXPECT_TRUE(reader->IsSet()) << "reading does not clear it";
    reader->Reset();
    EXPECT_FALSE(writer->IsSet());
}

// Create on a name that already exists opens the same event without resetting it, so a flag set
// earlier stays set.
TEST(SharedEvent, OpeningAgainKeepsItsState) {
    const std::string name = UniqueName("kept");
    auto first = platform::SharedEvent::Create(name);
    first->Set();
    auto second = platform::SharedEvent::Create(name);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->IsSet());
}

// A wait of 0ms only polls. A longer wait returns true once another thread sets the flag, and
// because waiting does not clear it, a later zero wait still sees it set.
TEST(SharedEvent, WaitReturnsWhenSetFromAnotherThread) {
    const std::string name = UniqueName("wait");
    auto writer = platform::SharedEvent::Create(name);
    auto reader = platform::SharedEvent::Open(name);
    EXPECT_FALSE(reader->WaitSet(0ms));
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        writer->Set();
    });
    EXPECT_TRUE(reader->WaitSet(10s));
    setter.join();
    EXPECT_TRUE(reader->WaitSet(0ms));
}

// Nothing sets the flag, so the wait returns false once 30ms have passed.
TEST(SharedEvent, WaitGivesUpWhenNothingIsSet) {
    const std::string name = UniqueName("timeout");
    auto event = platform::SharedEvent::Create(name);
    EXPECT_FALSE(event->WaitSet(30ms));
}

}  // namespace
