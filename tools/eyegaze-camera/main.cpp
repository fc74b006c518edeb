// eyegaze-camera: writes what the eye tracker's camera sees as a PNG, once or refreshed on an
// interval. The service copies each camera picture into the shared memory "KVXEGCAMERAIMAGE"
// and sets the ready flag "KVXEGImageReady"; this reader takes the picture and clears the flag,
// so that the service copies the next one.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "CameraPng.h"
#include "platform/SharedMemory.h"

namespace {

using namespace eyegaze_camera;

enum ExitCode { kOk = 0, kFailed = 1, kBadUsage = 2, kNoPicture = 3 };

enum class Taken { Picture, NoService, NoNewPicture, CannotWrite };

ExitCode ExitCodeOf(Taken taken) {
    switch (taken) {
        case Taken::Picture:
            return kOk;
        case Taken::NoNewPicture:
            return kNoPicture;
        default:
            return kFailed;
    }
}

std::chrono::milliseconds Millis(double seconds) {
    return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000.0));
}

// Takes one picture: waits for the ready flag when asked to, writes the file, clears the flag.
Taken TakePicture(const Options& options, double waitSeconds) {
    // Opened for each picture: a service that started again has made new objects.
    auto section = platform::SharedMemory::Open(options.section, kWidth * kHeight);
    auto ready = platform::SharedEvent::Open(options.readyEvent);
    if (!section || !ready) {
        std::fprintf(stderr, "eyegaze-camera: no camera picture (is the service running?)\n");
        return Taken::NoService;
    }
    if (waitSeconds > 0 && !ready->WaitSet(Millis(waitSeconds))) {
        std::fprintf(stderr, "eyegaze-camera: no new picture within %g s\n", waitSeconds);
        return Taken::NoNewPicture;
    }
    if (!WritePng(section->Data(), options.output)) {
        std::fprintf(stderr, "eyegaze-camera: cannot write %s\n", options.output.c_str());
        return Taken::CannotWrite;
    }
    ready->Reset();
    return Taken::Picture;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = ParseArguments(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "eyegaze-camera: %s\n%s", error.c_str(), kUsageText);
        return kBadUsage;
    }
    if (options->intervalSeconds <= 0)
        return ExitCodeOf(TakePicture(*options, options->waitSeconds));

    // Refreshing: each round waits up to one interval for the next picture; a service that is
    // not running (yet, or again) is waited for.
    for (int pictures = 0; options->count == 0 || pictures < options->count;) {
        const auto next = std::chrono::steady_clock::now() + Millis(options->intervalSeconds);
        switch (TakePicture(*options, options->intervalSeconds)) {
            case Taken::Picture:
                ++pictures;
                std::this_thread::sleep_until(next);
                break;
            case Taken::NoService:
                std::this_thread::sleep_until(next);
                break;
            case Taken::NoNewPicture:
                break;
            case Taken::CannotWrite:
                return kFailed;
        }
    }
    return kOk;
}
