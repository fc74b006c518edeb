// Calibration, the tracker geometry and the diagnostics logs in the running service with the
// simulated tracker: the calibration events a client sees, the calls the library receives, the
// calibration files the service and the library write (and find again after a restart), the
// quality pictures and texts, the geometry blocks the library was sent, and the logs that marker
// files on a fake removable drive switch on and off.
#include <cairo.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "EyegazeServiceFixture.h"

using namespace eyegaze_test;
using namespace orrelin_test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using zds::orrel::RpcData;

namespace fs = std::filesystem;

namespace {

// The reply text of the calibration and quality requests when the control file says no tracker is
// present.
constexpr const char* kAbsent = "error:EG__HARDWARE_NOT_PRESENT/hardware not present";
// A calibration file in the simulated tracker's format: two targets.
constexpr const char* kDefaultCalibration =
    "KVX simulated calibration 1\n"
    "deviations 0.1 0.2 0.3 0.4\n"
    "point 0.5 0.5 2 0.49 0.51 2 0.51 0.5\n"
    "point 0.1 0.1 2 0.11 0.1 2 0.1 0.09\n";
// The five targets on a 1920 x 1080 screen: centre, corners.
const Lines kFivePoints = {"CALIBRATION_POINT 1 960 540", "CALIBRATION_POINT 2 192 108",
                           "CALIBRATION_POINT 3 1728 108", "CALIBRATION_POINT 4 192 972",
                           "CALIBRATION_POINT 5 1728 972"};

// Reads the whole file in binary mode, so the CRLF line ends of the logs stay exactly as written.
std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Creates any missing parent folders first, so a test can place a file deep under the test folder
// in one call.
void WriteFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The error_code overload makes a missing folder give an empty list instead of throwing. The names
// are sorted so that ElementsAre can list them alphabetically.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A PNG's pixels as 0x00RRGGBB, with its size.
struct Picture {
    // Filled only by ReadPng: pixels holds width times height values, row after row.
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    // The mask drops the top byte of Cairo's 32-bit pixel and keeps red, green and blue, so
    // colours compare as for example 0xff0000.
    uint32_t At(int x, int y) const {
        return pixels[static_cast<size_t>(y) * width + x] & 0xffffff;
    }
};
// On failure Cairo hands back an error surface that must still be destroyed. Rows are read through
// the stride because a row may take more than width times four bytes.
std::optional<Picture> ReadPng(const std::string& path) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    Picture picture;
    picture.width = cairo_image_surface_get_width(surface);
    picture.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.pixels.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x]);
    cairo_surface_destroy(surface);
    return picture;
}

// The helpers name paths in the test folder's appdata, programdata and systemroot subfolders,
// where the tests below plant and look for calibration, configuration and log files.
class Calibrating : public EyegazeService {
protected:
    std::string AppData(const std::string& path) const { return m_dir.File("appdata/" + path); }
    std::string ProgramData(const std::string& path) const {
        return m_dir.File("programdata/" + path);
    }
    std::string SystemRoot(const std::string& path) const {
        return m_dir.File("systemroot/" + path);
    }
    std::string Folder(const std::string& name) const { return m_dir.File(name); }

    // Starts the service and tracking, with the event subscription connected.
    void StartTracking(const std::string& conf) {
        Start(std::string(kQuiet) + conf);
        ASSERT_TRUE(events.Connect());
        ASSERT_EQ(Call(RpcData::EG__START_TRACKING), "bool:true");
        // Two states follow the tracking start. The NewCalls after them drops the start-up calls,
        // so each test sees only the calls its own requests cause.
        events.States(2);
        NewCalls();
    }

    // Runs a calibration whose targets the tracker accepts itself; the events it gave.
    Lines CalibrateAutomatically(size_t points) {
        EXPECT_EQ(Call(RpcData::EG__START_CALIBRATION), "bool:true");
        // Expects one event per target plus the final one, for example six for five points, and
        // waits up to 30 seconds for them.
        return events.States(points + 1, 30s);
    }

    std::string Quality(const std::string& folder) {
        // The folder goes as a string argument. The reply is the described text, and "string:"
        // means no quality was given.
        return Call(RpcData::EG__GET_CALIBRATION_QUALITY, {StringValue(folder)});
    }

    GazeEvents events;
};

// ---- Calibrations ----

TEST_F(Calibrating, ATobiiCountOfZeroLoadsTheDefaultAndCopiesItOverTheUserFile) {
    // A zero point count makes the service load this default instead of calibrating; its two point
    // lines give the "2 points" reported below.
    const std::string defaultFile = SystemRoot("OEM/config/DefaultTDVCalibration.IS5.tcal");
    WriteFile(defaultFile, kDefaultCalibration);
    // An older calibration for user 0, which the default must overwrite.
    WriteFile(AppData("Tobii/Calibrations/CalData.0.tcal"), "an older calibration");
    StartTracking("");
    EXPECT_EQ(Call(RpcData::EG__SET_NUM_CALIBRATION_POINTS, {Int32Value(0)}), "");
    EXPECT_EQ(Call(RpcData::EG__START_CALIBRATION), "bool:true");
    EXPECT_THAT(events.States(2, 10s),
                ElementsAre("CALIBRATION_POINT 1 960 540", "CALIBRATION_COMPLETE"));
    EXPECT_EQ(FileText(AppData("Tobii/Calibrations/CalData.0.tcal")), kDefaultCalibration);
    const Lines calls = NewCalls();
    // Control 15 with a pointer must be sent, and control 11, which the next test sees at the
    // start of a real calibration, must not.
    EXPECT_THAT(calls, ::testing::Contains(Ctl(15, "ptr")));
    EXPECT_THAT(calls, ::testing::Not(::testing::Contains(Ctl(11))));
    EXPECT_EQ(Command("calibration"), "loaded " + defaultFile + " 2 points");
    // A default calibration has no quality picture.
    const std::string folder = Folder("quality");
    // A stale picture for user 0 and an unrelated file: the request must remove the first and keep
    // the second.
    WriteFile(folder + "/CalData.0.cal_2020-01-01_000000.png", "x");
    WriteFile(folder + "/notes.txt", "the client's own");
    EXPECT_EQ(Quality(folder), "string:");
    EXPECT_THAT(FilesIn(folder), ElementsAre("notes.txt")) << "earlier pictures go";
}

TEST_F(Calibrating, FivePointsAdvanceThroughPointReadyAndTheFileSurvivesARestart) {
    StartTracking("");
    EXPECT_EQ(Call(RpcData::EG__SET_USER_ID, {Int32Value(12)}), "");
    EXPECT_EQ(Call(RpcData::EG__START_CALIBRATION), "bool:true");
    // Waits until the calibration start has reached the library, so the parameter calls and
    // control 11 are all in the journal before the comparison.
    ASSERT_TRUE(WaitForCall(Ctl(11)));
    EXPECT_THAT(NewCalls(), ElementsAreArray(kTobiiCalibration + Lines{Ctl(11)}))
        << "the parameters before the calibration";
    Lines seen;
    // Each target must arrive exactly once and in order before the client answers it. A repeated
    // announcement would show up here as an extra state.
    for (const std::string& point : kFivePoints) {
        const Lines next = events.States(1, 10s);
        ASSERT_THAT(next, ElementsAre(point));
        seen.push_back(next[0]);
        EXPECT_EQ(Call(RpcData::EG__CALIBRATION_POINT_READY), "");
    }
    // The library announces each target every 250 ms; each is published once.
    EXPECT_THAT(events.States(1, 20s), ElementsAre("CALIBRATION_COMPLETE"));
    const Lines calls = NewCalls();
    EXPECT_THAT(calls, ::testing::Contains(Ctl(12)));
    EXPECT_THAT(calls, ::testing::Contains(Ctl(29, "ptr")));
    EXPECT_THAT(calls, ::testing::Contains(Ctl(14, "ptr")));
    const std::string userFile = AppData("Tobii/Calibrations/CalData.12.tcal");
    ASSERT_TRUE(fs::exists(userFile));
    // rfind at position 0 is a prefix test, so the user file must begin with the simulated
    // tracker's header.
    EXPECT_EQ(FileText(userFile).rfind("KVX simulated calibration 1\n", 0), 0u);

    // After a restart the user's calibration is loaded when tracking starts.
    service.reset();
    // The new service must know no calibration until tracking starts for the same user id 12, and
    // then load the file written above.
    Start(kQuiet);
    EXPECT_EQ(Call(RpcData::EG__SET_USER_ID, {Int32Value(12)}), "");
    EXPECT_EQ(Command("calibration"), "none");
    EXPECT_EQ(Call(RpcData::EG__START_TRACKING), "bool:true");
    EXPECT_THAT(NewCalls(), ::testing::Contains(Ctl(15, "ptr")));
    EXPECT_EQ(Command("calibration"), "loaded " + userFile + " 5 points");
}

struct KindFileCase {
    std::string tracker;
    std::string file;  // where the library keeps the user's calibration
};

TEST_F(Calibrating, AnSmiUsersCalibrationIsFoundAgainAfterARestart) {
    const KindFileCase cases[] = {
        {"SMI RED", "programdata/SMI/iView X/CalData.7.cal"},
        {"SMIEyegaze_NG", "localappdata/SMI/iViewNG/GazeCorrectionDataStorage.xml"},
    };
    for (const KindFileCase& c : cases) {
        SCOPED_TRACE(c.tracker);
        const std::string conf = "name = " + c.tracker + "\ncalibration.auto_accept_ms = 100\n";
        StartTracking(conf);
        EXPECT_EQ(Call(RpcData::EG__SET_USER_ID, {Int32Value(7)}), "");
        EXPECT_EQ(CalibrateAutomatically(5).back(), "CALIBRATION_COMPLETE");
        // The library writes this file during the calibration, and after the restart the service
        // must find it there and load it instead of calibrating.
        EXPECT_TRUE(fs::exists(m_dir.File(c.file)));
        service.reset();

        Start(std::string(kQuiet) + conf);
        EXPECT_EQ(Call(RpcData::EG__SET_USER_ID, {Int32Value(7)}), "");
        EXPECT_EQ(Call(RpcData::EG__START_TRACKING), "bool:true");
        const Lines calls = NewCalls();
        EXPECT_THAT(calls, ::testing::Contains(Ctl(15, "ptr")));
        EXPECT_THAT(calls, ::testing::Not(::testing::Contains(Ctl(11))))
            << "found: no automatic calibration";
        EXPECT_EQ(Command("calibration"), "loaded " + m_dir.File(c.file) + " 5 points");
        service.reset();
    }
}

struct EndCase {
    std::string name;
    std::string conf;
    RpcData::Function action;  // after the first target
    std::string end;
};

TEST_F(Calibrating, CalibrationEndsAsTheLibraryAndTheClientDecide) {
    // "stopped" is ended by the client. "the library fails" ends through the control flag once the
    // client answers the first target.
    const EndCase cases[] = {
        {"stopped", "", RpcData::EG__STOP_CALIBRATION, "CALIBRATION_CANCELLED"},
        {"the library fails", "calibration.fail = 1\n", RpcData::EG__CALIBRATION_POINT_READY,
         "CALIBRATION_FAILED"},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartTracking(c.conf);
        EXPECT_EQ(Call(RpcData::EG__SET_NUM_CALIBRATION_POINTS, {Int32Value(1)}), "");
        EXPECT_EQ(Call(RpcData::EG__START_CALIBRATION), "bool:true");
        EXPECT_THAT(events.States(1, 10s), ElementsAre("CALIBRATION_POINT 1 960 540"));
        // Drops the calls so far, so the empty list below proves that the refused second start
        // sent nothing.
        NewCalls();
        // A second start while calibrating: false, nothing sent, no event.
        EXPECT_EQ(Call(RpcData::EG__START_CALIBRATION), "bool:false");
        EXPECT_THAT(NewCalls(), ::testing::IsEmpty());
        EXPECT_EQ(Call(c.action), "");
        EXPECT_THAT(events.States(1, 10s), ElementsAre(c.end));
        // A calibration that ended without completing leaves no quality to report.
        EXPECT_EQ(Call(RpcData::EG__GET_CALIBRATION_QUALITY, {StringValue(Folder("q"))}),
                  "string:");
        service.reset();
    }
}

TEST_F(Calibrating, WithoutATrackerCalibrationAndQualityAnswerHardwareNotPresent) {
    Start(std::string(kQuiet) + "present = 0\n");
    EXPECT_EQ(Call(RpcData::EG__START_CALIBRATION), kAbsent);
    EXPECT_EQ(Call(RpcData::EG__GET_CALIBRATION_QUALITY, {StringValue("x")}), kAbsent);
    // Point ready and stop answer empty even with no tracker.
    EXPECT_EQ(Call(RpcData::EG__CALIBRATION_POINT_READY), "");
    EXPECT_EQ(Call(RpcData::EG__STOP_CALIBRATION), "");
}

// ---- Quality ----

TEST_F(Calibrating, TheTobiiQualityPictureMatchesTheReferenceAndIsMadeOnce) {
    StartTracking("calibration.auto_accept_ms = 100\n");
    EXPECT_EQ(Call(RpcData::EG__SET_USER_ID, {Int32Value(3)}), "");
    EXPECT_THAT(CalibrateAutomatically(5),
                ElementsAreArray(kFivePoints + Lines{"CALIBRATION_COMPLETE"}));
    const std::string folder = Folder("quality");
    // A picture from an earlier calibration of user 3, which the request must delete, and a client
    // file it must keep.
    WriteFile(folder + "/CalData.3.cal_2020-01-01_000000.png", "x");
    WriteFile(folder + "/notes.txt", "the client's own");
    // A folder given as a number is refused with a type error.
    EXPECT_EQ(Call(RpcData::EG__GET_CALIBRATION_QUALITY, {Int32Value(1)}), kTypeErrorReply);
    const std::string reply = Quality(folder);
    std::smatch match;
    // The file name joins the user's calibration name with a date and time stamp, so the reply is
    // how the test learns it.
    ASSERT_TRUE(std::regex_match(
        reply, match,
        std::regex(
            R"re(string:\{ "filename": "(CalData\.3\.cal_\d{4}-\d{2}-\d{2}_\d{6}\.png)"\})re")))
        << reply;
    const std::string name = match[1];
    EXPECT_THAT(FilesIn(folder), ElementsAre(name, "notes.txt"))
        << "the earlier picture went first; other files stay";

    const std::optional<Picture> picture = ReadPng(folder + "/" + name);
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->width, 740);
    ASSERT_EQ(picture->height, 522);
    // 370 and 261 are half of 740 and 522. The spot checks below therefore look at the centre, at
    // the last column and at the last row.
    EXPECT_EQ(picture->At(100, 300), 0x808080u) << "grey field";
    EXPECT_EQ(picture->At(739, 300), 0x000000u) << "the field ends before the last column";
    EXPECT_EQ(picture->At(370, 521), 0x000000u) << "and before the last row";
    EXPECT_EQ(picture->At(370, 261), 0xff0000u) << "red target centre";
    EXPECT_EQ(picture->At(370, 261 - 8), 0xffffffu) << "white ring";
    // Against the reference: anti-aliased edges may differ slightly between Cairo versions; at
    // most 1 % of the pixels may differ by more than 8 in a channel.
    const std::string referencePath =
        ORRELIN_SOURCE_DIR "/tests/integration/eyegaze/reference/tobii-quality-5.png";
    // ORRELIN_WRITE_REFERENCE=1 makes this picture the reference (look at it before checking
    // it in).
    if (const char* write = std::getenv("ORRELIN_WRITE_REFERENCE"); write && *write == '1') {
        // With the variable set, the fresh picture overwrites the reference before the comparison,
        // so that run compares the picture with itself.
        fs::create_directories(fs::path(referencePath).parent_path());
        fs::copy_file(folder + "/" + name, referencePath, fs::copy_options::overwrite_existing);
    }
    const std::optional<Picture> reference = ReadPng(referencePath);
    ASSERT_TRUE(reference.has_value());
    ASSERT_EQ(reference->pixels.size(), picture->pixels.size());
    // A pixel counts once if any of its three channels differs by more than 8. The limit is one
    // pixel in a hundred: 3862 of the 386280 here.
    size_t differing = 0;
    for (size_t i = 0; i < picture->pixels.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            const int a = (picture->pixels[i] >> shift) & 0xff;
            const int b = (reference->pixels[i] >> shift) & 0xff;
            if (std::abs(a - b) > 8) {
                ++differing;
                break;
            }
        }
    }
    EXPECT_LE(differing, picture->pixels.size() / 100);

    // A second request answers the same text without touching the folder.
    WriteFile(folder + "/keep.txt", "mine");
    // The repeated request must give the same text and leave the new keep.txt and every other file
    // where they are.
    EXPECT_EQ(Quality(folder), reply);
    EXPECT_THAT(FilesIn(folder), ElementsAre(name, "keep.txt", "notes.txt"));
}

TEST_F(Calibrating, SmiQualityNeedsFivePointsAndTurnsTheTrackersPictureUpright) {
    StartTracking("name = SMI RED\ncalibration.auto_accept_ms = 100\n");
    EXPECT_EQ(Call(RpcData::EG__SET_USER_ID, {Int32Value(12)}), "");
    // Four targets give no SMI quality: the reply is empty, yet the earlier picture is still
    // removed.
    EXPECT_EQ(Call(RpcData::EG__SET_NUM_CALIBRATION_POINTS, {Int32Value(4)}), "");
    EXPECT_EQ(CalibrateAutomatically(4).back(), "CALIBRATION_COMPLETE");
    EXPECT_TRUE(fs::exists(ProgramData("SMI/iView X/CalData.12.cal"))) << "the library's file";
    const std::string folder = Folder("smi");
    WriteFile(folder + "/CalData.12.cal_2020-01-01_000000.png", "x");
    WriteFile(folder + "/b.txt", "y");
    EXPECT_EQ(Quality(folder), "string:");
    EXPECT_THAT(FilesIn(folder), ElementsAre("b.txt")) << "the earlier picture went";

    EXPECT_EQ(Call(RpcData::EG__SET_NUM_CALIBRATION_POINTS, {Int32Value(5)}), "");
    EXPECT_EQ(CalibrateAutomatically(5).back(), "CALIBRATION_COMPLETE");
    const std::string reply = Quality(folder);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        reply, match,
        std::regex(
            R"re(string:\{ "left_eye": \{"dev_x": 0\.42, "dev_y": 0\.37\}, "right_eye": \{"dev_x": 0\.51, "dev_y": 0\.29\}, "filename": "(CalData\.12\.cal_\d{4}-\d{2}-\d{2}_\d{6}\.png)"\})re")))
        << reply;
    const std::optional<Picture> picture = ReadPng(folder + "/" + std::string(match[1]));
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 322);
    EXPECT_EQ(picture->height, 242);
    // 322 by 242 is the expected size. Red at the top left and background at the bottom show the
    // tracker's picture turned the right way up.
    EXPECT_EQ(picture->At(2, 2), 0xdc0000u) << "the tracker's red mark is top left";
    EXPECT_EQ(picture->At(2, 239), 0x282c38u) << "background at the bottom";
}

struct BadPictureCase {
    std::string name;
    std::string conf;
};

TEST_F(Calibrating, AnSmiPictureWhoseBytesDoNotFitIsRefused) {
    // A picture whose bytes are too few for its rows, or one with no width, must give an empty
    // reply and leave the folder empty.
    const BadPictureCase cases[] = {
        {"fewer bytes than its rows", "calibration.picture_bytes = 1000\n"},
        {"no width", "calibration.picture_width = 0\n"},
    };
    for (const BadPictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartTracking("name = SMI RED\ncalibration.auto_accept_ms = 100\n" + c.conf);
        EXPECT_EQ(CalibrateAutomatically(5).back(), "CALIBRATION_COMPLETE");
        const std::string folder = Folder("bad-" + c.name);
        EXPECT_EQ(Quality(folder), "string:");
        EXPECT_THAT(FilesIn(folder), ::testing::IsEmpty());
        service.reset();
    }
}

TEST_F(Calibrating, AQualityFolderThatIsAFileIsRefusedAndKept) {
    StartTracking("calibration.auto_accept_ms = 100\n");
    EXPECT_EQ(CalibrateAutomatically(5).back(), "CALIBRATION_COMPLETE");
    const std::string file = Folder("plain-file");
    WriteFile(file, "keep");
    // A quality path that is a plain file is a value error, and the file's content stays as it
    // was.
    EXPECT_EQ(Quality(file), kValueErrorReply);
    EXPECT_EQ(FileText(file), "keep");
}

// ---- Eye selection ----

struct EyeCase {
    // client is the value the client sends, sent is what the library receives as parameter 9, and
    // reply is the read-back. Tobii swaps 1 and 2. Out-of-range values go out as 0 for Tobii and 4
    // for SMI RED, and both read back as 0.
    std::string tracker;
    int32_t client;
    int sent;  // ePrmWhichEyes
    std::string reply;
};

TEST_F(Calibrating, EyeSelectionCodesPerKind) {
    const EyeCase cases[] = {
        {"Tobii IS5", 1, 2, "int32:1"}, {"Tobii IS5", 2, 1, "int32:2"},
        {"Tobii IS5", 0, 0, "int32:0"}, {"Tobii IS5", 9, 0, "int32:0"},
        {"SMI RED", 1, 5, "int32:1"},   {"SMI RED", 2, 7, "int32:2"},
        {"SMI RED", 3, 4, "int32:0"},   {"SMIEyegaze_NG", 1, 5, "int32:1"},
        {"Generic", 2, 7, "int32:2"},
    };
    std::string running;
    for (const EyeCase& c : cases) {
        SCOPED_TRACE(c.tracker + " " + std::to_string(c.client));
        // The service restarts only when the tracker type changes, so consecutive cases of one
        // type share a service.
        if (running != c.tracker) {
            Start(std::string(kQuiet) + "name = " + c.tracker + "\n");
            running = c.tracker;
        }
        // Clears earlier calls so that exactly one parameter call is expected for each case.
        NewCalls();
        EXPECT_EQ(Call(RpcData::EG__SET_CALIBRATION_WHICH_EYES, {Int32Value(c.client)}), "");
        EXPECT_THAT(NewCalls(), ElementsAre(Prm(9, c.sent)));
        EXPECT_EQ(Call(RpcData::EG__GET_CALIBRATION_WHICH_EYES), c.reply);
    }
    EXPECT_EQ(Call(RpcData::EG__SET_CALIBRATION_WHICH_EYES, {StringValue("1")}), "");
    EXPECT_THAT(NewCalls(), ::testing::IsEmpty()) << "a mistyped argument changes nothing";
}

// ---- Geometry ----

constexpr const char* kPlatformConfiguration = R"(<?xml version="1.0"?>
<Settings>
  <Configuration>
    <EyeGazeGeoOffsetYmm>0</EyeGazeGeoOffsetYmm>
    <EyeGazeGeoOffsetZmm>12abc</EyeGazeGeoOffsetZmm>
    <EyeGazeGeoAngle> 15</EyeGazeGeoAngle>
    <EyeGazeGeoScreenHeightmm>150</EyeGazeGeoScreenHeightmm>
    <EyeGazeGeoScreenWidthmm><![CDATA[260]]></EyeGazeGeoScreenWidthmm>
    <EyeGazeGeoTDVTopLeftXmmtenths>-1600</EyeGazeGeoTDVTopLeftXmmtenths>
    <EyeGazeGeoTDVBottomLeftZmmtenths>99</EyeGazeGeoTDVBottomLeftZmmtenths>
    <EyeGazeGeoTDVIS5TopRightYmmtenths>2000</EyeGazeGeoTDVIS5TopRightYmmtenths>
    <EyeGazeGeoTDVIS5BottomLeftXmmtenths></EyeGazeGeoTDVIS5BottomLeftXmmtenths>
    <eyegazegeoangle>40</eyegazegeoangle>
  </Configuration>
</Settings>
)";

// file is written as the platform configuration before the start; block is the geometry text the
// service reports afterwards.
struct GeometryCase {
    std::string name;
    std::string file;  // the configuration file's text; empty: no file
    std::string conf;
    std::string block;
};

TEST_F(Calibrating, GeometryBlocksFromThePlatformConfiguration) {
    // The block for a tracker without usable settings: nine values, then the screen's 1920 by 1080
    // pixels.
    const std::string defaults = "-1547 1965 709 1547 1965 709 -1547 330 114 1920 1080";
    // From the shared file, an IS4 takes -1600 as its first value and 99 as its ninth. An IS5
    // takes only 2000 as its fifth and keeps the default where its tag is empty. The SMI block
    // reads 260, 150, 12 from "12abc" and 15 from " 15", so the lower-case angle tag is not used.
    // A broken file falls back to the defaults.
    const GeometryCase cases[] = {
        {"IS4", kPlatformConfiguration, "model = IS4_Base\n",
         "-1600 1965 709 1547 1965 709 -1547 330 99 1920 1080"},
        {"IS5", kPlatformConfiguration, "", "-1547 1965 709 1547 2000 709 -1547 330 114 1920 1080"},
        // Screen width and height mm, pixels, offset y (0 keeps -1), offset z, angle.
        {"SMI", kPlatformConfiguration, "name = SMI RED\n", "260 150 1920 1080 -1 12 15"},
        {"no file", "", "", defaults},
        {"broken file", "<Settings><Configuration><EyeGazeGeoTDVIS5TopLeftXmmtenths>5", "",
         defaults},
        {"SMI defaults", "", "name = SMIEyegaze_NG\n", "256 144 1920 1080 -1 8 20"},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = SystemRoot("OEM/config/KVXPlatformConfig.xml");
        // The file is removed before every case so that a case without a file never sees the
        // previous case's text.
        fs::remove(file);
        if (!c.file.empty()) WriteFile(file, c.file);
        StartTracking(c.conf);
        EXPECT_EQ(Command("geometry"), c.block);
        service.reset();
    }
}

struct SmiRestartCase {
    std::string name;
    bool sentAgain;
};

TEST_F(Calibrating, AnSmiGeometryIsSentAgainOnlyAfterAReconnect) {
    const SmiRestartCase cases[] = {
        // It has called back: the stop only stopped its stream.
        {"SMI RED", false},
        // An SMI NG tracker disconnects at every stop.
        {"SMIEyegaze_NG", true},
    };
    for (const SmiRestartCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartTracking("name = " + c.name + "\n");
        // Both cases depend on the tracker having called back before the stop.
        ASSERT_TRUE(WaitForMoves(1)) << "the tracker calls back";
        Call(RpcData::EG__STOP_TRACKING);
        NewCalls();
        EXPECT_EQ(Call(RpcData::EG__START_TRACKING), "bool:true");
        const Lines calls = NewCalls();
        // The geometry block and control 5 with "1" must each appear once after a reconnect, and
        // not at all otherwise.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), kGeometry), c.sentAgain ? 1 : 0);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), Ctl(5, "1")), c.sentAgain ? 1 : 0);
        service.reset();
    }
}

// ---- Diagnostics logs ----

class DiagnosticsLogs : public Calibrating {
protected:
    // A removable drive mounted at `usb`: the mount table names its partition, sysfs says its
    // disk is removable.
    void SetUp() override {
        // A fake mount table and sysfs tree in the test folder: sdz1 at usb on a disk marked
        // removable, and sda1 at fixed on a disk marked not removable.
        fs::create_directories(Usb());
        WriteFile(m_dir.File("mounts"), "proc /proc proc rw 0 0\n/dev/sdz1 " + Usb() +
                                            " vfat rw 0 0\n/dev/sda1 " + m_dir.File("fixed") +
                                            " ext4 rw 0 0\n");
        WriteFile(m_dir.File("sys/block/sdz/removable"), "1\n");
        fs::create_directories(m_dir.File("sys/block/sdz/sdz1"));
        WriteFile(m_dir.File("sys/block/sda/removable"), "0\n");
        fs::create_directories(m_dir.File("sys/block/sda/sda1"));
        fs::create_directories(m_dir.File("fixed"));
    }
    std::string Usb() const { return m_dir.File("usb"); }
    // Sorted names in the advanced log folder; a missing folder gives an empty list while the
    // service has not yet made it.
    std::vector<std::string> AdvancedLogs() const {
        return FilesIn(ProgramData("Eyegaze/Analysis"));
    }
};

TEST_F(DiagnosticsLogs, MarkersOnARemovableDriveSwitchTheLogsOnAndOff) {
    WriteFile(Usb() + "/DoAPILogging.txt", "");
    WriteFile(Usb() + "/DoAdvancedLogging.txt", "");
    WriteFile(m_dir.File("fixed/DoAPILogging.txt"), "");  // not removable: never seen
    StartTracking("");
    EXPECT_THAT(rig.Lines(), ::testing::Contains(Ctl(20, "29", "ptr")))
        << "the API log is asked for at the start";
    // Exactly one advanced log must appear, named with four upper-case hexadecimal digits.
    ASSERT_TRUE(test_support::waitUntil([&] { return AdvancedLogs().size() == 1; }, 5s));
    const std::string log = ProgramData("Eyegaze/Analysis/" + AdvancedLogs()[0]);
    EXPECT_TRUE(std::regex_match(AdvancedLogs()[0], std::regex(R"(AdvancedLog-[0-9A-F]{4}\.txt)")));
    EXPECT_TRUE(fs::is_directory(ProgramData("Tobii/Tobii Platform Runtime/IS4KVX1")))
        << "the API log's folder is made for the library";

    // Samples reach the file in 4096-byte pieces.
    ASSERT_TRUE(test_support::waitUntil([&] { return fs::file_size(log) > 8192; }, 20s));
    // Removing both markers must switch both logs off. More than two 4096-byte pieces were written
    // first, so the file has grown while the log was on.
    fs::remove(Usb() + "/DoAPILogging.txt");
    fs::remove(Usb() + "/DoAdvancedLogging.txt");
    ASSERT_TRUE(WaitForCall(Ctl(20, "29", "null"), 5s)) << "the API log is switched off";
    // The advanced log is closed: once the marker thread has looked, the file stops growing
    // while the samples go on.
    const size_t moves = PointerMoves().size();
    // The first 30 moves give the marker thread time to notice, and the size after them is the
    // closed size that 60 more moves must not change.
    ASSERT_TRUE(WaitForMoves(moves + 30, 10s));
    const auto closedSize = fs::file_size(log);
    ASSERT_TRUE(WaitForMoves(moves + 90, 10s));
    EXPECT_EQ(fs::file_size(log), closedSize);

    const std::string text = FileText(log);
    // The header must start the file, written with CRLF line ends that FileText keeps.
    EXPECT_EQ(
        text.rfind("## [iView]\r\n## Converted from:\t\r\n## Date:\t06.09.2010 12:03:36\r\n", 0),
        0u);
    EXPECT_NE(text.find("## Calibration Type:\t5-point\r\n"), std::string::npos);
    EXPECT_NE(text.find("### m_iNumCalibrationPointsTobii=5\r\n### EyeCalSize=30\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("### EyeRawAveraging=15\r\n### EyeAveragingMethod=0\r\n"),
              std::string::npos);
    // The header row of the sample columns; the first sample line starts at the CRLF that ends
    // this row.
    const size_t columns = text.find("Time\tType\tTrial\tL Dia X [px]");
    ASSERT_NE(columns, std::string::npos);
    const size_t firstSample = text.find("\r\n", columns);
    ASSERT_NE(firstSample, std::string::npos);
    EXPECT_NE(text.find("\tY[99]\r\n"), std::string::npos) << "samples start on a new line";
    // From that CRLF the text must go on with a sample line: a number, the SMP type and trial 1.
    EXPECT_TRUE(
        std::regex_search(text.substr(firstSample, 200), std::regex(R"(^\r\n\d+\tSMP\t1\t)")))
        << text.substr(firstSample, 200);
}

}  // namespace
