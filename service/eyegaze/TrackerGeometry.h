// Where the tracker sits relative to the screen: the platform configuration file's geometry
// (read once), the geometry block sent at every tracking start, and the last SMI block sent,
// whose angle and z offset turn eye distances into the tracking points' distance.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "CEyegazeLib.h"
#include "platform/Pointer.h"

// The SMI geometry block (7 x int32, in the order sent).
struct SmiGeometry {
    int32_t iScreenWidthMm = 0;
    int32_t iScreenHeightMm = 0;
    int32_t iScreenWidthPx = 0;
    int32_t iScreenHeightPx = 0;
    int32_t iOffsetYMm = 0;
    int32_t iOffsetZMm = 0;
    int32_t iAngleDeg = 0;

    bool operator==(const SmiGeometry&) const = default;
};
static_assert(sizeof(SmiGeometry) == 7 * 4, "the SMI block is 7 x int32");

// The Tobii geometry block (11 x int32): the display area's top-left, top-right and bottom-left
// corners (x, y, z in tenths of a millimetre), then the screen in pixels.
struct TobiiGeometry {
    int32_t corners[9] = {};
    int32_t iScreenWidthPx = 0;
    int32_t iScreenHeightPx = 0;
};
static_assert(sizeof(TobiiGeometry) == 11 * 4, "the Tobii block is 11 x int32");

// The geometry the configuration file gives (defaults where it gives nothing).
struct GeometryConfiguration {
    int32_t EyeGazeGeoOffsetXmm = 0;
    int32_t EyeGazeGeoOffsetYmm = -1;
    int32_t EyeGazeGeoOffsetZmm = 8;
    int32_t EyeGazeGeoAngle = 20;
    int32_t EyeGazeGeoScreenHeightmm = 144;
    int32_t EyeGazeGeoScreenWidthmm = 256;
    // Top left, top right, bottom left; x, y, z each.
    int32_t Is4Corners[9] = {-1547, 1965, 709, 1547, 1965, 709, -1547, 330, 114};
    int32_t Is5Corners[9] = {-1547, 1965, 709, 1547, 1965, 709, -1547, 330, 114};
};

// "%SYSTEMROOT%/OEM/config/KVXPlatformConfig.xml", expanded.
std::string PlatformConfigurationPath();
// Reads the file's Settings/Configuration elements over the defaults; a missing or broken file
// or element, an empty text or the value 0 keep the default.
GeometryConfiguration ReadGeometryConfiguration(const std::string& path);
// A decimal integer as the configuration is read: leading white space skipped, conversion
// stopping at the first non-digit, no digits giving 0.
int32_t ConfigurationInteger(const char* text);

TobiiGeometry MakeTobiiGeometry(const GeometryConfiguration& configuration, bool bIs5,
                                platform::ScreenSize screen);
SmiGeometry MakeSmiGeometry(const GeometryConfiguration& configuration,
                            platform::ScreenSize screen);

class TrackerGeometry {
public:
    // Start sequence step 3: Tobii gets its block at every start; the SMI kinds only when it
    // differs from the last one sent; other kinds nothing. Reads the configuration first when
    // it has not been read.
    void Send(CEyegazeLib& device, int kind, bool bIs5, platform::ScreenSize screen);
    // So that the next SMI push is sent even when it equals the last one.
    void ForgetLastSmiGeometry() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lastSmi.iScreenHeightPx = 0;
    }
    // All 0 until an SMI block was sent.
    SmiGeometry LastSmiGeometry() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lastSmi;
    }

private:
    mutable std::mutex m_lock;
    SmiGeometry m_lastSmi;
    bool m_bLoaded = false;
    GeometryConfiguration m_configuration;
};
