// Private files and folders: owner-only modes, no waiting on a FIFO planted under the name,
// bounded reads of regular files only, renames that never replace, and what stands at a path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TempFolder.h"
#include "platform/SecureFiles.h"

namespace {

namespace fs = std::filesystem;

// Masked with perms::mask, so only the permission bits, including set-id and sticky, take part in
// comparisons.
fs::perms Permissions(const std::string& path) {
    return fs::status(path).permissions() & fs::perms::mask;
}

// Writes are binary, so the embedded NUL survives. The file gets owner read and write only, and a
// second write truncates, leaving just x.
TEST(SecureFiles, APrivateFileIsCreatedForTheOwnerAloneAndReadBack) {
    orrelin_test::TempFolder folder;
    const std::string path = folder.File("secret");
    ASSERT_TRUE(platform::WritePrivateFile(path, std::string("ab\0cd", 5)));
    EXPECT_EQ(Permissions(path), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(platform::ReadRegularFile(path, 5), std::string("ab\0cd", 5));
    ASSERT_TRUE(platform::WritePrivateFile(path, "x"));  // truncated
    EXPECT_EQ(platform::ReadRegularFile(path, 5), "x");
}

// The limit is the largest size accepted: six bytes read with a limit of 6 and are refused with 5.
// Folders and FIFOs are refused without blocking. Writing to a FIFO that has no reader fails
// instead of waiting.
TEST(SecureFiles, ReadsRefuseLargeMissingAndNonRegularFiles) {
    orrelin_test::TempFolder folder;
    std::ofstream(folder.File("six")) << "123456";
    ASSERT_EQ(::mkfifo(folder.File("fifo").c_str(), 0600), 0);
    EXPECT_EQ(platform::ReadRegularFile(folder.File("six"), 6), "123456");
    EXPECT_EQ(platform::ReadRegularFile(folder.File("six"), 5), std::nullopt);
    EXPECT_EQ(platform::ReadRegularFile(folder.File("missing"), 5), std::nullopt);
    EXPECT_EQ(platform::ReadRegularFile(folder.path(), 5), std::nullopt);
    EXPECT_EQ(platform::ReadRegularFile(folder.File("fifo"), 5), std::nullopt);  // no hang
    EXPECT_FALSE(platform::WritePrivateFile(folder.File("fifo"), "x"));          // no reader
}

// A taken target leaves both files as they were and returns false. A free target takes the file,
// and the source name no longer exists.
TEST(SecureFiles, RenameNeverReplaces) {
    orrelin_test::TempFolder folder;
    std::ofstream(folder.File("from")) << "new";
    std::ofstream(folder.File("taken")) << "old";
    EXPECT_FALSE(platform::RenameWithoutReplacing(folder.File("from"), folder.File("taken")));
    EXPECT_EQ(orrelin_test::ReadFile(folder.File("taken")), "old");
    EXPECT_TRUE(platform::RenameWithoutReplacing(folder.File("from"), folder.File("free")));
    EXPECT_EQ(orrelin_test::ReadFile(folder.File("free")), "new");
    EXPECT_FALSE(fs::exists(folder.File("from")));
}

// A trailing slash after a plain file gives OtherFile, not Folder. A 5000-character name is
// InvalidName rather than Missing. CreatePrivateFolder makes an owner-only folder and fails when
// the folder already exists.
TEST(SecureFiles, PathStatesAndPrivateFolders) {
    orrelin_test::TempFolder folder;
    std::ofstream(folder.File("file")) << "x";
    EXPECT_EQ(platform::InspectPath(folder.path() + "/"), platform::PathState::Folder);
    EXPECT_EQ(platform::InspectPath(folder.File("file") + "/"), platform::PathState::OtherFile);
    EXPECT_EQ(platform::InspectPath(folder.File("none")), platform::PathState::Missing);
    EXPECT_EQ(platform::InspectPath("/" + std::string(5000, 'n')),
              platform::PathState::InvalidName);
    ASSERT_TRUE(platform::CreatePrivateFolder(folder.File("private")));
    EXPECT_EQ(Permissions(folder.File("private")), fs::perms::owner_all);
    EXPECT_FALSE(platform::CreatePrivateFolder(folder.File("private")));  // exists already
}

}  // namespace
