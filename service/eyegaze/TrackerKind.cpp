/*
 * Sorts a device into a kind by the first letter of its name, testing the exact name SMIEyegaze_NG
 * before the general 'S' rule. It also recognises two model texts as IS5.
 */
#include "TrackerKind.h"

eType KindFromName(const char16_t* pszName) {
    if (pszName == nullptr) return eOtherTracker;
    const std::u16string_view name(pszName);
    if (name.starts_with(u'G')) return eGeneric;
    if (name.starts_with(u'T')) return eTobii;
    if (name == u"SMIEyegaze_NG") return eSMING;
    if (name.starts_with(u'S')) return eSMI;
    return eOtherTracker;
}

bool IsIs5Model(std::string_view model) {
    return model == "IS5_Base_KVX" || model == "IS5_Large_KVX";
}
