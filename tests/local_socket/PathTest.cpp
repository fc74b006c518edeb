/*
 * Checks how LocalSocketPath forms a socket path from the TEMP environment variable and a file
 * name. It covers the directory and full path it reports, the 107-character limit on the full
 * path, and the error texts for a missing or empty TEMP or an empty name. It also covers the
 * creation of missing directory levels and copying. TempVariable and PrivateTemp each change TEMP
 * for one scope, so every case constructs its LocalSocketPath while its own value is set.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.h"
#include "local_socket/LocalSocketPath.h"

using namespace local_socket;
using namespace test_support;

namespace {

// Temporarily sets (or removes) TEMP.
class TempVariable {
public:
    // The previous value is kept, or left empty when TEMP was unset, so the destructor can restore
    // or remove it; an empty optional argument removes TEMP for the scope.
    explicit TempVariable(const std::optional<std::string>& value) {
        if (const char* old = ::getenv("TEMP")) m_old = old;
        if (value) {
            ::setenv("TEMP", value->c_str(), 1);
        } else {
            ::unsetenv("TEMP");
        }
    }
    ~TempVariable() {
        if (m_old) {
            ::setenv("TEMP", m_old->c_str(), 1);
        } else {
            ::unsetenv("TEMP");
        }
    }

private:
    std::optional<std::string> m_old;
};

// A directory name that makes "<base>/<pad>/" plus `name` exactly `length` characters long.
std::string padToLength(const std::string& base, const std::string& name, std::size_t length) {
    // Example: a base of 20 characters and the name "a.sock" give fixed 28, so a length of 107
    // adds 79 'd's, and base/ddd…/a.sock is 20+1+79+1+6 = 107 characters. The length must be at
    // least fixed.
    const std::size_t fixed = base.size() + 2 + name.size();  // two separators
    return base + "/" + std::string(length - fixed, 'd');
}

TEST(LocalSocketPathTest, ValidPathUnderTemp) {
    PrivateTemp temp;
    LocalSocketPath path("ov_selection_comm.sock");
    EXPECT_TRUE(path.isValid());
    // The directory is reported with a trailing separator, and the full path is that directory
    // plus the name.
    EXPECT_EQ(path.getDirectory(), temp.path() + "/");
    EXPECT_EQ(path.getFullPath(), temp.path() + "/ov_selection_comm.sock");
    EXPECT_EQ(path.getFileName(), "ov_selection_comm.sock");
    EXPECT_EQ(path.getErrorText(), "");
}

TEST(LocalSocketPathTest, TempValueRules) {
    PrivateTemp base;
    struct Case {
        const char* name;
        std::optional<std::string> temp;
        std::string fileName;
        bool valid;
        std::string errorText;  // "{full}" stands for the full path
    };
    // A leading separator plus 107 characters makes TEMP 108 characters on its own.
    const std::string longTemp = "/" + std::string(107, 't');
    const std::vector<Case> cases = {
        {"missing TEMP", std::nullopt, "a.sock", false,
         "Unable to retrieve environment variable: %Temp%\n\n"},
        {"empty TEMP", std::string(), "a.sock", false,
         "Unable to retrieve environment variable: %Temp%\n\n"},
        {"TEMP of 108 characters", longTemp, "a.sock", false,
         "%Temp% path longer than maximum path size\n\n"},
        {"empty file name", base.path(), "", false, "Socket file name cannot be empty\n\n"},
        {"doubled and trailing separators", "/" + base.path() + "//", "a.sock", true, ""},
        {"full path of 107 characters", padToLength(base.path(), "a.sock", 107), "a.sock", true,
         ""},
        {"full path of 108 characters", padToLength(base.path(), "a.sock", 108), "a.sock", false,
         "Path: {full} exceeds max path length\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempVariable variable(c.temp);
        LocalSocketPath path(c.fileName);
        EXPECT_EQ(path.isValid(), c.valid);
        std::string expected = c.errorText;
        // The six characters of "{full}" are replaced by the path the object built, so the
        // expected text matches whatever directory the case produced.
        if (auto at = expected.find("{full}"); at != std::string::npos) {
            expected.replace(at, 6, path.getFullPath());
        }
        EXPECT_EQ(path.getErrorText(), expected);
        if (c.valid) {
            EXPECT_LE(path.getFullPath().size(), 107u);
        }
    }
}

TEST(LocalSocketPathTest, DirectoryIsPreparedLevelByLevel) {
    PrivateTemp base;
    { std::ofstream(base.file("plain")) << "x"; }
    struct Case {
        const char* name;
        std::string temp;
        bool ready;
        std::string errorText;
    };
    const std::vector<Case> cases = {
        {"missing levels are created", base.path() + "/one/two", true, ""},
        {"a file in the way", base.path() + "/plain/sub", false,
         "Path exists, but is not a directory: " + base.path() + "/plain/\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempVariable variable(c.temp);
        LocalSocketPath path("x.sock");
        // Directory readiness and validity agree in both cases; the error names the first level
        // that is not a directory, with its trailing separator.
        EXPECT_EQ(path.isDirectoryReady(), c.ready);
        EXPECT_EQ(path.isValid(), c.ready);
        EXPECT_EQ(path.getErrorText(), c.errorText);
        if (c.ready) EXPECT_TRUE(std::filesystem::is_directory(c.temp));
    }
}

TEST(LocalSocketPathTest, CopiesCarryFlagsAndErrors) {
    TempVariable variable(std::nullopt);
    // An unset TEMP and an empty name each add an error, in that order, and the copy must hold
    // both.
    LocalSocketPath original("");
    LocalSocketPath copy = original;
    EXPECT_FALSE(copy.isValid());
    EXPECT_EQ(copy.getErrors(), original.getErrors());
    EXPECT_EQ(copy.getErrors(),
              (std::vector<std::string>{"Unable to retrieve environment variable: %Temp%\n",
                                        "Socket file name cannot be empty\n"}));
}

}  // namespace
