// Tracking points, the sample ring, the tick timers with the blink timer and blink click, and
// the camera picture copy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <vector>

#include "BlinkSelection.h"
#include "CameraImage.h"
#include "EyegazeFakes.h"
#include "GazeSettings.h"
#include "SampleRing.h"
#include "TickTimerTable.h"
#include "TrackerKind.h"
#include "TrackingPoint.h"
#include "platform/SharedMemory.h"

namespace {

using eyegaze_test::InvalidSample;
using eyegaze_test::ValidSample;

// ---- Tracking points ----

GazeSample EyeSample(int32_t distance, double leftPupil, double lx, double ly, double lz,
                     double rightPupil, double rx, double ry, double rz) {
    // Sets only the timestamp, distance and per-eye pupil and position fields; bValid and the gaze
    // point stay zero.
    GazeSample sample{};
    sample.llTimestamp = 123456789;
    sample.iDistance = distance;
    sample.dLeftPupil = leftPupil;
    sample.dLeftPosX = lx;
    sample.dLeftPosY = ly;
    sample.dLeftPosZ = lz;
    sample.dRightPupil = rightPupil;
    sample.dRightPosX = rx;
    sample.dRightPosY = ry;
    sample.dRightPosZ = rz;
    return sample;
}

// One geometry shared by the box tests; their expected values are derived from it.
const SmiGeometry kGeometry{256, 144, 1920, 1080, -1, 8, 20};

// With this kind x is mirrored and y kept: left x 0.3 gives 1 - 0.3 = 0.7. A pupil of 3.0 gives a
// diameter of 0.75, a zero pupil marks that eye invalid with all its values zero, and 612 mm reads
// as 61.2 cm.
TEST(TrackingPoint, TobiiPositionsAreMirroredAndTheDistanceIsInCentimetres) {
    TrackingPointCalculator calculator;
    const auto point =
        calculator.Compute(EyeSample(612, 3.0, 0.3, 0.4, 0.25, 0.0, 0.9, 0.9, 0.9), eTobii, {});
    EXPECT_TRUE(point.left_valid());
    EXPECT_DOUBLE_EQ(point.left_x(), 0.7);
    EXPECT_DOUBLE_EQ(point.left_y(), 0.4);
    EXPECT_DOUBLE_EQ(point.left_diam(), 0.75);
    EXPECT_FALSE(point.right_valid());
    EXPECT_EQ(point.right_x(), 0.0);
    EXPECT_EQ(point.right_y(), 0.0);
    EXPECT_EQ(point.right_diam(), 0.0);
    EXPECT_TRUE(point.dist_valid());
    EXPECT_DOUBLE_EQ(point.dist_value(), 61.2);
    EXPECT_EQ(point.timestamp(), 123456789);
}

// At distance 575 the box is 310 by 235, centred on the eye coordinates: left x is (-32 + 155) /
// 310 = 0.3968, and y is mirrored, (117.5 - (-10)) / 235 = 0.5426. The right eye at x 400 gives
// (400 + 155) / 310, above 1, so it is clamped to 1.
TEST(TrackingPoint, OtherKindsPlaceTheEyesInABoxThatGrowsWithDistance) {
    for (int kind : {eSMI, eSMING, eGeneric, eOtherTracker}) {
        TrackingPointCalculator calculator;
        const auto point = calculator.Compute(
            EyeSample(575, 3.0, -32, -10, 575, 3.0, 400, -14, 800), kind, kGeometry);
        EXPECT_DOUBLE_EQ(calculator.BoxWidth(), 310.0);
        EXPECT_DOUBLE_EQ(calculator.BoxHeight(), 235.0);
        EXPECT_NEAR(point.left_x(), 0.3967741935483871, 1e-12);
        EXPECT_NEAR(point.left_y(), 0.5425531914893618, 1e-12);
        // The same 3.0 pupil that gave 0.75 for the other kind gives 0.5 here.
        EXPECT_DOUBLE_EQ(point.left_diam(), 0.5);
        EXPECT_DOUBLE_EQ(point.right_x(), 1.0) << "clamped at the box";
        EXPECT_NEAR(point.right_y(), 0.5595744680851064, 1e-12);
        EXPECT_DOUBLE_EQ(point.right_diam(), 0.0) << "farther than 700 mm";
        EXPECT_NEAR(point.dist_value(), 55.242940715527176, 1e-9);
    }
}

// The first sample, at 700, sets a 380 by 290 box; the second has distance 0, so that box stays
// and left x is (-32 + 190) / 380 = 0.4158.
TEST(TrackingPoint, AnUnknownDistanceKeepsTheLastBox) {
    TrackingPointCalculator calculator;
    calculator.Compute(EyeSample(700, 3.0, 0, 0, 700, 3.0, 0, 0, 700), eSMI, kGeometry);
    const auto point =
        calculator.Compute(EyeSample(0, 3.0, -32, -10, 575, 0.0, 0, 0, 0), eSMI, kGeometry);
    EXPECT_DOUBLE_EQ(calculator.BoxWidth(), 380.0);
    EXPECT_DOUBLE_EQ(calculator.BoxHeight(), 290.0);
    EXPECT_NEAR(point.left_x(), 0.41578947368421054, 1e-12);
    EXPECT_NEAR(point.dist_value(), (0 - std::sin(20 * 3.1415 / 180) * (-10 + 0) / 2 + 8) / 10,
                1e-12);
}

// With no earlier box, left x 0.3667 means a box 240 wide: (-32 + 120) / 240. Only the range of y
// is checked.
TEST(TrackingPoint, BeforeAnyDistanceTheNearestBoxIsUsed) {
    TrackingPointCalculator calculator;
    const auto point =
        calculator.Compute(EyeSample(0, 3.0, -32, -10, 575, 0.0, 0, 0, 0), eSMI, kGeometry);
    EXPECT_NEAR(point.left_x(), 0.36666666666666664, 1e-12);
    EXPECT_GE(point.left_y(), 0.0);
    EXPECT_LE(point.left_y(), 1.0);
}

TEST(TrackingPoint, NoEyeFoundIsNoDistance) {
    TrackingPointCalculator calculator;
    const auto point = calculator.Compute(EyeSample(0, 0, 1, 1, 1, 0, 1, 1, 1), eTobii, {});
    EXPECT_FALSE(point.left_valid());
    EXPECT_FALSE(point.right_valid());
    EXPECT_FALSE(point.dist_valid());
}

// ---- Sample ring ----

TEST(SampleRing, HoldsSevenAndDropsTheRestUntilTaken) {
    // The ring takes seven samples; the eighth is refused but still leaves the samples signal set.
    // Samples come out oldest first, and taking the last one resets the signal.
    SampleRing ring;
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(ring.TryPush(ValidSample(i, i, i)));
    EXPECT_FALSE(ring.TryPush(ValidSample(7, 7, 7)));
    EXPECT_EQ(ring.Size(), 7u);
    EXPECT_TRUE(ring.WaitForSamples(std::chrono::milliseconds(0))) << "a drop also signals";
    GazeSample sample;
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(ring.TryTake(sample));
        EXPECT_EQ(sample.llTimestamp, i);
    }
    EXPECT_FALSE(ring.TryTake(sample));
    EXPECT_FALSE(ring.WaitForSamples(std::chrono::milliseconds(0))) << "emptied: reset";
}

TEST(SampleRing, TheStopMarkerReplacesWhatIsQueued) {
    SampleRing ring;
    for (int i = 0; i < 5; ++i) ring.TryPush(ValidSample(i, i, i));
    // Whatever is queued is dropped, so the reader meets the stop marker next and nothing after
    // it.
    ring.ReplaceWithStopMarker();
    GazeSample sample;
    ASSERT_TRUE(ring.TryTake(sample));
    EXPECT_TRUE(SampleRing::IsStopMarker(sample));
    EXPECT_FALSE(ring.TryTake(sample));
}

TEST(SampleRing, OnlyAllOnesInTheFirstTwoWordsIsTheStopMarker) {
    // A timestamp of -1 sets all 64 bits of llTimestamp and the sample counts as the marker;
    // 0xFFFFFFFF sets only the low 32 bits, so the same sample no longer does.
    GazeSample sample = ValidSample(1, 1, -1);
    EXPECT_TRUE(SampleRing::IsStopMarker(sample));
    sample.llTimestamp = 0xFFFFFFFF;
    EXPECT_FALSE(SampleRing::IsStopMarker(sample));
}

// ---- Tick timers ----

TEST(TickTimerTable, TimerRunsOutOnThePassThatFindsFiveOrFewerTicks) {
    // Each pass takes 5 ticks and fires the timer when it finds 5 or fewer left: 203 ticks are
    // found as 203, 198 and so on, and on pass 41 as 203 - 40 * 5 = 3. Zero or one tick fires on
    // the first pass, 6 on the second.
    struct Case {
        int32_t ticks;
        int passes;
    } cases[] = {{203, 41}, {100, 20}, {1, 1}, {5, 1}, {6, 2}, {0, 1}};
    for (const Case& c : cases) {
        TickTimerTable table;
        int fired = 0;
        const int slot = table.Allocate(100, [&] { ++fired; });
        table.Arm(slot, c.ticks);
        int passes = 0;
        while (fired == 0 && passes < 1000) {
            table.Pass();
            ++passes;
        }
        EXPECT_EQ(passes, c.passes) << c.ticks << " ticks";
        EXPECT_TRUE(table.HasFired(slot));
        EXPECT_FALSE(table.IsRunning(slot));
        table.Pass();
        EXPECT_EQ(fired, 1) << "fires once";
    }
}

TEST(TickTimerTable, TenSlotsCancelAndArmIfIdle) {
    TickTimerTable table;
    // Allocate hands out the lowest free slot, from 0 up to kTimers - 1, and -1 once all are
    // taken; a freed slot is the next one handed out.
    for (int i = 0; i < TickTimerTable::kTimers; ++i) EXPECT_EQ(table.Allocate(10, {}), i);
    EXPECT_EQ(table.Allocate(10, {}), -1);
    table.Free(3);
    EXPECT_EQ(table.Allocate(10, {}), 3);

    // ArmIfIdle arms only a slot that is neither running nor fired. The 12 ticks are found as 12,
    // 7 and 2, so the third pass fires; Cancel then clears the fired state and the slot can be
    // armed again.
    EXPECT_TRUE(table.ArmIfIdle(3, 12));
    EXPECT_FALSE(table.ArmIfIdle(3, 50)) << "running";
    EXPECT_EQ(table.Remaining(3), 12);
    table.Pass();
    table.Pass();
    table.Pass();
    EXPECT_TRUE(table.HasFired(3));
    EXPECT_FALSE(table.ArmIfIdle(3, 50)) << "fired";
    table.Cancel(3);
    EXPECT_FALSE(table.HasFired(3));
    EXPECT_TRUE(table.ArmIfIdle(3, 50));
}

TEST(TickTimerTable, TheThreadCountsDown) {
    TickTimerTable table;
    std::atomic<bool> fired{false};
    const int slot = table.Allocate(1, [&] { fired = true; });
    table.Arm(slot, 1);
    table.StartThread();
    // Polls up to 1000 times at 10 ms while the table's own thread makes the passes.
    for (int i = 0; i < 1000 && !fired; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    table.StopThread();
    EXPECT_TRUE(fired);
}

// ---- Blink timer and blink click ----

TEST(BlinkTimer, ParkTicksFollowTheBlinkMaximumWithBlinkSelection) {
    // For selection type 1 the expected values fit max(100, blink maximum / 10 + 3): 2000 gives
    // 203, 980 gives 101, 970 gives 100; any other type gives 100.
    EXPECT_EQ(BlinkSelection::ParkTicks(1, 2000), 203);
    EXPECT_EQ(BlinkSelection::ParkTicks(1, 800), 100);
    EXPECT_EQ(BlinkSelection::ParkTicks(1, 970), 100);
    EXPECT_EQ(BlinkSelection::ParkTicks(1, 980), 101);
    EXPECT_EQ(BlinkSelection::ParkTicks(0, 2000), 100);
    EXPECT_EQ(BlinkSelection::ParkTicks(2, 5000), 100);
    EXPECT_EQ(BlinkSelection::ParkTicks(1, -100), 100);
}

class BlinkTest : public ::testing::Test {
protected:
    GazeSettings settings;
    platform::RecordingPointer pointer{{1920, 1080}};
    TickTimerTable timers;
    int selections = 0;
    // Declared after the members it is built from, since members are initialized in declaration
    // order; its callback counts selections.
    BlinkSelection blink{settings, pointer, timers, [this] { ++selections; }};

    // Passes until the blink timer has fired; the number of passes.
    int PassesUntilParked() {
        int passes = 0;
        // Capped at 1000 passes so a timer that never fires still ends the loop.
        while (!timers.HasFired(blink.BlinkTimerSlot()) && passes < 1000) {
            timers.Pass();
            ++passes;
        }
        return passes;
    }
};

// With type 1 and a 2000 ms blink maximum the timer is armed for 203 ticks, which fire on pass 41
// as in the tick table test. Firing parks the pointer at 0,0 and remembers where it was.
TEST_F(BlinkTest, ClosedEyesParkThePointerAfterTheParkTicks) {
    settings.m_iSelectionType = 1;
    settings.m_iBlinkDurationMax = 2000;
    pointer.SetPosition({640, 360});
    blink.OnInvalidSample();
    EXPECT_EQ(timers.Remaining(blink.BlinkTimerSlot()), 203);
    blink.OnInvalidSample();
    EXPECT_EQ(timers.Remaining(blink.BlinkTimerSlot()), 203) << "a running timer is not re-armed";
    EXPECT_EQ(PassesUntilParked(), 41);
    EXPECT_EQ(pointer.Moves(), (std::vector<platform::PointerPosition>{{0, 0}}));
    EXPECT_EQ(blink.Remembered(), (platform::PointerPosition{640, 360}));

    // A fired timer is not re-armed by more closed-eye samples until an open-eye sample clears it.
    blink.OnInvalidSample();
    EXPECT_FALSE(timers.IsRunning(blink.BlinkTimerSlot())) << "fired: not armed again";
    blink.OnValidSample();
    EXPECT_FALSE(timers.HasFired(blink.BlinkTimerSlot()));
    blink.OnInvalidSample();
    EXPECT_TRUE(timers.IsRunning(blink.BlinkTimerSlot()));
}

TEST_F(BlinkTest, OpenEyesStopTheTimer) {
    // Without a selection type the park time is 100 ticks. One pass leaves 95; the valid sample
    // stops the timer, and 30 passes, more than the 20 that 100 ticks need, move nothing.
    blink.OnInvalidSample();
    EXPECT_EQ(timers.Remaining(blink.BlinkTimerSlot()), 100);
    timers.Pass();
    blink.OnValidSample();
    for (int i = 0; i < 30; ++i) timers.Pass();
    EXPECT_TRUE(pointer.Moves().empty());
}

TEST_F(BlinkTest, AClickAtTheCornerUsesTheRememberedPoint) {
    settings.m_iSelectionType = 1;
    pointer.SetPosition({300, 400});
    blink.OnInvalidSample();
    PassesUntilParked();
    ASSERT_EQ(pointer.Position(), (platform::PointerPosition{0, 0}));
    // The pointer sits at the parking corner, so the click goes to the remembered 300,400, scaled
    // to 0..65535: 10239, 24272.
    blink.Click();
    EXPECT_EQ(pointer.Moves().back(),
              (platform::PointerPosition{300 * 65535 / 1920, 400 * 65535 / 1080}));
    EXPECT_EQ(selections, 1);

    pointer.SetPosition({50, 60});
    // Away from the corner the current position is used: 50,60 becomes 1706, 3640.
    blink.Click();
    EXPECT_EQ(pointer.Moves().back(),
              (platform::PointerPosition{50 * 65535 / 1920, 60 * 65535 / 1080}));
    EXPECT_EQ(selections, 2);
}

TEST_F(BlinkTest, ClicksOnlyWithBlinkSelectionAndNotWhileTryingToSleep) {
    pointer.SetPosition({10, 10});
    settings.m_iSelectionType = 0;
    // Type 0 gives no click, and type 1 while trying to sleep gives none either.
    blink.Click();
    settings.m_iSelectionType = 1;
    settings.m_bTryingToSleep = true;
    blink.Click();
    blink.OnInvalidSample();
    PassesUntilParked();
    EXPECT_TRUE(pointer.Moves().empty()) << "no parking while trying to sleep either";
    EXPECT_EQ(selections, 0);
}

TEST_F(BlinkTest, WhilePausedOnlyInsideTheRegionEdgesIncluded) {
    settings.m_iSelectionType = 1;
    // The cases bear out a region from x 100 to 300 and y 100 to 150: 300,150 clicks while 301,150
    // and 200,151 do not, so both far edges count as inside.
    settings.SetPause(1, {100, 100, 200, 50});
    struct Case {
        platform::PointerPosition at;
        bool clicks;
    } cases[] = {{{100, 100}, true},
                 {{300, 150}, true},
                 {{301, 150}, false},
                 {{99, 120}, false},
                 {{200, 151}, false}};
    for (const Case& c : cases) {
        const int before = selections;
        pointer.SetPosition(c.at);
        blink.Click();
        EXPECT_EQ(selections - before, c.clicks ? 1 : 0) << c.at.x << "," << c.at.y;
    }
    settings.SetPause(0, {100, 100, 200, 50});
    pointer.SetPosition({5, 5});
    blink.Click();
    // Two of the five cases clicked, so this click makes three.
    EXPECT_EQ(selections, 3) << "not paused: anywhere";
}

// ---- Camera pictures ----

// A picture whose every byte tells its row: byte = row number mod 200 + 1, rows counted from
// the start of the picture's bytes, after `extra` guard bytes 0xEE.
std::vector<uint8_t> RowNumbered(size_t rows, size_t extra = 0) {
    // Values run from 1 to 200, so no picture byte is 0 or 0xEE, and a copied row can be told
    // apart from zero fill and guard bytes.
    std::vector<uint8_t> picture(extra + rows * kCameraImageRowBytes);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] =
            static_cast<uint8_t>(i < extra ? 0xEE : ((i - extra) / kCameraImageRowBytes) % 200 + 1);
    return picture;
}

TEST(CameraImage, TheLastRowOfThePictureComesFirst) {
    const std::vector<uint8_t> picture = RowNumbered(kCameraImageRows);
    std::vector<uint8_t> section(kCameraImageBytes, 0xAA);
    CopyCameraImage(picture.data(), picture.size(), section.data());
    for (size_t k = 0; k < kCameraImageRows; ++k) {
        const uint8_t* row = section.data() + k * kCameraImageRowBytes;
        // Section row k holds picture row 299 - k: row 0 reads 299 % 200 + 1 = 100, and row 299
        // reads 1.
        ASSERT_EQ(row[0], (299 - k) % 200 + 1) << "row " << k;
        ASSERT_EQ(row[kCameraImageRowBytes - 1], (299 - k) % 200 + 1);
    }
}

TEST(CameraImage, ALongerPictureIsReadFromItsEnd) {
    // The 1000 guard bytes lie before the rows, so reading from the end takes only rows and no
    // 0xEE.
    const std::vector<uint8_t> picture = RowNumbered(kCameraImageRows, 1000);
    std::vector<uint8_t> section(kCameraImageBytes);
    CopyCameraImage(picture.data(), picture.size(), section.data());
    EXPECT_EQ(section[0], 100);                    // row 299
    EXPECT_EQ(section[kCameraImageBytes - 1], 1);  // row 0
    EXPECT_EQ(std::count(section.begin(), section.end(), 0xEE), 0);
}

TEST(CameraImage, AShortPictureIsNeverReadBeforeItsStart) {
    // Two and a half rows: the section's first two rows are the picture's last two, the third
    // holds the picture's first half row at its end, the rest is zero.
    const size_t size = 2 * kCameraImageRowBytes + kCameraImageRowBytes / 2;
    // The picture sits between guard bytes that must never be copied.
    std::vector<uint8_t> buffer(size + 2 * kCameraImageBytes, 0xEE);
    // The picture starts a full section into the buffer, so any read up to a section before it
    // would land on 0xEE.
    uint8_t* picture = buffer.data() + kCameraImageBytes;
    for (size_t i = 0; i < size; ++i) picture[i] = static_cast<uint8_t>(1 + i % 200);
    std::vector<uint8_t> section(kCameraImageBytes, 0xAA);
    CopyCameraImage(picture, size, section.data());

    EXPECT_EQ(
        std::memcmp(section.data(), picture + size - kCameraImageRowBytes, kCameraImageRowBytes),
        0);
    EXPECT_EQ(std::memcmp(section.data() + kCameraImageRowBytes,
                          picture + size - 2 * kCameraImageRowBytes, kCameraImageRowBytes),
              0);
    const uint8_t* third = section.data() + 2 * kCameraImageRowBytes;
    const size_t half = kCameraImageRowBytes / 2;
    EXPECT_TRUE(std::all_of(third, third + half, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::memcmp(third + half, picture, half), 0);
    EXPECT_TRUE(std::all_of(section.begin() + 3 * kCameraImageRowBytes, section.end(),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::count(section.begin(), section.end(), 0xEE), 0);
}

TEST(CameraImage, AnEmptyPictureClearsTheSection) {
    std::vector<uint8_t> section(kCameraImageBytes, 0xAA);
    const uint8_t none = 0;
    CopyCameraImage(&none, 0, section.data());
    EXPECT_TRUE(std::all_of(section.begin(), section.end(), [](uint8_t b) { return b == 0; }));
}

// Names of this test process, so that parallel runs and a running service never meet.
std::string Unique(const char* name) {
    // For example, name-test-4242 for process 4242.
    return std::string(name) + "-test-" + std::to_string(getpid());
}

TEST(CameraImageExchange, CopiesOnlyWhenTheViewerHasTakenThePreviousPicture) {
    CameraImageExchange exchange(Unique(kCameraImageSection), Unique(kCameraImageReadyEvent));
    ASSERT_TRUE(exchange.IsOpen());
    auto section = platform::SharedMemory::Open(Unique(kCameraImageSection), kCameraImageBytes);
    auto ready = platform::SharedEvent::Open(Unique(kCameraImageReadyEvent));
    ASSERT_TRUE(section && ready);
    // Start from a cleared ready event, as if the viewer had taken a picture.
    ready->Reset();

    std::vector<uint8_t> first(kCameraImageBytes, 1), second(kCameraImageBytes, 2);
    // The first offer copies and sets the event; the second finds it still set and copies nothing;
    // after the test resets it, the third copies.
    exchange.Offer({496, 300, first.data(), static_cast<uint32_t>(first.size())}, eImageEyeCamera);
    EXPECT_TRUE(ready->IsSet());
    exchange.Offer({496, 300, second.data(), static_cast<uint32_t>(second.size())},
                   eImageEyeCamera);
    EXPECT_EQ(section->Data()[0], 1) << "not taken yet: not overwritten";
    ready->Reset();
    exchange.Offer({496, 300, second.data(), static_cast<uint32_t>(second.size())},
                   eImageEyeCamera);
    EXPECT_EQ(section->Data()[0], 2);
}

TEST(CameraImageExchange, ATrackStatusPictureIsReportedAndNotCopied) {
    CameraImageExchange exchange(Unique(kCameraImageSection), Unique(kCameraImageReadyEvent));
    auto ready = platform::SharedEvent::Open(Unique(kCameraImageReadyEvent));
    ASSERT_NE(ready, nullptr);
    ready->Reset();
    std::vector<uint8_t> picture(kCameraImageBytes, 7);
    ::testing::internal::CaptureStderr();
    // The offer writes an assertion report naming the failed expression and CameraImage.cpp to
    // stderr, and leaves the ready event clear.
    exchange.Offer({496, 300, picture.data(), static_cast<uint32_t>(picture.size())},
                   eImageTrackStatus);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(report, ::testing::HasSubstr("Expr:  eImageType != CEyegazeLib::eTrackStatus"));
    EXPECT_THAT(report, ::testing::HasSubstr("File:  CameraImage.cpp"));
    EXPECT_FALSE(ready->IsSet());
}

}  // namespace
