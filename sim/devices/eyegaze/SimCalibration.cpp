/*
 * Implements the simulated tracker's calibration. CalibrationTargets lays out the targets, and
 * Calibrate walks through them while holding m_lock. AcceptPoint and Cancel, called from other
 * threads, move it on through the condition variable m_changed. MakeResult turns the finished
 * targets into per-eye points kept in m_result. QueryResult then hands those out as points,
 * deviations or a picture drawn by CalibrationPicture. CalibrationText and ParseCalibrationText
 * store them either as a plain file or as a named entry in an XML store. Control settings are read
 * under the device's key prefix, and parameters set by the service share the same lock.
 */
#include "SimCalibration.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>

namespace sim_eyegaze {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kFileHeader = "KVX simulated calibration 1";
constexpr const char* kStoreName = "GazeCorrectionDataStorage.xml";
constexpr double kDefaultDeviations[4] = {0.42, 0.37, 0.51, 0.29};

// The folders the tracker's own software keeps its files in, as the service names them.
std::string FolderOf(const char* variable, const char* homeFallback) {
    // A set but empty variable counts as unset. Without it, the fallback is HOME plus the suffix;
    // if HOME is also unset, the suffix alone gives a path from the root, such as "/.local/state".
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') return value;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + homeFallback;
}
std::string ProgramDataFolder() {
    return FolderOf("PROGRAMDATA", "/.local/state");
}
std::string LocalAppDataFolder() {
    return FolderOf("LOCALAPPDATA", "/.local/share");
}
// The store path ignores any calibration name: every entry of this kind shares one XML file.
std::string SmiNgStorePath() {
    return LocalAppDataFolder() + "/SMI/iViewNG/" + kStoreName;
}

// Parent folders are created first, and a failure there is ignored; a path that cannot be opened
// then shows up as a failed flush, so the caller gets false.
bool WriteFile(const std::string& path, const std::string& text) {
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return static_cast<bool>(file.flush());
}

// Yields nullopt only when the file cannot be opened, and Load reports that as file not found; an
// empty file gives an empty string instead.
std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Both eyes unless the eye code names one: Tobii 1 right only, 2 left only; SMI 5 left only,
// 7 right only.
bool LeftEyeUsed(CalibrationKind kind, int eyes) {
    // Any eye code other than the one naming the opposite eye alone counts as using this eye, so 0
    // or unknown codes mean both eyes.
    return kind == CalibrationKind::Tobii ? eyes != 1 : eyes != 7;
}
bool RightEyeUsed(CalibrationKind kind, int eyes) {
    return kind == CalibrationKind::Tobii ? eyes != 2 : eyes != 5;
}

void PutPixel(std::vector<uint8_t>& bytes, int width, int height, int x, int y, uint8_t r,
              uint8_t g, uint8_t b) {
    // Coordinates outside the picture are dropped, so callers may draw marks that hang over the
    // edges.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    // Rows are padded to a multiple of 4 bytes: for a width of 322, 966 bytes of pixels become a
    // stride of 968.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    // The top row first: the service wraps the rows in a BMP (whose rows count from the
    // bottom) and turns it over.
    uint8_t* pixel = bytes.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
    // Bytes are stored blue, green, red, the order the header describes.
    pixel[0] = b;
    pixel[1] = g;
    pixel[2] = r;
}

}  // namespace

// Values go through the stream's default precision of six significant digits, so a saved and
// reloaded result can differ in the last digits.
std::string CalibrationText(const CalibrationResult& result) {
    std::ostringstream text;
    text << kFileHeader << "\n";
    text << "deviations";
    for (double d : result.deviations) text << ' ' << d;
    text << "\n";
    for (const TobiiCalibrationPoint& p : result.points)
        text << "point " << p.fX << ' ' << p.fY << ' ' << p.iLeftStatus << ' ' << p.fLeftX << ' '
             << p.fLeftY << ' ' << p.iRightStatus << ' ' << p.fRightX << ' ' << p.fRightY << "\n";
    return text.str();
}

std::optional<CalibrationResult> ParseCalibrationText(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    // The first line must equal the header exactly; anything else, including an empty text, is
    // rejected.
    if (!std::getline(lines, line) || line != kFileHeader) return std::nullopt;
    CalibrationResult result;
    while (std::getline(lines, line)) {
        // Blank lines are skipped. Without a deviations line the struct's zeros stay, and a
        // repeated deviations line overwrites the earlier one.
        if (line.empty()) continue;
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "deviations") {
            // A deviations line with fewer than four numbers rejects the whole text.
            for (double& d : result.deviations)
                if (!(words >> d)) return std::nullopt;
        } else if (word == "point") {
            TobiiCalibrationPoint p{};
            if (!(words >> p.fX >> p.fY >> p.iLeftStatus >> p.fLeftX >> p.fLeftY >>
                  p.iRightStatus >> p.fRightX >> p.fRightY))
                return std::nullopt;
            result.points.push_back(p);
        } else {
            // Any line whose first word is neither keyword rejects the whole text rather than
            // being skipped.
            return std::nullopt;
        }
    }
    return result;
}

std::vector<uint8_t> CalibrationPicture(const CalibrationResult& result, int width, int height) {
    // Negative sizes become 0, which yields an empty vector.
    width = std::max(0, width);
    height = std::max(0, height);
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> bytes(stride * static_cast<size_t>(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) PutPixel(bytes, width, height, x, y, 40, 44, 56);
    for (const TobiiCalibrationPoint& p : result.points) {
        // Each target gets a white cross 13 pixels wide and high, centred on its position scaled
        // to the picture.
        const int tx = static_cast<int>(p.fX * width), ty = static_cast<int>(p.fY * height);
        for (int d = -6; d <= 6; ++d) {
            PutPixel(bytes, width, height, tx + d, ty, 255, 255, 255);
            PutPixel(bytes, width, height, tx, ty + d, 255, 255, 255);
        }
        auto dot = [&](float fx, float fy, uint8_t r, uint8_t g, uint8_t b) {
            const int cx = static_cast<int>(fx * width), cy = static_cast<int>(fy * height);
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    if (dx * dx + dy * dy <= 5)
                        PutPixel(bytes, width, height, cx + dx, cy + dy, r, g, b);
        };
        // Only eyes whose status is valid get a dot: green for the left, blue for the right.
        if (p.iLeftStatus == kCalibrationEyeValid) dot(p.fLeftX, p.fLeftY, 0, 220, 0);
        if (p.iRightStatus == kCalibrationEyeValid) dot(p.fRightX, p.fRightY, 40, 90, 255);
    }
    // A red mark in the top left corner, so that a picture shown upside down is noticed.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) PutPixel(bytes, width, height, x, y, 220, 0, 0);
    return bytes;
}

std::vector<CalibrationPointRecord> CalibrationTargets(int count, int areaPercent,
                                                       ScreenPixels screen) {
    static constexpr double kFirstNine[9][2] = {{0.5, 0.5}, {0.1, 0.1}, {0.9, 0.1},
                                                {0.1, 0.9}, {0.9, 0.9}, {0.5, 0.1},
                                                {0.5, 0.9}, {0.1, 0.5}, {0.9, 0.5}};
    // The area is clamped to 25..100 percent and shrinks positions towards the centre. At 50
    // percent, a target at 0.1 lands at 0.5+(0.1-0.5)×0.5 = 0.3 of the screen.
    const double area = std::clamp(areaPercent, 25, 100) / 100.0;
    std::vector<CalibrationPointRecord> targets;
    // Used only above 9 points, where grid is at least 4, so grid-1 never divides by zero. For 10
    // points the grid is 4×4 and its last rows stay partly empty.
    const int grid = static_cast<int>(std::ceil(std::sqrt(std::max(count, 1))));
    // A count of 0 or less gives no targets.
    for (int i = 0; i < count; ++i) {
        double fx = 0.5, fy = 0.5;
        if (count <= 9) {
            fx = kFirstNine[i][0];
            fy = kFirstNine[i][1];
        } else {
            // Example: with 16 points, i=5 sits in column 1 and row 1, giving fx = fy =
            // 0.1+0.8×1/3 ≈ 0.367.
            fx = 0.1 + 0.8 * (i % grid) / (grid - 1);
            fy = 0.1 + 0.8 * (i / grid) / (grid - 1);
        }
        // Target indices start at 1; Calibrate and AcceptPoint rely on that, since 0 means no
        // target.
        targets.push_back(
            {i + 1, static_cast<int32_t>(std::lround(screen.width * (0.5 + (fx - 0.5) * area))),
             static_cast<int32_t>(std::lround(screen.height * (0.5 + (fy - 0.5) * area)))});
    }
    return targets;
}

SimCalibration::SimCalibration(sim::Control& control, std::string keyPrefix, CalibrationKind kind,
                               CallbackSource callback, ScreenSource screen)
    : m_control(control),
      m_prefix(std::move(keyPrefix)),
      m_kind(kind),
      m_callback(std::move(callback)),
      m_screen(std::move(screen)) {}

SimCalibration::~SimCalibration() {
    // Cancels any calibration running on another thread and waits until Calibrate clears
    // m_bRunning, so members are not destroyed while it still uses them.
    std::unique_lock<std::mutex> guard(m_lock);
    m_bCancelled = true;
    m_changed.notify_all();
    m_changed.wait(guard, [&] { return !m_bRunning; });
}

int SimCalibration::Setting(const std::string& key, int defaultValue) {
    return static_cast<int>(m_control.GetInt(m_prefix + key, defaultValue));
}

// Unknown parameters are ignored. The values are read by the next Calibrate, or by QueryProgress
// for the point count.
void SimCalibration::ParameterSet(int iParameter, intptr_t value) {
    std::lock_guard<std::mutex> guard(m_lock);
    switch (iParameter) {
        case ePrmPointCount:
            m_pointCount = static_cast<int>(value);
            break;
        case ePrmWhichEyes:
            m_whichEyes = static_cast<int>(value);
            break;
        case ePrmArea:
            m_area = static_cast<int>(value);
            break;
        case ePrmPointStep:
            m_pointStep = static_cast<int>(value);
            break;
        default:
            break;
    }
}

// Save and Load take `a` as a C string pointer; codes not listed here answer kEyegazeNotSupported.
int SimCalibration::Control(int iCode, intptr_t a, intptr_t b) {
    switch (iCode) {
        case eCtlCalibrate:
            return Calibrate();
        case eCtlAcceptPoint:
            return AcceptPoint();
        case eCtlCancelCalibration:
            return Cancel();
        case eCtlQueryCalibrationProgress:
            return QueryProgress(a);
        case eCtlQueryCalibrationResult:
            return QueryResult(a, b);
        case eCtlSaveCalibration:
            return Save(reinterpret_cast<const char*>(a));
        case eCtlLoadCalibration:
            return Load(reinterpret_cast<const char*>(a));
        default:
            return kEyegazeNotSupported;
    }
}

int SimCalibration::LastError() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastError;
}

std::string SimCalibration::Describe() const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_result) return "none";
    return m_source + " " + std::to_string(m_result->points.size()) + " points";
}

// A path containing '/' is always used as given. Otherwise the bare name goes to the kind's
// folder, or is taken relative to the working directory for CalibrationKind::Tobii.
std::string SimCalibration::ResolvePath(const std::string& path) const {
    if (path.find('/') != std::string::npos) return path;
    if (m_kind == CalibrationKind::SmiNg) return SmiNgStorePath();
    if (m_kind == CalibrationKind::Smi) return ProgramDataFolder() + "/SMI/iView X/" + path;
    return path;
}

int SimCalibration::Calibrate() {
    // The screen and settings are fetched before taking m_lock, keeping control and screen lookups
    // outside the calibration's lock.
    const ScreenPixels screen = m_screen();
    const int repeatMs = std::max(20, Setting("calibration.repeat_ms", 250));
    const bool fail = Setting("calibration.fail", 0) != 0;
    std::unique_lock<std::mutex> guard(m_lock);
    // A second call while one runs returns at once and leaves the first calibration untouched.
    if (m_bRunning) return kCalibrationBusy;
    m_bRunning = true;
    m_bCancelled = false;
    m_current = 0;
    m_accepted = 0;
    // Negative counts mean no targets, and at most 1000 targets are laid out, although
    // QueryProgress still reports the uncapped count.
    const int count = std::max(0, m_pointCount);
    const std::vector<CalibrationPointRecord> targets =
        CalibrationTargets(std::min(count, 1000), m_area, screen);
    // With point step 1 the tracker accepts each target itself.
    int autoAcceptMs = Setting("calibration.auto_accept_ms", 0);
    // Example: with repeat 250 ms and auto accept 300 ms, a target is announced at 0 and 250 ms;
    // the check after the second wait, at about 500 ms, accepts it.
    if (m_pointStep == 1 && autoAcceptMs <= 0) autoAcceptMs = 300;

    int answer = kEyegazeOk;
    for (const CalibrationPointRecord& target : targets) {
        m_current = target.iIndex;
        const auto shown = Clock::now();
        // AcceptPoint sets m_accepted to the current index, so this loop ends for exactly the
        // target on show.
        while (!m_bCancelled && m_accepted < target.iIndex) {
            // The target is announced, and announced again while it stays. The callback is
            // looked up and called without the calibration's lock: the lookup takes the device's
            // lock, which a request holds while it sets a calibration parameter.
            guard.unlock();
            const TrackerCallback callback = m_callback ? m_callback() : nullptr;
            if (callback != nullptr) {
                CalibrationPointRecord record = target;
                callback(eEvtCalibrationPoint, reinterpret_cast<intptr_t>(&record), 0);
            }
            guard.lock();
            m_changed.wait_for(guard, std::chrono::milliseconds(repeatMs),
                               [&] { return m_bCancelled || m_accepted >= target.iIndex; });
            if (autoAcceptMs > 0 && Clock::now() - shown >= std::chrono::milliseconds(autoAcceptMs))
                m_accepted = target.iIndex;
        }
        if (m_bCancelled) break;
    }
    // A cancel or a requested failure keeps whatever result was in effect before; only success
    // replaces it.
    if (m_bCancelled) {
        answer = kCalibrationCancelled;
    } else if (fail) {
        answer = kCalibrationFailed;
    } else {
        m_result = MakeResult(targets, screen);
        m_source = "calibrated";
    }
    // Clearing the flag and notifying lets the destructor's wait end.
    m_bRunning = false;
    m_current = 0;
    m_changed.notify_all();
    return answer;
}

int SimCalibration::AcceptPoint() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Fails when no calibration runs or no target is on show yet.
    if (!m_bRunning || m_current == 0) return kCalibrationFailed;
    m_accepted = m_current;
    m_changed.notify_all();
    return kEyegazeOk;
}

int SimCalibration::Cancel() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_bRunning) return kCalibrationFailed;
    m_bCancelled = true;
    m_changed.notify_all();
    return kEyegazeOk;
}

int SimCalibration::QueryProgress(intptr_t a) {
    if (a == 0) return kCalibrationFailed;
    std::lock_guard<std::mutex> guard(m_lock);
    // `a` must point at three int32 values: the current target index (0 when none), the requested
    // point count, and 1 while a calibration runs.
    int32_t* progress = reinterpret_cast<int32_t*>(a);
    progress[0] = m_current;
    progress[1] = std::max(0, m_pointCount);
    progress[2] = m_bRunning ? 1 : 0;
    return kEyegazeOk;
}

int SimCalibration::QueryResult(intptr_t a, intptr_t b) {
    const int countExtra = Setting("calibration.result_count_extra", 0);
    const int pictureWidth = Setting("calibration.picture_width", 322);
    const int pictureHeight = Setting("calibration.picture_height", 242);
    const int pictureBytes = Setting("calibration.picture_bytes", -1);
    std::lock_guard<std::mutex> guard(m_lock);
    // Without a result, or without `b`, nothing is written.
    if (!m_result || b == 0) return kCalibrationFailed;
    if (m_kind == CalibrationKind::Tobii) {
        if (a == 0) return kCalibrationFailed;
        // On entry *count holds the caller's capacity; on return it holds the full number of
        // points plus the configured extra. Example: capacity 3 and 5 points copy 3 and report 5.
        int32_t* count = reinterpret_cast<int32_t*>(b);
        const size_t capacity = static_cast<size_t>(std::max(0, *count));
        const size_t written = std::min(capacity, m_result->points.size());
        std::copy_n(m_result->points.begin(), written, reinterpret_cast<TobiiCalibrationPoint*>(a));
        *count = static_cast<int32_t>(m_result->points.size()) + countExtra;
        return kEyegazeOk;
    }
    // For the other kinds, `a` selects the answer: 0 writes the four deviations to `b`, 1 writes a
    // picture description to `b`, and any other value fails.
    if (a == 0) {
        std::copy_n(m_result->deviations, 4, reinterpret_cast<double*>(b));
        return kEyegazeOk;
    }
    if (a != 1) return kCalibrationFailed;
    // The picture is kept in a member so that the pointer handed out in m_image stays valid until
    // the next picture query. For 322×242 it holds 968×242 = 234256 bytes.
    m_picture = CalibrationPicture(*m_result, pictureWidth, pictureHeight);
    // A byte count told to differ from the picture's: the bytes handed over are at least as
    // many as either says.
    const uint32_t told =
        pictureBytes >= 0 ? static_cast<uint32_t>(pictureBytes) : uint32_t(m_picture.size());
    // The buffer only grows: a told count below the real size leaves the picture whole.
    if (told > m_picture.size()) m_picture.resize(told, 0);
    m_image = {pictureHeight, pictureWidth, told, m_picture.data()};
    *reinterpret_cast<SmiCalibrationImage*>(b) = m_image;
    return kEyegazeOk;
}

int SimCalibration::Save(const char* path) {
    if (path == nullptr || *path == '\0') return kCalibrationFailed;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_result) return kCalibrationFailed;
    const std::string text = CalibrationText(*m_result);
    const std::string file = ResolvePath(path);
    // Only a bare name with CalibrationKind::SmiNg goes into the XML store; a path with '/' is
    // written as a plain file.
    if (m_kind == CalibrationKind::SmiNg && std::string(path).find('/') == std::string::npos) {
        // The gaze correction store: one entry per calibration name.
        pugi::xml_document store;
        // A store that is missing, unreadable or lacks the root element is started afresh,
        // dropping its old content.
        if (!store.load_file(file.c_str()) || !store.child("GazeCorrectionDataStorage"))
            store.reset();
        pugi::xml_node root = store.child("GazeCorrectionDataStorage");
        if (!root) root = store.append_child("GazeCorrectionDataStorage");
        // Saving under an existing name replaces that entry's text instead of adding a second
        // entry.
        pugi::xml_node entry = root.find_child_by_attribute("Entry", "name", path);
        if (!entry) {
            entry = root.append_child("Entry");
            entry.append_attribute("name") = path;
        }
        entry.text().set(text.c_str());
        std::error_code error;
        fs::create_directories(fs::path(file).parent_path(), error);
        return store.save_file(file.c_str()) ? kEyegazeOk : kCalibrationFailed;
    }
    return WriteFile(file, text) ? kEyegazeOk : kCalibrationFailed;
}

int SimCalibration::Load(const char* path) {
    if (path == nullptr || *path == '\0') return kCalibrationFailed;
    const std::string file = ResolvePath(path);
    std::optional<std::string> text;
    // The store is looked up the same way Save writes it; a missing store or entry leaves `text`
    // empty, which counts as file not found.
    if (m_kind == CalibrationKind::SmiNg && std::string(path).find('/') == std::string::npos) {
        pugi::xml_document store;
        if (store.load_file(file.c_str())) {
            pugi::xml_node entry = store.child("GazeCorrectionDataStorage")
                                       .find_child_by_attribute("Entry", "name", path);
            if (entry) text = entry.text().get();
        }
    } else {
        text = ReadFile(file);
    }
    // The file is read before the lock is taken; only the checks and the update of the result hold
    // it.
    std::lock_guard<std::mutex> guard(m_lock);
    if (!text) {
        m_lastError = kErrorFileNotFound;
        return kCalibrationFailed;
    }
    std::optional<CalibrationResult> result = ParseCalibrationText(*text);
    if (!result) {
        m_lastError = kErrorBadFile;
        return kCalibrationFailed;
    }
    // Success leaves m_lastError as it was, so an earlier load error still shows.
    m_result = std::move(result);
    m_source = "loaded " + file;
    return kEyegazeOk;
}

CalibrationResult SimCalibration::MakeResult(const std::vector<CalibrationPointRecord>& targets,
                                             ScreenPixels screen) const {
    CalibrationResult result;
    const bool left = LeftEyeUsed(m_kind, m_whichEyes);
    const bool right = RightEyeUsed(m_kind, m_whichEyes);
    for (const CalibrationPointRecord& target : targets) {
        // Pixel targets are turned into 0..1 of the screen; a width or height of 0 is treated as 1
        // to avoid dividing by zero.
        const float x = static_cast<float>(target.iX) / std::max(screen.width, 1);
        const float y = static_cast<float>(target.iY) / std::max(screen.height, 1);
        const int i = target.iIndex;
        TobiiCalibrationPoint p{};
        p.fX = x;
        p.fY = y;
        p.iLeftStatus = left ? kCalibrationEyeValid : 0;
        // Offsets vary with the index to give each eye slightly scattered gaze. Example for i=4:
        // left x is x-0.008, left y is y+0.010, right y is y-0.003.
        p.fLeftX = left ? x - 0.012f + 0.004f * static_cast<float>(i % 3) : 0.0f;
        p.fLeftY = left ? y + 0.010f - 0.006f * static_cast<float>(i % 2) : 0.0f;
        p.iRightStatus = right ? kCalibrationEyeValid : 0;
        p.fRightX = right ? x + 0.009f : 0.0f;
        p.fRightY = right ? y - 0.008f + 0.005f * static_cast<float>(i % 3) : 0.0f;
        result.points.push_back(p);
    }
    // The setting lists up to four comma-separated values. Missing ones keep the defaults, and a
    // value strtod cannot read becomes 0.
    const std::string deviations = m_control.GetString(m_prefix + "calibration.deviations", "");
    std::copy_n(kDefaultDeviations, 4, result.deviations);
    if (!deviations.empty()) {
        std::istringstream words(deviations);
        std::string word;
        for (double& d : result.deviations) {
            if (!std::getline(words, word, ',')) break;
            d = std::strtod(word.c_str(), nullptr);
        }
    }
    return result;
}

}  // namespace sim_eyegaze
