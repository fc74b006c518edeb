// The kinds of tracker the library may serve, told apart by the device's name.
#pragma once

#include <string_view>

enum eType : int {
    eGeneric = 0,       // name begins with "G"
    eTobii = 1,         // name begins with "T"
    eSMI = 2,           // name begins with "S" and is not "SMIEyegaze_NG"
    eSMING = 3,         // name is exactly "SMIEyegaze_NG"
    eOtherTracker = 4,  // anything else (also no name)
};

eType KindFromName(const char16_t* pszName);

// eSMI and eSMING.
inline bool IsSmiKind(int kind) {
    return kind == eSMI || kind == eSMING;
}

// Tobii, SMI and SMI NG: the kinds that are connected, streamed and calibrated.
inline bool IsConnectedKind(int kind) {
    return kind == eTobii || IsSmiKind(kind);
}

// A Tobii model text that names an IS5 tracker ("IS5_Base_KVX" or "IS5_Large_KVX").
bool IsIs5Model(std::string_view model);
