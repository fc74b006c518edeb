/*
 * Turns configured text into gaze over time and answers, for a given stream time, where the
 * simulated person looks. GazeScript::Parse reads the step language into timed segments, which
 * GazeScript::At interpolates. GazeReplay::Load reads a sample file, which GazeReplay::At holds
 * sample by sample; both loop over their length. GazeScene::At takes one of the two as its base
 * and applies the live commands posted to the shared SceneCommands since its last call. It then
 * lays their overrides on top, remembers the clean result and adds Gaussian noise.
 */
#include "GazeScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sim_eyegaze {

namespace {

// Splits on any run of whitespace, so extra blanks or tabs between words are harmless and a blank
// step yields no words.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

// A number, or a percentage of `whole` with a '%' suffix.
std::optional<double> Number(const std::string& word, double whole = 0.0) {
    if (word.empty()) return std::nullopt;
    // Percentages resolve against `whole`: "25%" of 1080 is 270.
    const bool percent = word.back() == '%';
    const std::string digits = percent ? word.substr(0, word.size() - 1) : word;
    char* end = nullptr;
    const double value = std::strtod(digits.c_str(), &end);
    // The whole text must be a finite number, so "12px", "%", "nan" and "inf" give nothing;
    // durations read with the default whole of 0 turn any percentage into 0.
    if (digits.empty() || end == nullptr || *end != '\0' || !std::isfinite(value))
        return std::nullopt;
    return percent ? value * whole / 100.0 : value;
}

// Maps an eye word to (left found, right found); any other word, including another letter case,
// gives nothing.
std::optional<std::pair<bool, bool>> Eyes(const std::string& word) {
    if (word == "both") return std::make_pair(true, true);
    if (word == "left") return std::make_pair(true, false);
    if (word == "right") return std::make_pair(false, true);
    if (word == "none") return std::make_pair(false, false);
    return std::nullopt;
}

// Empty pieces are kept, so "a;;b;" gives "a", "", "b" and ""; Parse skips the empty ones.
std::vector<std::string> Steps(const std::string& text) {
    std::vector<std::string> steps;
    std::string current;
    for (char c : text) {
        if (c == ';' || c == '\n') {
            steps.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    steps.push_back(current);
    return steps;
}

// A fraction of 0 gives `from` and 1 gives `to`; callers clamp it to [0, 1].
double Lerp(double from, double to, double fraction) {
    return from + (to - from) * fraction;
}

}  // namespace

ScreenPixels ParseScreen(const std::string& text) {
    ScreenPixels screen;
    int width = 0, height = 0;
    char end = 0;
    // sscanf answers 2 only when both numbers were read and no character followed them: "1280x720"
    // gives 1280 x 720, while "1280x720 " reads a third character, answers 3 and keeps the
    // default; zero or negative sizes keep it too.
    if (std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &end) == 2 && width > 0 && height > 0)
        screen = {width, height};
    return screen;
}

std::optional<GazeScript> GazeScript::Parse(const std::string& text, ScreenPixels screen,
                                            std::string* error) {
    GazeScript script;
    GazeScript::Segment now;  // the state the next segment starts from
    // The gaze starts at the screen's centre, (960, 540) on 1920 x 1080, at the default distance
    // of 600 mm.
    now.x0 = now.x1 = screen.width / 2.0;
    now.y0 = now.y1 = screen.height / 2.0;
    double t = 0.0;
    auto fail = [&](const std::string& step) -> std::optional<GazeScript> {
        if (error != nullptr) *error = "cannot read script step: " + step;
        return std::nullopt;
    };
    // Appends a segment from where the previous one ended to (x1, y1, d1), starting at the running
    // time t; noise and eyes are copied from `now`, so noise and eyes steps only affect segments
    // added after them.
    auto add = [&](double duration, double x1, double y1, double d1, bool closed) {
        GazeScript::Segment segment = now;
        segment.t0 = t;
        segment.t1 = t + duration;
        segment.x0 = now.x1;
        segment.y0 = now.y1;
        segment.x1 = x1;
        segment.y1 = y1;
        segment.d0 = now.d1;
        segment.d1 = d1;
        segment.bClosed = closed;
        script.m_segments.push_back(segment);
        t = segment.t1;
        now.x1 = x1;
        now.y1 = y1;
        now.d1 = d1;
    };
    for (const std::string& step : Steps(text)) {
        const std::vector<std::string> w = Words(step);
        // A step whose first word starts with '#' is a comment.
        if (w.empty() || w[0].starts_with('#')) continue;
        const std::string& verb = w[0];
        auto arg = [&](size_t i, double whole = 0.0) {
            return i < w.size() ? Number(w[i], whole) : std::nullopt;
        };
        // Example on 1920 x 1080 from the start: "fixate 50% 50% 1500" adds 0–1500 ms held at
        // (960, 540); "saccade 20% 25% 45" then adds 1500–1545 ms moving from (960, 540) to (384,
        // 270).
        if ((verb == "fixate" || verb == "saccade") && w.size() == 4) {
            auto x = arg(1, screen.width), y = arg(2, screen.height), ms = arg(3);
            if (!x || !y || !ms || *ms < 0) return fail(step);
            if (verb == "fixate") {  // the gaze is there at once, then stays
                now.x1 = *x;
                now.y1 = *y;
            }
            add(*ms, *x, *y, now.d1, false);
        } else if ((verb == "blink" || verb == "close") && w.size() == 2) {
            auto ms = arg(1);
            if (!ms || *ms < 0) return fail(step);
            // A closure keeps the current point and distance; only bClosed marks it.
            add(*ms, now.x1, now.y1, now.d1, true);
        } else if (verb == "distance" && (w.size() == 2 || w.size() == 3)) {
            auto mm = arg(1);
            auto ms = w.size() == 3 ? arg(2) : std::optional<double>(0.0);
            if (!mm || !ms || *mm < 0 || *ms < 0) return fail(step);
            // A ramp adds a segment; without one the new distance only becomes the starting
            // distance of the next segment, since add copies now.d1 into d0.
            if (*ms > 0)
                add(*ms, now.x1, now.y1, *mm, false);
            else
                now.d1 = *mm;
        } else if (verb == "noise" && w.size() == 2) {
            auto px = arg(1);
            if (!px || *px < 0) return fail(step);
            now.noisePx = *px;
        } else if (verb == "eyes" && w.size() == 2) {
            auto eyes = Eyes(w[1]);
            if (!eyes) return fail(step);
            now.bLeft = eyes->first;
            now.bRight = eyes->second;
        } else {
            return fail(step);
        }
    }
    // A script with no timed steps (empty, only comments or only settings) still gets one 1000 ms
    // segment holding the current point, so At always has a segment to read.
    if (script.m_segments.empty()) add(1000.0, now.x1, now.y1, now.d1, false);
    // If every segment lasts zero milliseconds the length is 1 ms, which keeps fmod in At away
    // from a zero divisor.
    script.m_lengthMs = t > 0.0 ? t : 1.0;
    return script;
}

GazeState GazeScript::At(double tMs, double* noisePx) const {
    // Negative times count as 0 and the script loops: with a length of 12105 ms, a time of 13605
    // ms reads as 1500 ms.
    const double t = std::fmod(std::max(tMs, 0.0), m_lengthMs);
    // Segments are ordered by t1, so this finds the first segment ending after t; past the last
    // one (possible with zero-length segments) the last segment is used.
    auto it = std::upper_bound(m_segments.begin(), m_segments.end(), t,
                               [](double value, const Segment& s) { return value < s.t1; });
    const Segment& s = it == m_segments.end() ? m_segments.back() : *it;
    const double span = s.t1 - s.t0;
    // Zero-length segments give their end state. Example: t = 1522.5 in the 1500–1545 saccade
    // above gives f = 0.5 and (672, 405).
    const double f = span > 0.0 ? std::clamp((t - s.t0) / span, 0.0, 1.0) : 1.0;
    GazeState state;
    state.x = Lerp(s.x0, s.x1, f);
    state.y = Lerp(s.y0, s.y1, f);
    state.distanceMm = Lerp(s.d0, s.d1, f);
    // A closed segment hides both eyes, which makes the state invalid.
    state.bLeftFound = s.bLeft && !s.bClosed;
    state.bRightFound = s.bRight && !s.bClosed;
    state.bValid = state.bLeftFound || state.bRightFound;
    if (noisePx != nullptr) *noisePx = s.noisePx;
    return state;
}

std::optional<GazeReplay> GazeReplay::Load(const std::string& path, std::string* error) {
    std::ifstream file(path);
    auto fail = [&](const std::string& why) -> std::optional<GazeReplay> {
        if (error != nullptr) *error = why;
        return std::nullopt;
    };
    if (!file) return fail("cannot open " + path);
    GazeReplay replay;
    int lineNumber = 0;
    for (std::string line; std::getline(file, line);) {
        ++lineNumber;
        // Tolerates CRLF files, and skips blank lines, '#' comments and the header line starting
        // with "time_ms".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.starts_with('#') || line.starts_with("time_ms")) continue;
        // Commas become blanks, so comma- and blank-separated lines both read; numbers are taken
        // up to the first word that is not one, and the line must have exactly seven words, all
        // numbers.
        std::replace(line.begin(), line.end(), ',', ' ');
        const std::vector<std::string> w = Words(line);
        std::vector<double> v;
        for (const std::string& word : w) {
            auto number = Number(word);
            if (!number) break;
            v.push_back(*number);
        }
        if (w.size() != 7 || v.size() != 7)
            return fail(path + ":" + std::to_string(lineNumber) + ": expected 7 numbers");
        // Equal times are allowed; At then reads the later of the equal rows.
        if (!replay.m_rows.empty() && v[0] < replay.m_rows.back().t)
            return fail(path + ":" + std::to_string(lineNumber) + ": time goes back");
        GazeState state;
        state.x = v[1];
        state.y = v[2];
        // Any nonzero valid or pupil column counts as true.
        state.bValid = v[3] != 0.0;
        state.bLeftFound = v[4] != 0.0;
        state.bRightFound = v[5] != 0.0;
        state.distanceMm = v[6];
        replay.m_rows.push_back({v[0], state});
    }
    if (replay.m_rows.empty()) return fail(path + ": no samples");
    const size_t n = replay.m_rows.size();
    const double first = replay.m_rows.front().t, last = replay.m_rows.back().t;
    // One average step is added after the last sample, so it is held as long as the others: rows
    // at 0, 10 and 20 ms give a length of 30 ms, and a single row lasts 1000 ms past its time.
    const double step = n > 1 ? (last - first) / static_cast<double>(n - 1) : 1000.0;
    replay.m_lengthMs = std::max(last + step, 1.0);
    return replay;
}

GazeState GazeReplay::At(double tMs) const {
    const double t = std::fmod(std::max(tMs, 0.0), m_lengthMs);
    auto it = std::upper_bound(m_rows.begin(), m_rows.end(), t,
                               [](double value, const Row& row) { return value < row.t; });
    // Holds the last row at or before t without interpolating; times before the first row read the
    // first row.
    return it == m_rows.begin() ? m_rows.front().state : std::prev(it)->state;
}

// Coordinates take screen percentages as in the script, and a saccade defaults to 40 ms; wrong
// word counts, unknown verbs and negative numbers give nothing.
std::optional<SceneCommand> ParseCommand(const std::string& text, ScreenPixels screen) {
    const std::vector<std::string> w = Words(text);
    if (w.empty()) return std::nullopt;
    SceneCommand command;
    auto arg = [&](size_t i, double whole = 0.0) {
        return i < w.size() ? Number(w[i], whole) : std::nullopt;
    };
    if (w[0] == "gaze" && w.size() == 3) {
        auto x = arg(1, screen.width), y = arg(2, screen.height);
        if (!x || !y) return std::nullopt;
        command = {SceneCommand::Gaze, *x, *y};
    } else if (w[0] == "saccade" && (w.size() == 3 || w.size() == 4)) {
        auto x = arg(1, screen.width), y = arg(2, screen.height);
        auto ms = w.size() == 4 ? arg(3) : std::optional<double>(40.0);
        if (!x || !y || !ms || *ms < 0) return std::nullopt;
        command = {SceneCommand::Saccade, *x, *y, *ms};
    } else if ((w[0] == "blink" || w[0] == "close") && w.size() == 2) {
        auto ms = arg(1);
        if (!ms || *ms < 0) return std::nullopt;
        // Aggregate order puts the duration in `a`, where Apply reads it; distance likewise.
        command = {SceneCommand::Closed, *ms};
    } else if (w[0] == "distance" && w.size() == 2) {
        auto mm = arg(1);
        if (!mm || *mm < 0) return std::nullopt;
        command = {SceneCommand::Distance, *mm};
    } else if (w[0] == "eyes" && w.size() == 2) {
        auto eyes = Eyes(w[1]);
        if (!eyes) return std::nullopt;
        command.kind = SceneCommand::Eyes;
        command.bLeft = eyes->first;
        command.bRight = eyes->second;
    } else if (w[0] == "resume" && w.size() == 1) {
        command.kind = SceneCommand::Resume;
    } else {
        return std::nullopt;
    }
    return command;
}

// Only this method adds commands, and only at the end, so each reader's index into the list stays
// meaningful.
void SceneCommands::Post(const SceneCommand& command) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_commands.push_back(command);
}

std::vector<SceneCommand> SceneCommands::Since(size_t& seen) const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<SceneCommand> fresh;
    // `seen` is the reader's own cursor: with 5 commands posted and seen = 3, the last 2 are
    // returned and seen becomes 5; a cursor at or past the end returns nothing.
    if (seen < m_commands.size()) fresh.assign(m_commands.begin() + seen, m_commands.end());
    seen = m_commands.size();
    return fresh;
}

// `commands` is held by reference and must outlive the scene.
GazeScene::GazeScene(GazeScript script, std::optional<GazeReplay> replay, double overrideNoisePx,
                     uint32_t seed, const SceneCommands& commands)
    : m_script(std::move(script)),
      m_replay(std::move(replay)),
      m_overrideNoisePx(overrideNoisePx),
      m_random(seed),
      m_commands(commands) {
    // Commands posted before this stream began are not replayed on it.
    m_commands.Since(m_seenCommands);
}

double GazeScene::Noise(double px) {
    // Zero or negative noise returns 0 without drawing, so the random sequence only advances while
    // noise is in use.
    if (px <= 0.0) return 0.0;
    return std::normal_distribution<double>(0.0, px)(m_random);
}

void GazeScene::Apply(const SceneCommand& command, double tMs) {
    switch (command.kind) {
        case SceneCommand::Gaze:
            // A gaze command is a zero-length move, which At treats as already arrived.
            m_bGazeOverride = true;
            m_fromX = m_toX = command.a;
            m_fromY = m_toY = command.b;
            m_moveT0 = m_moveT1 = tMs;
            break;
        case SceneCommand::Saccade:
            m_bGazeOverride = true;
            // A saccade starts from the last state At returned before noise, so it continues from
            // wherever the gaze was, scripted or overridden.
            m_fromX = m_last.x;
            m_fromY = m_last.y;
            m_toX = command.a;
            m_toY = command.b;
            m_moveT0 = tMs;
            m_moveT1 = tMs + command.c;
            break;
        case SceneCommand::Closed:
            // At compares each stream time against this end.
            m_closedUntil = tMs + command.a;
            break;
        case SceneCommand::Distance:
            m_distance = command.a;
            break;
        case SceneCommand::Eyes:
            m_eyes = std::make_pair(command.bLeft, command.bRight);
            break;
        case SceneCommand::Resume:
            // Resume drops every override and returns to the script or replay.
            m_bGazeOverride = false;
            m_closedUntil = -1.0;
            m_distance.reset();
            m_eyes.reset();
            break;
    }
}

GazeState GazeScene::At(double tMs) {
    // Commands posted since the last call take effect at this call's time.
    for (const SceneCommand& command : m_commands.Since(m_seenCommands)) Apply(command, tMs);

    GazeState state;
    double noisePx = 0.0;
    // A loaded replay takes precedence over the script; replay states bring no noise of their own.
    if (m_replay) {
        state = m_replay->At(tMs);
    } else {
        state = m_script.At(tMs, &noisePx);
    }
    if (m_bGazeOverride) {
        const double span = m_moveT1 - m_moveT0;
        const double f = span > 0.0 ? std::clamp((tMs - m_moveT0) / span, 0.0, 1.0) : 1.0;
        state.x = Lerp(m_fromX, m_toX, f);
        state.y = Lerp(m_fromY, m_toY, f);
        // Live gaze uses the configured override noise instead of the script's.
        noisePx = m_overrideNoisePx;
    }
    if (m_eyes) {
        // The eyes override replaces the base's found flags, which also hides a scripted blink
        // while it holds; a live closure below still wins.
        state.bLeftFound = m_eyes->first;
        state.bRightFound = m_eyes->second;
        state.bValid = state.bLeftFound || state.bRightFound;
    }
    if (m_distance) state.distanceMm = *m_distance;
    if (tMs < m_closedUntil) {
        state.bLeftFound = state.bRightFound = state.bValid = false;
    }
    // Noise only moves a point the tracker sees; the last clean point is where a saccade
    // starts from.
    m_last = state;
    // Invalid states get no noise; x and y draw independently.
    if (state.bValid) {
        state.x += Noise(noisePx);
        state.y += Noise(noisePx);
    }
    return state;
}

}  // namespace sim_eyegaze
