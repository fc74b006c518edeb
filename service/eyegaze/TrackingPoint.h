// The tracking point of one gaze sample: where each eye is in the tracker's box (0..1), how
// open it is, and the eye distance in centimetres.
#pragma once

#include "EyegazeRecords.h"
#include "TrackerGeometry.h"
#include "orrelin.pb.h"

class TrackingPointCalculator {
public:
    // The box for the nearest distance (450 mm and closer).
    static constexpr double kNearBoxWidth = 240.0;
    static constexpr double kNearBoxHeight = 180.0;

    // `kind` tells how the eye positions are given (Tobii: normalised already; SMI kinds and
    // others: millimetres); the last SMI geometry sent gives the angle and z offset of the
    // distance.
    zds::orrel::EyeGazeTrackingData Compute(const GazeSample& sample, int kind,
                                            const SmiGeometry& geometry);

    // The box size of the last sample with a known distance.
    double BoxWidth() const { return m_dBoxWidth; }
    double BoxHeight() const { return m_dBoxHeight; }

private:
    // Kept from the last sample with a known distance. Until the first one, the nearest box
    // (a distance of 0 means unknown).
    double m_dBoxWidth = kNearBoxWidth;
    double m_dBoxHeight = kNearBoxHeight;
};
