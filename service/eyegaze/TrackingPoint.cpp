/*
 * Turns one gaze sample into an EyeGazeTrackingData message. Each eye is placed in a box whose
 * size grows with distance. The distance is turned into centimetres, and for kinds other than
 * eTobii it is first rotated by the SMI geometry's angle. The box size is kept between calls, so a
 * sample with distance 0 reuses the previous box.
 */
#include "TrackingPoint.h"

#include <algorithm>
#include <cmath>

#include "TrackerKind.h"

namespace {

constexpr double kNearDistanceMm = 450.0;
constexpr double kDistanceSpanMm = 250.0;
constexpr double kBoxWidthGrowth = 140.0;
constexpr double kBoxHeightGrowth = 110.0;
constexpr double kPi = 3.1415;

// 0 at 450 mm and closer, 1 at 700 mm and farther.
double Farness(double millimetres) {
    return std::min(1.0, std::max(0.0, millimetres - kNearDistanceMm) / kDistanceSpanMm);
}

struct EyeInBox {
    bool bValid = false;
    double x = 0.0, y = 0.0, diam = 0.0;
};

EyeInBox PlaceEye(double pupil, double x, double y, double z, int kind, double width,
                  double height) {
    // A pupil of 0 leaves the eye invalid, with all its values 0.
    if (pupil == 0.0) return {};
    // eTobii positions are already normalised, so x and z are only mirrored.
    if (kind == eTobii) return {true, 1.0 - x, y, 1.0 - z};
    // Example with the near box of 240 by 180: x -60 gives 0.25, y 45 gives 1 - 135/180 = 0.25,
    // and z 575 gives 1 - 0.5 = 0.5.
    return {true, std::min(1.0, std::max(0.0, x + width / 2) / width),
            1.0 - std::min(1.0, std::max(0.0, y + height / 2) / height), 1.0 - Farness(z)};
}

}  // namespace

zds::orrel::EyeGazeTrackingData TrackingPointCalculator::Compute(const GazeSample& sample, int kind,
                                                                 const SmiGeometry& geometry) {
    const double distance = sample.iDistance;
    if (sample.iDistance != 0) {
        const double t = Farness(distance);
        m_dBoxWidth = kNearBoxWidth + kBoxWidthGrowth * t;
        // Example: a distance of 575 mm gives t 0.5 and a box of 310 by 235.
        m_dBoxHeight = kNearBoxHeight + kBoxHeightGrowth * t;
    }
    const EyeInBox left = PlaceEye(sample.dLeftPupil, sample.dLeftPosX, sample.dLeftPosY,
                                   sample.dLeftPosZ, kind, m_dBoxWidth, m_dBoxHeight);
    const EyeInBox right = PlaceEye(sample.dRightPupil, sample.dRightPosX, sample.dRightPosY,
                                    sample.dRightPosZ, kind, m_dBoxWidth, m_dBoxHeight);

    zds::orrel::EyeGazeTrackingData point;
    point.set_left_valid(left.bValid);
    point.set_left_x(left.x);
    point.set_left_y(left.y);
    point.set_left_diam(left.diam);
    point.set_right_valid(right.bValid);
    point.set_right_x(right.x);
    point.set_right_y(right.y);
    point.set_right_diam(right.diam);
    point.set_dist_valid(left.bValid || right.bValid);
    if (kind == eTobii) {
        point.set_dist_value(distance / 10);
    } else {
        // Example: angle 20, distance 600, both eyes at y 0 and z offset 8 give (0.9397 * 600 + 8)
        // / 10, about 57.2 cm.
        const double angle = geometry.iAngleDeg * kPi / 180;
        const double eyeY = (sample.dLeftPosY + sample.dRightPosY) / 2;
        point.set_dist_value(
            (std::cos(angle) * distance - std::sin(angle) * eyeY + geometry.iOffsetZMm) / 10);
    }
    point.set_timestamp(sample.llTimestamp);
    return point;
}
