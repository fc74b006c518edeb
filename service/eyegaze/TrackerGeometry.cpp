/*
 * Reads the tracker geometry from the platform configuration XML with pugixml and packs it into
 * the block that each tracker kind takes. A missing file, element or text, or a value that parses
 * to 0, leaves the GeometryConfiguration default in place. Send reads the file once under its
 * mutex and sends the eTobii block every time. It sends the SMI block only when that block differs
 * from m_lastSmi, and then stores it there.
 */
#include "TrackerGeometry.h"

#include <cctype>
#include <climits>
#include <pugixml.hpp>

#include "TrackerKind.h"
#include "platform/KnownFolders.h"

namespace {

// Stores the element's value when it is not 0.
void Take(const pugi::xml_node& configuration, const char* key, int32_t& field) {
    const pugi::xml_node element = configuration.child(key);
    if (!element) return;
    // The first text or CDATA child.
    for (const pugi::xml_node child : element.children()) {
        // Other node kinds such as comments are skipped, and only the first text or CDATA child is
        // parsed.
        if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata) continue;
        const int32_t value = ConfigurationInteger(child.value());
        if (value != 0) field = value;
        return;
    }
}

}  // namespace

std::string PlatformConfigurationPath() {
    return platform::ExpandEnvironmentStrings("%SYSTEMROOT%/OEM/config/KVXPlatformConfig.xml");
}

int32_t ConfigurationInteger(const char* text) {
    while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = false;
    // At most one sign is read: "-5" gives -5, but "+-5" gives 0, because '-' is not a digit.
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        value = value * 10 + (*text - '0');
        // Out of range: the nearest end, as the C runtime's conversion answers.
        if (value > int64_t{INT32_MAX} + 1) break;
    }
    // The loop stops once the value passes 2147483648, so it cannot overflow int64, and a negated
    // 2147483648 is exactly INT32_MIN.
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

GeometryConfiguration ReadGeometryConfiguration(const std::string& path) {
    GeometryConfiguration g;
    pugi::xml_document document;
    if (!document.load_file(path.c_str())) return g;
    const pugi::xml_node c = document.child("Settings").child("Configuration");
    if (!c) return g;
    Take(c, "EyeGazeGeoOffsetXmm", g.EyeGazeGeoOffsetXmm);
    Take(c, "EyeGazeGeoOffsetYmm", g.EyeGazeGeoOffsetYmm);
    Take(c, "EyeGazeGeoOffsetZmm", g.EyeGazeGeoOffsetZmm);
    Take(c, "EyeGazeGeoAngle", g.EyeGazeGeoAngle);
    Take(c, "EyeGazeGeoScreenHeightmm", g.EyeGazeGeoScreenHeightmm);
    Take(c, "EyeGazeGeoScreenWidthmm", g.EyeGazeGeoScreenWidthmm);
    static const char* const kCorners[3] = {"TopLeft", "TopRight", "BottomLeft"};
    static const char* const kAxes[3] = {"X", "Y", "Z"};
    for (int set = 0; set < 2; ++set) {
        int32_t* corners = set == 0 ? g.Is4Corners : g.Is5Corners;
        for (int corner = 0; corner < 3; ++corner) {
            for (int axis = 0; axis < 3; ++axis) {
                // Example: set 1, corner 2 and axis 0 give the key
                // EyeGazeGeoTDVIS5BottomLeftXmmtenths, which is stored in Is5Corners[6].
                const std::string key = std::string("EyeGazeGeoTDV") + (set == 0 ? "" : "IS5") +
                                        kCorners[corner] + kAxes[axis] + "mmtenths";
                Take(c, key.c_str(), corners[corner * 3 + axis]);
            }
        }
    }
    return g;
}

TobiiGeometry MakeTobiiGeometry(const GeometryConfiguration& configuration, bool bIs5,
                                platform::ScreenSize screen) {
    TobiiGeometry block;
    const int32_t* corners = bIs5 ? configuration.Is5Corners : configuration.Is4Corners;
    // Only the nine corners of the chosen set go into this block; the offsets, the angle and the
    // sizes in millimetres do not.
    for (int i = 0; i < 9; ++i) block.corners[i] = corners[i];
    block.iScreenWidthPx = screen.width;
    block.iScreenHeightPx = screen.height;
    return block;
}

SmiGeometry MakeSmiGeometry(const GeometryConfiguration& c, platform::ScreenSize screen) {
    // The values follow SmiGeometry's field order; the x offset is not part of the block.
    return {c.EyeGazeGeoScreenWidthmm, c.EyeGazeGeoScreenHeightmm, screen.width,     screen.height,
            c.EyeGazeGeoOffsetYmm,     c.EyeGazeGeoOffsetZmm,      c.EyeGazeGeoAngle};
}

void TrackerGeometry::Send(CEyegazeLib& device, int kind, bool bIs5, platform::ScreenSize screen) {
    // Other kinds return before taking the lock, so they never cause the file to be read.
    if (kind != eTobii && !IsSmiKind(kind)) return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_bLoaded) {
        m_configuration = ReadGeometryConfiguration(PlatformConfigurationPath());
        m_bLoaded = true;
    }
    if (kind == eTobii) {
        TobiiGeometry block = MakeTobiiGeometry(m_configuration, bIs5, screen);
        device.Control(eCtlSetParameter, ePrmGeometry, reinterpret_cast<intptr_t>(&block));
        return;
    }
    SmiGeometry block = MakeSmiGeometry(m_configuration, screen);
    // ForgetLastSmiGeometry zeroes only the stored pixel height, so after it this comparison fails
    // unless the screen height is also 0.
    if (block == m_lastSmi) return;
    device.Control(eCtlSetParameter, ePrmGeometry, reinterpret_cast<intptr_t>(&block));
    m_lastSmi = block;
}
