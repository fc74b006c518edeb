/*
 * Checks the conversion between pixels and the absolute pointer space in both directions, and the
 * pointer backends that use it: a recording pointer, an installable override for the system
 * pointer, a headless pointer configured through environment variables, and a real X11 pointer
 * driven against a private Xvfb server. PixelToAbsolute comes from the service's move code and
 * platform::AbsoluteToPixel from the platform, so the round-trip tests tie the two sides together.
 * The EnvironmentVariable guard sets or clears one variable for a scope. Tests that read
 * ORRELIN_HEADLESS_SCREEN, ORRELIN_POINTER_JOURNAL or DISPLAY depend on that guard.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "XvfbServer.h"
#include "platform/Pointer.h"
#include "pointer/PointerMove.h"

namespace {

// What the service's pointer paths compute for a pixel.
using pointer_move::PixelToAbsolute;

// Each parameter is one screen side in pixels; the conversion handles each axis alone, so one size
// per run covers either width or height.
class ScreenSides : public ::testing::TestWithParam<int32_t> {};

// Every pixel from 0 to size-1 must come back unchanged after going to absolute and back, so
// neither direction may round a pixel onto its neighbour.
TEST_P(ScreenSides, EveryPixelSurvivesTheRoundTrip) {
    const int32_t size = GetParam();
    for (int32_t p = 0; p < size; ++p)
        ASSERT_EQ(platform::AbsoluteToPixel(PixelToAbsolute(p, size), size), p) << "pixel " << p;
}

// Common panel widths and heights, plus sides of 1 and 2, where the whole absolute range covers
// only one or two pixels.
INSTANTIATE_TEST_SUITE_P(Pointer, ScreenSides, ::testing::Values(1920, 1366, 1080, 768, 1, 2));

// Absolute values outside 0..65535 clamp to the first or last pixel: -5 on 1920 gives 0 and 70000
// gives 1919. A side of zero or a negative side gives pixel 0 for any value.
TEST(Pointer, AbsoluteBeyondTheSpaceIsClampedToTheScreen) {
    struct Case {
        int32_t n, size, pixel;
    } cases[] = {{-5, 1920, 0}, {0, 1920, 0}, {65535, 1920, 1919}, {70000, 1920, 1919},
                 {65535, 1, 0}, {100, 0, 0},  {100, -3, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(platform::AbsoluteToPixel(c.n, c.size), c.pixel) << c.n << " on " << c.size;
}

// The recorder keeps the raw absolute values it was given, not pixels. The centre pixel 683,384 of
// a 1366x768 screen is recorded as 32767,32767. Position follows the last move, and SetPosition
// overrides it directly.
TEST(Pointer, RecorderKeepsEveryMoveAndLandsOnThePixel) {
    platform::RecordingPointer recorder({1366, 768});
    recorder.MoveAbsolute(PixelToAbsolute(683, 1366), PixelToAbsolute(384, 768));
    recorder.MoveAbsolute(0, 0);
    EXPECT_EQ(recorder.Moves(), (std::vector<platform::PointerPosition>{{32767, 32767}, {0, 0}}));
    EXPECT_EQ(recorder.Position(), (platform::PointerPosition{0, 0}));
    recorder.SetPosition({5, 6});
    EXPECT_EQ(recorder.Position(), (platform::PointerPosition{5, 6}));
}

// While an override is installed, SystemPointer returns it by reference, so the override must be
// removed with nullptr before the recorder goes out of scope.
TEST(Pointer, InstalledPointerReplacesTheSystemPointerUntilRemoved) {
    platform::RecordingPointer recorder;
    platform::InstallPointer(&recorder);
    EXPECT_EQ(&platform::SystemPointer(), &recorder);
    platform::InstallPointer(nullptr);
    EXPECT_NE(&platform::SystemPointer(), &recorder);
}

// Sets the variable, or removes it when value is null; the destructor unsets it in both cases and
// does not put back any value that was there before.
struct EnvironmentVariable {
    EnvironmentVariable(const char* name, const char* value) : m_name(name) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentVariable() { unsetenv(m_name); }
    const char* m_name;
};

// A valid setting is WIDTHxHEIGHT with two positive sides and nothing after. Trailing text, a
// zero, a non-number, a negative side or a side as large as 70000 all fall back to 1920x1080. The
// pointer starts at width/2, height/2, for example 683,384 on 1366x768.
TEST(Pointer, HeadlessScreenComesFromTheSettingOrTheDefault) {
    struct Case {
        const char* setting;
        int32_t width, height;
    } cases[] = {{nullptr, 1920, 1080},    {"1366x768", 1366, 768}, {"800x600x", 1920, 1080},
                 {"0x600", 1920, 1080},    {"wide", 1920, 1080},    {"70000x10", 1920, 1080},
                 {"1024x-768", 1920, 1080}};
    for (const Case& c : cases) {
        // Built inside the loop, so each case sees only its own setting and the variable is
        // cleared before the next case.
        EnvironmentVariable setting("ORRELIN_HEADLESS_SCREEN", c.setting);
        auto pointer = platform::OpenHeadlessPointer();
        platform::ScreenSize screen = pointer->PrimaryScreenSize();
        EXPECT_EQ(screen.width, c.width) << (c.setting ? c.setting : "(unset)");
        EXPECT_EQ(screen.height, c.height) << (c.setting ? c.setting : "(unset)");
        EXPECT_EQ(pointer->Position(), (platform::PointerPosition{c.width / 2, c.height / 2}));
    }
}

// Each move lands on its pixel, and its raw absolute pair is appended as one line to the file
// named by ORRELIN_POINTER_JOURNAL. Absolute 0,65535 on 1366x768 is pixel 0,767, the last row, and
// pixel 1365,1 is journaled as 65487,85.
TEST(Pointer, HeadlessMovesLandOnThePixelAndAreJournaled) {
    std::string journal = ::testing::TempDir() + "pointer-journal.txt";
    // Removed first so the journal holds only this test's lines even if an earlier run left a file
    // behind.
    std::remove(journal.c_str());
    EnvironmentVariable screen("ORRELIN_HEADLESS_SCREEN", "1366x768");
    EnvironmentVariable file("ORRELIN_POINTER_JOURNAL", journal.c_str());
    auto pointer = platform::OpenHeadlessPointer();
    ASSERT_TRUE(pointer->MoveAbsolute(PixelToAbsolute(1365, 1366), PixelToAbsolute(1, 768)));
    ASSERT_TRUE(pointer->MoveAbsolute(0, 65535));
    EXPECT_EQ(pointer->Position(), (platform::PointerPosition{0, 767}));
    std::ifstream in(journal);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "MoveAbsolute(65487, 85)\nMoveAbsolute(0, 65535)\n");
}

class X11Screens : public ::testing::TestWithParam<platform::ScreenSize> {};

// Every column and every row of a real X server: the pointer lands where the service meant.
TEST_P(X11Screens, MovesLandOnEveryColumnAndRow) {
    // DISPLAY points at this server only while it lives, so the X11 pointer must be opened after
    // the server is built.
    const platform::ScreenSize size = GetParam();
    XvfbServer server(size.width, size.height);
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    auto pointer = platform::OpenX11Pointer();
    ASSERT_NE(pointer, nullptr);
    platform::ScreenSize screen = pointer->PrimaryScreenSize();
    EXPECT_EQ(screen.width, size.width);
    EXPECT_EQ(screen.height, size.height);
    // Columns are swept along a fixed row a third of the way down, and rows along a fixed column a
    // third of the way across, so each axis is checked at every pixel.
    const int32_t row = size.height / 3, column = size.width / 3;
    for (int32_t x = 0; x < size.width; ++x) {
        ASSERT_TRUE(pointer->MoveAbsolute(PixelToAbsolute(x, size.width),
                                          PixelToAbsolute(row, size.height)));
        ASSERT_EQ(pointer->Position(), (platform::PointerPosition{x, row})) << "column " << x;
    }
    for (int32_t y = 0; y < size.height; ++y) {
        ASSERT_TRUE(pointer->MoveAbsolute(PixelToAbsolute(column, size.width),
                                          PixelToAbsolute(y, size.height)));
        ASSERT_EQ(pointer->Position(), (platform::PointerPosition{column, y})) << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Pointer, X11Screens,
                         ::testing::Values(platform::ScreenSize{1920, 1080},
                                           platform::ScreenSize{1366, 768}));

// With DISPLAY removed there is no server to reach, and opening the X11 pointer gives null.
TEST(Pointer, NoX11PointerWithoutDisplay) {
    EnvironmentVariable display("DISPLAY", nullptr);
    EXPECT_EQ(platform::OpenX11Pointer(), nullptr);
}

}  // namespace
