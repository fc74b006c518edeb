/*
 * Pins how a desired priority string and the presence of the platform library map to a process
 * priority class, and checks that the nice levels for those classes are ordered. Only six exact,
 * case-sensitive names are recognised. Any other text, including a different case, a leading space
 * or an empty string, falls back to Realtime when the library is installed and to Normal
 * otherwise. Each class also has a fixed integer value, checked through a cast.
 */
#include <gtest/gtest.h>

#include "ProcessPriority.h"

using platform::PriorityClass;

// desired is the raw text, platformLibraryInstalled chooses the fallback for text that is not
// recognised, and loggedValue is the expected integer value of the resulting class.
struct PriorityCase {
    const char* desired;
    bool platformLibraryInstalled;
    PriorityClass expected;
    uint32_t loggedValue;
};

class DesiredPriority : public testing::TestWithParam<PriorityCase> {};

TEST_P(DesiredPriority, MapsTheVariableExactly) {
    const PriorityCase& c = GetParam();
    PriorityClass actual = DesiredPriorityClass(c.desired, c.platformLibraryInstalled);
    EXPECT_EQ(actual, c.expected);
    EXPECT_EQ(static_cast<uint32_t>(actual), c.loggedValue);
}

// "Low" maps to the Idle class. A recognised name ignores the library flag, as "Normal" and "Below
// normal" show with true.
INSTANTIATE_TEST_SUITE_P(
    Table, DesiredPriority,
    testing::Values(PriorityCase{"Realtime", false, PriorityClass::Realtime, 256},
                    PriorityCase{"High", false, PriorityClass::High, 0x80},
                    PriorityCase{"Above normal", false, PriorityClass::AboveNormal, 0x8000},
                    PriorityCase{"Normal", true, PriorityClass::Normal, 0x20},
                    PriorityCase{"Below normal", true, PriorityClass::BelowNormal, 0x4000},
                    PriorityCase{"Low", true, PriorityClass::Idle, 0x40},
                    // anything else falls back to the installed-library rule
                    PriorityCase{"high", false, PriorityClass::Normal, 0x20},
                    PriorityCase{"high", true, PriorityClass::Realtime, 256},
                    PriorityCase{"", false, PriorityClass::Normal, 0x20},
                    PriorityCase{"", true, PriorityClass::Realtime, 256},
                    PriorityCase{"Above Normal", false, PriorityClass::Normal, 0x20},
                    PriorityCase{" Low", false, PriorityClass::Normal, 0x20}));

// Lower priority means a higher nice level: Idle > BelowNormal > Normal, which is 0, > AboveNormal
// > High.
TEST(NiceLevels, OrderFollowsThePriorityClasses) {
    EXPECT_GT(platform::NiceLevelOf(PriorityClass::Idle),
              platform::NiceLevelOf(PriorityClass::BelowNormal));
    EXPECT_GT(platform::NiceLevelOf(PriorityClass::BelowNormal),
              platform::NiceLevelOf(PriorityClass::Normal));
    EXPECT_EQ(platform::NiceLevelOf(PriorityClass::Normal), 0);
    EXPECT_GT(platform::NiceLevelOf(PriorityClass::Normal),
              platform::NiceLevelOf(PriorityClass::AboveNormal));
    EXPECT_GT(platform::NiceLevelOf(PriorityClass::AboveNormal),
              platform::NiceLevelOf(PriorityClass::High));
}
