// eyegaze-camera against a camera section filled the way the service fills it.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "CameraImage.h"
#include "CameraPng.h"
#include "platform/SharedMemory.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using eyegaze_camera::kHeight;
using eyegaze_camera::kWidth;

// Runs the tool with the test's own section names; the exit code.
int RunCamera(const std::string& arguments, const std::string& section, const std::string& event) {
    // The tool is found in the build's binary folder. Its error output is thrown away, so a
    // failing test shows only the exit code.
    const std::string command = std::string(ORRELIN_BIN_DIR) + "/eyegaze-camera --section " +
                                section + " --event " + event + " " + arguments + " 2>/dev/null";
    const int status = std::system(command.c_str());
    // Gives -1 when the tool did not exit normally, for example when a signal killed it, so that
    // it cannot match any expected code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Png {
    int width = 0, height = 0;
    std::vector<uint8_t> grey;  // the red channel of each pixel (all three are equal)
    bool greyOnly = true;
};

// For a file cairo cannot read, the result keeps width and height 0 and no pixels. The surface is
// destroyed in both cases.
Png ReadPng(const std::string& path) {
    Png png;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        png.width = cairo_image_surface_get_width(surface);
        png.height = cairo_image_surface_get_height(surface);
        const uint8_t* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < png.height; ++y) {
            for (int x = 0; x < png.width; ++x) {
                // Rows start stride bytes apart, which may be more than four bytes per pixel. Each
                // pixel is one native 32-bit word with red in bits 16..23, as cairo stores image
                // surfaces.
                const uint32_t pixel = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
                const uint8_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
                png.greyOnly = png.greyOnly && r == g && g == b;
                png.grey.push_back(r);
            }
        }
    }
    cairo_surface_destroy(surface);
    return png;
}

class CameraTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the names keeps test processes that run at the same time from sharing
        // a section or event.
        const std::string suffix = "-tool-" + std::to_string(getpid());
        sectionName = kCameraImageSection + suffix;
        eventName = kCameraImageReadyEvent + suffix;
        char pattern[] = "/tmp/eyegaze-camera-XXXXXX";
        folder = mkdtemp(pattern);
        output = (folder / "camera.png").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string sectionName, eventName;
    fs::path folder;
    std::string output;
};

// An options value comes back exactly when the error is empty. Negative and non-numeric waits and
// a fractional count are refused.
TEST(CameraToolArguments, Table) {
    struct Case {
        std::vector<std::string> args;
        std::string error;  // empty: accepted
    } cases[] = {
        {{"out.png"}, ""},
        {{"--wait", "2.5", "out.png"}, ""},
        {{"--interval", "1", "--count", "3", "out.png"}, ""},
        {{}, "no output file"},
        {{"a.png", "b.png"}, "more than one output file"},
        {{"--wait"}, "--wait needs a value"},
        {{"--wait", "soon", "out.png"}, "not a usable number for --wait: soon"},
        {{"--wait", "-1", "out.png"}, "not a usable number for --wait: -1"},
        {{"--count", "1.5", "out.png"}, "not a usable number for --count: 1.5"},
        {{"--fast", "out.png"}, "unknown option --fast"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto options = eyegaze_camera::ParseArguments(c.args, error);
        EXPECT_EQ(options.has_value(), c.error.empty()) << c.error;
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    const auto options =
        eyegaze_camera::ParseArguments({"--interval", "0.5", "--count", "4", "x.png"}, error);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->intervalSeconds, 0.5);
    EXPECT_EQ(options->count, 4);
    EXPECT_EQ(options->output, "x.png");
    // With no --section or --event given, the names default to the ones checked here.
    EXPECT_EQ(options->section, "KVXEGCAMERAIMAGE");
    EXPECT_EQ(options->readyEvent, "KVXEGImageReady");
}

// The library's picture is stored bottom row first; the service's copy turns it upright, and
// the PNG shows the picture's top row at the top.
TEST_F(CameraTool, WritesThePictureTheServiceCopiedUpright) {
    CameraImageExchange exchange(sectionName, eventName);
    ASSERT_TRUE(exchange.IsOpen());
    std::vector<uint8_t> stored(kCameraImageBytes);
    // Picture row 0 is the top. Rows 0..9 are white and the rest are a left-to-right ramp of
    // x*255/kCameraImageRowBytes, written at the reversed row index to match bottom-first storage.
    for (size_t row = 0; row < kCameraImageRows; ++row) {
        const size_t pictureRow = kCameraImageRows - 1 - row;  // stored bottom first
        for (size_t x = 0; x < kCameraImageRowBytes; ++x)
            stored[row * kCameraImageRowBytes + x] =
                static_cast<uint8_t>(pictureRow < 10 ? 255 : (x * 255) / kCameraImageRowBytes);
    }
    exchange.Offer({kWidth, kHeight, stored.data(), static_cast<uint32_t>(stored.size())},
                   eImageEyeCamera);

    ASSERT_EQ(RunCamera("--wait 10 " + output, sectionName, eventName), 0);
    const Png png = ReadPng(output);
    ASSERT_EQ(png.width, kWidth);
    ASSERT_EQ(png.height, kHeight);
    EXPECT_TRUE(png.greyOnly);
    EXPECT_EQ(png.grey[0], 255) << "the top band is at the top";
    EXPECT_EQ(png.grey[9 * kWidth + 300], 255);
    EXPECT_EQ(png.grey[10 * kWidth + 0], 0);
    // At row 299, column 495, the value is 495*255/496 = 126225/496, which is 254 after integer
    // division.
    EXPECT_EQ(png.grey[299 * kWidth + 495], 495 * 255 / 496);
    EXPECT_FALSE(fs::exists(output + ".part"));

    // The event is opened again by name to check that reading the picture cleared it.
    auto ready = platform::SharedEvent::Open(eventName);
    EXPECT_FALSE(ready->IsSet()) << "the reader clears the flag";
}

// The event exists but is never set, so a 0.05 s wait ends with exit code 3 and writes no file. A
// run without --wait reads the section as it is and succeeds.
TEST_F(CameraTool, WithoutANewPictureTheWaitEndsWithCodeThree) {
    auto section = platform::SharedMemory::Create(sectionName, kCameraImageBytes);
    auto ready = platform::SharedEvent::Create(eventName);
    EXPECT_EQ(RunCamera("--wait 0.05 " + output, sectionName, eventName), 3);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(RunCamera(output, sectionName, eventName), 0) << "without --wait: what is there";
}

TEST_F(CameraTool, WithoutTheServiceThereIsNothingToRead) {
    EXPECT_EQ(RunCamera(output, sectionName, eventName), 1);
    // An unknown option gives exit code 2 even with no section present, so the arguments are
    // checked before the section is opened.
    EXPECT_EQ(RunCamera("--bogus " + output, sectionName, eventName), 2);
}

// The tool runs on another thread. For each shade the whole section is filled and the event set,
// then the test waits up to about ten seconds for the tool to clear it before reading pixel 1234.
// With --count 2 the tool stops after the second picture, and tool.get() returns its exit code.
TEST_F(CameraTool, RefreshesTheFileWithEveryNewPicture) {
    auto section = platform::SharedMemory::Create(sectionName, kCameraImageBytes);
    auto ready = platform::SharedEvent::Create(eventName);
    auto tool = std::async(std::launch::async, [&] {
        return RunCamera("--interval 0.01 --count 2 " + output, sectionName, eventName);
    });
    for (uint8_t shade : {40, 200}) {
        std::fill(section->Data(), section->Data() + kCameraImageBytes, shade);
        ready->Set();
        // The tool clears the flag once it has written the picture.
        for (int i = 0; i < 10000 && ready->IsSet(); ++i) std::this_thread::sleep_for(1ms);
        // Fails here rather than reading a file the tool has not rewritten yet.
        ASSERT_FALSE(ready->IsSet());
        EXPECT_EQ(ReadPng(output).grey.at(1234), shade);
    }
    EXPECT_EQ(tool.get(), 0);
}

}  // namespace
