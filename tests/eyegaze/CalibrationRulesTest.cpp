// The calibration's fixed rules, the geometry configuration's reading and the diagnostics logs'
// names, as tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "CalibrationRules.h"
#include "DiagnosticsLog.h"
#include "TempFolder.h"
#include "TrackerGeometry.h"

namespace rules = calibration_rules;
using orrelin_test::TempFolder;

namespace {

// Client eye values go to vendor codes: 1 gives Tobii 2 and SMI 5, 2 gives Tobii 1 and SMI 7, and
// every other value, including 0, 3 and -1, gives Tobii 0 and SMI 4.
TEST(CalibrationRules, EyeCodesBothWays) {
    struct Case {
        int32_t client, tobii, smi;
    } cases[] = {{1, 2, 5}, {2, 1, 7}, {0, 0, 4}, {3, 0, 4}, {-1, 0, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(rules::TobiiEyeCode(c.client), c.tobii) << c.client;
        EXPECT_EQ(rules::SmiEyeCode(c.client), c.smi) << c.client;
    }
    // Normalising keeps Tobii codes -2 to 2 as they are, maps 3, 5 and 6 to 2, maps 7 and 8 to 1,
    // and maps the rest to 0; SMI keeps 4 to 9 and larger values such as 100, maps 1 to 7, 2 to 5,
    // 3 to 6, and maps 0 and -2 to 4.
    struct Norm {
        int32_t code, tobii, smi;
    } norms[] = {{-2, -2, 4}, {0, 0, 4}, {1, 1, 7}, {2, 2, 5}, {3, 2, 6}, {4, 0, 4},
                 {5, 2, 5},   {6, 2, 6}, {7, 1, 7}, {8, 1, 8}, {9, 0, 9}, {100, 0, 100}};
    for (const Norm& n : norms) {
        EXPECT_EQ(rules::NormaliseTobiiEyeCode(n.code), n.tobii) << n.code;
        EXPECT_EQ(rules::NormaliseSmiEyeCode(n.code), n.smi) << n.code;
    }
    // The reverse mapping returns the vendor codes of the first table to their client value: Tobii
    // 2 and SMI 5 become 1, and Tobii 1 and SMI 7 become 2. Unlisted codes such as 0, 4, 9 and -3
    // become 0.
    struct Back {
        int32_t code, client;
    } backs[] = {{1, 2}, {7, 2}, {8, 2}, {4, 0}, {0, 0}, {-3, 0},
                 {9, 0}, {2, 1}, {3, 1}, {5, 1}, {6, 1}};
    for (const Back& b : backs) EXPECT_EQ(rules::ClientEyeValue(b.code), b.client) << b.code;
}

// The user id enters the template as plain decimal with its sign, so a negative id gives a name
// such as CalData.-4.tcal.
TEST(CalibrationRules, UserFileNames) {
    EXPECT_EQ(rules::UserFileName(rules::kSmiNameTemplate, 12), "CalData.12.cal");
    EXPECT_EQ(rules::UserFileName(rules::kTobiiNameTemplate, 12), "CalData.12.tcal");
    EXPECT_EQ(rules::UserFileName(rules::kSmiNameTemplate, 0), "CalData.0.cal");
    EXPECT_EQ(rules::UserFileName(rules::kTobiiNameTemplate, -4), "CalData.-4.tcal");
}

// tm_year counts from 1900 and tm_mon from zero, so these fields mean 6 May 2024. The picture name
// is the calibration file name, then the date, a six-digit time and ".png".
TEST(CalibrationRules, PictureNameWithAFixedLocalTime) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 6;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    EXPECT_EQ(rules::QualityPictureName("CalData.3.cal", t), "CalData.3.cal_2024-05-06_070809.png");
}

// A name counts only when it has exactly the shape QualityPictureName produces. A trailing .bak, a
// calibration file or an arbitrary png is refused.
TEST(CalibrationRules, OnlyQualityPicturesAreDeletedFromAClientsFolder) {
    struct Case {
        const char* name;
        bool picture;
    } cases[] = {{"CalData.3.cal_2024-05-06_070809.png", true},
                 {"CalData.-1.cal_2024-05-06_070809.png", true},
                 {"CalData.3.cal_2024-05-06_070809.png.bak", false},
                 {"CalData.3.tcal", false},
                 {"notes.txt", false},
                 {"x.png", false}};
    for (const Case& c : cases) EXPECT_EQ(rules::IsQualityPictureName(c.name), c.picture) << c.name;
}

// A text longer than 200 bytes gives nullopt. 1e100 printed in full is far over the limit, and a
// 190-character file name plus the 17 characters of the Tobii wrapper gives 207.
TEST(CalibrationRules, QualityTextsFitIn200BytesOrAreRefused) {
    EXPECT_EQ(rules::TobiiQualityText("a.png"),
              std::optional<std::string>("{ \"filename\": \"a.png\"}"));
    // Deviations are printed with two decimals, so -0.125 appears as -0.12 and 2 appears as 2.00.
    const double small[4] = {0.5, 1.25, -0.125, 2};
    EXPECT_EQ(rules::SmiQualityText(small, "b.png"),
              std::optional<std::string>(
                  "{ \"left_eye\": {\"dev_x\": 0.50, \"dev_y\": 1.25}, \"right_eye\": {\"dev_x\": "
                  "-0.12, \"dev_y\": 2.00}, \"filename\": \"b.png\"}"));
    const double huge[4] = {1e100, 1, 1, 1};
    EXPECT_EQ(rules::SmiQualityText(huge, "b.png"), std::nullopt);
    EXPECT_EQ(rules::TobiiQualityText(std::string(190, 'n')), std::nullopt);
}

// Reading matches strtol clamped to int32: leading spaces are skipped, a sign is accepted,
// trailing text is ignored, no digits gives 0, and out-of-range values saturate at INT32_MAX or
// INT32_MIN.
TEST(TrackerGeometryConfiguration, IntegersAsTheConfigurationReadsThem) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"15", 15},
                 {"  15", 15},
                 {"12abc", 12},
                 {"abc", 0},
                 {"", 0},
                 {"-7", -7},
                 {"+9", 9},
                 {"99999999999", INT32_MAX},
                 {"-99999999999", INT32_MIN}};
    for (const Case& c : cases) EXPECT_EQ(ConfigurationInteger(c.text), c.value) << c.text;
}

TEST(TrackerGeometryConfiguration, FileValuesOverTheDefaults) {
    TempFolder dir;
    const std::string path = dir.File("config.xml");
    // The angle appears twice and the offset is 0. Together they show that the first element wins
    // and that a zero leaves the default of -1.
    std::ofstream(path)
        << "<Settings><Configuration><EyeGazeGeoAngle>15</EyeGazeGeoAngle>"
           "<EyeGazeGeoAngle>16</EyeGazeGeoAngle>"
           "<EyeGazeGeoOffsetYmm>0</EyeGazeGeoOffsetYmm>"
           "<EyeGazeGeoTDVIS5TopLeftXmmtenths>-100</EyeGazeGeoTDVIS5TopLeftXmmtenths>"
           "</Configuration></Settings>";
    const GeometryConfiguration g = ReadGeometryConfiguration(path);
    EXPECT_EQ(g.EyeGazeGeoAngle, 15) << "the first element of a name counts";
    EXPECT_EQ(g.EyeGazeGeoOffsetYmm, -1) << "0 keeps the default";
    EXPECT_EQ(g.Is5Corners[0], -100);
    // The file sets only an IS5 corner, so the IS4 corner keeps its default of -1547.
    EXPECT_EQ(g.Is4Corners[0], -1547);
    // The bool picks the IS5 corners when true and the IS4 corners when false, and the screen size
    // is carried into the geometry.
    const TobiiGeometry is4 = MakeTobiiGeometry(g, false, {1280, 800});
    EXPECT_EQ(is4.corners[0], -1547);
    EXPECT_EQ(is4.iScreenWidthPx, 1280);
    EXPECT_EQ(MakeTobiiGeometry(g, true, {1280, 800}).corners[0], -100);
    const SmiGeometry smi = MakeSmiGeometry(g, {1280, 800});
    // The SMI geometry carries the screen size, the default offset -1 and the file's angle 15.
    EXPECT_EQ(smi, (SmiGeometry{256, 144, 1280, 800, -1, 8, 15}));
}

// Uptime milliseconds are divided by 1000 and written as four upper-case hex digits. For example,
// 2748999 ms is 2748 s, which is 0ABC, and 65537 s keeps only its low 16 bits, giving 0001.
TEST(DiagnosticsLogNames, UptimeInHexadecimal) {
    EXPECT_EQ(DiagnosticsLog::UptimeFileName("AdvancedLog-", 2748 * 1000 + 999),
              "AdvancedLog-0ABC.txt");
    EXPECT_EQ(DiagnosticsLog::UptimeFileName("Eyegaze_Log-", 0), "Eyegaze_Log-0000.txt");
    // Cut to 16 bits.
    EXPECT_EQ(DiagnosticsLog::UptimeFileName("AdvancedLog-", 65537u * 1000),
              "AdvancedLog-0001.txt");
}

}  // namespace
