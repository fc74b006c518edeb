#!/usr/bin/env python3
"""Writes the selection benchmark's gaze files: one scripted session of fixations seen by a
tracker at three noise levels (the same fixations, the same seed for everything but the noise).

Each file is a replay file of the simulated eye tracker (docs/simulated-devices.md) with the
known fixations as comment lines:
    # fixation START_MS END_MS X Y select|pass
'select' fixations last at least 1400 ms (longer than the 1000 ms dwell time with room to
spare) and must give exactly one selection on their target; 'pass' fixations last at most 700 ms
and must give none. Inside fixations the eyes make small corrections (50-70 px for 60-120 ms),
drift slowly and now and then blink (no gaze for 100-150 ms).

Usage: make_gaze_files.py OUTPUT_FOLDER
"""
import math
import os
import random
import sys

RATE_HZ = 60
SCREEN = (1920, 1080)
LEVELS = [("gaze-noise-4px.csv", 4.0), ("gaze-noise-12px.csv", 12.0),
          ("gaze-noise-20px.csv", 20.0)]
FIXATIONS = 60


def session(seed):
    rng = random.Random(seed)
    events = []  # (start, end, x, y, select, corrections, blinks, drift)
    t = 500.0
    previous = (SCREEN[0] / 2, SCREEN[1] / 2)
    for _ in range(FIXATIONS):
        while True:
            x = rng.uniform(80, SCREEN[0] - 80)
            y = rng.uniform(80, SCREEN[1] - 80)
            if math.hypot(x - previous[0], y - previous[1]) > 300:
                break
        select = rng.random() < 0.6
        length = rng.uniform(1400, 2400) if select else rng.uniform(250, 700)
        start = t + rng.uniform(30, 60)  # the saccade
        end = start + length
        corrections = []
        if rng.random() < 0.6:
            at = rng.uniform(start + 200, end - 200)
            angle = rng.uniform(0, 2 * math.pi)
            size = rng.uniform(50, 70)
            corrections.append((at, at + rng.uniform(60, 120), size * math.cos(angle),
                                size * math.sin(angle)))
        blinks = []
        if rng.random() < 0.25:
            at = rng.uniform(start + 150, end - 200)
            blinks.append((at, at + rng.uniform(100, 150)))
        drift = (rng.uniform(-8, 8), rng.uniform(-8, 8))  # pixels per second
        events.append((start, end, x, y, select, corrections, blinks, drift))
        previous = (x, y)
        t = end
    return events, t + 500


def write(path, noise, events, length):
    rng = random.Random(1000 + int(noise))
    lines = [
        "# Selection benchmark: %d fixations at %d Hz on a %dx%d screen, gaze noise %.0f px "
        "(standard deviation per axis)." % (len(events), RATE_HZ, SCREEN[0], SCREEN[1], noise),
        "# Written by bench/selection/make_gaze_files.py; do not edit.",
    ]
    for (start, end, x, y, select, _, _, _) in events:
        lines.append("# fixation %d %d %d %d %s" % (start, end, x, y,
                                                  "select" if select else "pass"))
    lines.append("time_ms,gaze_x,gaze_y,valid,left_pupil,right_pupil,distance_mm")
    step = 1000.0 / RATE_HZ
    n = 0
    index = 0
    while n * step <= length:
        t = n * step
        n += 1
        while index + 1 < len(events) and t >= events[index + 1][0]:
            index += 1
        start, end, x, y, _, corrections, blinks, drift = events[index]
        valid = 1
        if t < start:
            # The saccade into this fixation, from the previous one's target (or the centre).
            before = events[index - 1] if index > 0 else None
            fx, fy = (before[2], before[3]) if before else (SCREEN[0] / 2, SCREEN[1] / 2)
            s0 = before[1] if before else 0.0
            share = min(1.0, max(0.0, (t - s0) / max(1.0, start - s0)))
            gx, gy = fx + (x - fx) * share, fy + (y - fy) * share
        elif t <= end:
            gx = x + drift[0] * (t - start) / 1000.0
            gy = y + drift[1] * (t - start) / 1000.0
            for (c0, c1, dx, dy) in corrections:
                if c0 <= t < c1:
                    gx += dx
                    gy += dy
            for (b0, b1) in blinks:
                if b0 <= t < b1:
                    valid = 0
            gx += rng.gauss(0, noise)
            gy += rng.gauss(0, noise)
        else:
            # After the last fixation: looking off the screen.
            gx, gy = -300.0, -300.0
        if valid:
            lines.append("%d,%d,%d,1,3.40,3.40,610" % (round(t), round(gx), round(gy)))
        else:
            lines.append("%d,0,0,0,0,0,610" % round(t))
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    events, length = session(14)
    for name, noise in LEVELS:
        write(os.path.join(folder, name), noise, events, length)


if __name__ == "__main__":
    main()
