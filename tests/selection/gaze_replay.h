// Replay of a gaze file with known fixations through the selection engine's dwell, scored
// against the fixations (shared by the unit tests and the benchmark). The files are those of
// bench/selection/gaze (make_gaze_files.py describes them).
#pragma once

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "selection/selection_engine.h"

namespace gaze_replay {

using namespace selection;

struct fixation {
    time_ms start, end;
    point target;
    bool select;
};

struct sample {
    time_ms t;
    point p;
    bool valid;
};

struct gaze_file {
    std::string name;
    std::vector<fixation> fixations;
    std::vector<sample> samples;
};

inline gaze_file load(const std::string& path) {
    gaze_file file;
    file.name = path.substr(path.find_last_of('/') + 1);
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# fixation ", 0) == 0) {
            std::istringstream words(line.substr(11));
            fixation f;
            std::string kind;
            words >> f.start >> f.end >> f.target.x >> f.target.y >> kind;
            f.select = kind == "select";
            file.fixations.push_back(f);
        } else if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
            sample s;
            int valid = 0;
            std::sscanf(line.c_str(), "%ld,%lf,%lf,%d", &s.t, &s.p.x, &s.p.y, &valid);
            s.valid = valid != 0;
            file.samples.push_back(s);
        }
    }
    return file;
}

struct score {
    int expected = 0;
    int made = 0;
    int false_selections = 0;
    int missed = 0;
    double mean_time_ms = 0;
};

// A selection counts for a 'select' fixation when it falls between the fixation's start and
// 200 ms after its end, within 80 px of its target, and is the first one there; every other
// selection is false.
inline score replay(const gaze_file& file, dwell_kind kind) {
    selection_tuning tuning;
    tuning.kind = kind;
    selection_engine engine(selection_mode::dwell, scale_tuning(tuning, 96), {1920, 1080});
    engine.set_settings({1, 1, 1000, -1, -1, -1, -1, 0});
    std::vector<std::pair<time_ms, point>> selections;
    std::size_t next = 0;
    const time_ms end = file.samples.empty() ? 0 : file.samples.back().t + 1000;
    const auto pointer = [] { return point{}; };
    for (time_ms t = 0; t <= end; ++t) {
        std::optional<selection_event> event;
        while (next < file.samples.size() && file.samples[next].t <= t) {
            const sample& s = file.samples[next++];
            if (!s.valid) continue;  // the service sends no position without gaze
            if (auto e = engine.on_position(position_type_gaze, s.p, t)) event = e;
        }
        if (!event) event = engine.on_tick(pointer, t);
        if (event) selections.push_back({t, event->at});
    }
    score result;
    std::vector<bool> hit(file.fixations.size(), false);
    double total_time = 0;
    for (const auto& [t, p] : selections) {
        ++result.made;
        bool counted = false;
        for (std::size_t i = 0; i < file.fixations.size(); ++i) {
            const fixation& f = file.fixations[i];
            if (f.select && !hit[i] && t >= f.start && t <= f.end + 200 &&
                distance(p, f.target) <= 80) {
                hit[i] = true;
                counted = true;
                total_time += static_cast<double>(t - f.start);
                break;
            }
        }
        if (!counted) ++result.false_selections;
    }
    int hits = 0;
    for (std::size_t i = 0; i < file.fixations.size(); ++i) {
        if (!file.fixations[i].select) continue;
        ++result.expected;
        if (hit[i]) {
            ++hits;
        } else {
            ++result.missed;
        }
    }
    result.mean_time_ms = hits ? total_time / hits : 0;
    return result;
}

}  // namespace gaze_replay
