/*
 * Exercises PlatformLibGeneric and EyegazeGeneric, the fallback objects that answer without a real
 * device. PlatformLibGeneric is built from a DeviceFactsSource and an optional standby query. Most
 * of its methods return fixed values, but the device identity and the connected-standby answer are
 * computed on demand, retried while nothing is found and kept once found. Both objects are owned
 * through Owned, which hands them back with Release instead of delete.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "EyegazeGeneric.h"
#include "PlatformLibGeneric.h"

namespace {

using devices::EyegazeGeneric;
using devices::PlatformLibGeneric;

// Facts that yield nothing until a wired adapter appears; counts how often it is asked.
class ScriptedFacts final : public DeviceFactsSource {
public:
    // Counts every call so a test can tell whether the identity was sought again; one wired
    // adapter is reported only while adapterPresent is set.
    std::vector<NetworkAdapterFact> WiredAdapters() override {
        ++wiredQueries;
        if (!adapterPresent) return {};
        return {{"Intel Ethernet", "00:11:22:33:44:55", false}};
    }
    std::vector<NetworkAdapterFact> WirelessAdapters() override { return {}; }
    std::vector<std::string> DiskSerialNumbers() override { return {}; }
    std::string BiosName() override { return {}; }
    std::string OsSerialNumber() override { return {}; }
    std::string ProcessorName() override { return {}; }
    std::string FirstMemoryModuleCapacity() override { return {}; }
    std::string FirstDiskModel() override { return {}; }

    bool adapterPresent = false;
    int wiredQueries = 0;
};

// unique_ptr deleter that frees a KVXObject through its own Release.
struct Released {
    void operator()(KVXObject* object) const { object->Release(); }
};

template <class T>
using Owned = std::unique_ptr<T, Released>;

TEST(PlatformLibGeneric, FixedAnswers) {
    Owned<PlatformLibGeneric> generic(PlatformLibGeneric::Create(
        std::make_unique<ScriptedFacts>(), [] { return std::optional<bool>(); }));
    EXPECT_EQ(std::u16string(generic->GetName()), u"PlatformLibGeneric");
    EXPECT_EQ(std::u16string(generic->GetVersion()), u"");
    EXPECT_FALSE(generic->IsOsLocked());
    EXPECT_FALSE(generic->ShutdownDevice(1, true));
    EXPECT_TRUE(generic->CheckHardwareConnection());
    EXPECT_EQ(generic->GetPowerKeySettings(), 0);
    // The setter has no visible effect: the getter keeps returning 0 after setting 4.
    generic->SetPowerKeySettings(4);
    EXPECT_EQ(generic->GetPowerKeySettings(), 0);
    PowerRequestHandle handle = nullptr;
    EXPECT_FALSE(generic->PreventSleep(&handle, u"reason"));
    EXPECT_FALSE(generic->AllowSleep(&handle));
    generic->Restore();
    EXPECT_EQ(generic->GetBluetoothModuleType(), 0);
    EXPECT_FALSE(generic->IsAppInstalled(1));
    EXPECT_FALSE(generic->SetAppAsDefault(1));
    EXPECT_FALSE(generic->FetchKeyFile(u"/tmp/x"));
    EXPECT_FALSE(generic->StoreKeyFile(u"/tmp/x"));
    EXPECT_FALSE(generic->IsDedicatedModeOldVersion());
    int32_t a = 7, b = 8, c = 9;
    EXPECT_FALSE(generic->GetHidBluetoothInfo(&a, &b, &c));
    EXPECT_FALSE(generic->HasAdaptiveBrightness());
    EXPECT_FALSE(generic->SetOsLock(true, 15000));
    EXPECT_TRUE(generic->InitializeCom());
}

TEST(PlatformLibGeneric, CommPortEmptiesEveryBufferGivenWithCapacity) {
    Owned<PlatformLibGeneric> generic(
        PlatformLibGeneric::Create(std::make_unique<ScriptedFacts>()));
    std::array<char16_t, 4> first{u'A', u'B', u'C', u'D'};
    std::array<char16_t, 4> second{u'A', u'B', u'C', u'D'};
    // Each buffer given a nonzero capacity gets an empty string, a zero at index 0.
    generic->GetBtModuleCommPort(first.data(), 4, second.data(), 4);
    EXPECT_EQ(first[0], u'\0');
    EXPECT_EQ(second[0], u'\0');
    std::array<char16_t, 2> untouched{u'A', u'B'};
    // With capacity 0 the first buffer is left as is, and a null second buffer with capacity 0 is
    // accepted.
    generic->GetBtModuleCommPort(untouched.data(), 0, nullptr, 0);
    EXPECT_EQ(untouched[0], u'A');
}

TEST(PlatformLibGeneric, IdentityIsSoughtUntilFoundThenKept) {
    auto facts = std::make_unique<ScriptedFacts>();
    ScriptedFacts& script = *facts;
    Owned<PlatformLibGeneric> generic(PlatformLibGeneric::Create(std::move(facts)));

    const uint8_t* identity = generic->GetDeviceIdentity();
    // While no wired adapter exists, the identity reads as six zero bytes.
    EXPECT_EQ(std::memcmp(identity, "\0\0\0\0\0\0", 6), 0);
    const int queriesWhileNone = script.wiredQueries;
    generic->GetDeviceIdentity();
    EXPECT_GT(script.wiredQueries, queriesWhileNone);  // asked again

    script.adapterPresent = true;
    identity = generic->GetDeviceIdentity();
    // The address 00:11:22:33:44:55 is stored with its bytes reversed, so 0x55 comes first.
    const uint8_t reversed[6] = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
    EXPECT_EQ(std::memcmp(identity, reversed, 6), 0);
    const int queriesWhenFound = script.wiredQueries;
    // Removing the adapter afterwards changes nothing, because the identity found is kept.
    script.adapterPresent = false;
    EXPECT_EQ(std::memcmp(generic->GetDeviceIdentity(), reversed, 6), 0);
    EXPECT_EQ(script.wiredQueries, queriesWhenFound);  // kept, not asked again
}

TEST(PlatformLibGeneric, StandbyIsAskedUntilTheQuestionOnceSucceeds) {
    // The system's answers, one per question: none yet, then yes, then no.
    std::vector<std::optional<bool>> answers = {std::nullopt, true, false};
    size_t asked = 0;
    Owned<PlatformLibGeneric> generic(PlatformLibGeneric::Create(
        std::make_unique<ScriptedFacts>(), [&] { return answers.at(asked++); }));
    EXPECT_FALSE(generic->SupportsConnectedStandby());  // no answer yet
    EXPECT_TRUE(generic->SupportsConnectedStandby());
    EXPECT_TRUE(generic->SupportsConnectedStandby());  // the first answer is kept
    // Only two questions were asked. The nullopt answer was not kept, true was, so the third call
    // never asked and the scripted false is never used.
    EXPECT_EQ(asked, 2u);
}

TEST(EyegazeGeneric, BaseAnswersAndUnsupportedControl) {
    Owned<EyegazeGeneric> generic(EyegazeGeneric::Create());
    EXPECT_EQ(std::u16string(generic->GetName()), u"GenericEyegaze");
    EXPECT_EQ(std::u16string(generic->GetVersion()), u"2.06 2025-06-20");
    // 0 and 99 are checked alongside the named control codes; every one returns -3.
    for (int code : std::initializer_list<int>{0, eCtlQueryConnected, eCtlQueryPresent, eCtlConnect,
                                               eCtlSetParameter, eCtlQueryModel, 99}) {
        EXPECT_EQ(generic->Control(code, 1, 2), -3) << code;
    }
    EXPECT_EQ(generic->GetSecondary(), nullptr);
    const auto* data = static_cast<const unsigned char*>(generic->GetData());
    ASSERT_NE(data, nullptr);
    // GetData points at kDataSize bytes, all zero on a new object.
    for (size_t i = 0; i < EyegazeGeneric::kDataSize; ++i) ASSERT_EQ(data[i], 0) << i;
}

}  // namespace
