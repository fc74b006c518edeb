/*
 * Checks DeviceLibraryLoader against FakeDynamicLibraries. Constructing a loader opens nothing.
 * Bind opens lib<base>.so, or the debug name with a trailing d if that fails, then looks up the
 * factory export and calls it to fill the caller's pointer. Destroy closes the library.
 * Module-level counters record how often the exported factories run, and the fixture releases the
 * last Widget made so each test starts without a live one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DeviceHolder.h"
#include "DeviceLibraryLoader.h"
#include "FakeDynamicLibraries.h"
#include "KVXObject.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Minimal KVXObject whose Release deletes itself; TearDown relies on this to free what MakeWidget
// returned.
struct Widget final : KVXObject {
    const char16_t* GetName() override { return u"Widget"; }
    const char16_t* GetVersion() override { return u"1"; }
    void Release() override { delete this; }
};

// Counts calls of both factories. SetUp resets it per test, and the table test resets it per case
// because its loop runs inside one fixture.
int g_factoryCalls = 0;
Widget* g_lastWidget = nullptr;

// Has the signature the export is cast from; it also stores the new Widget in g_lastWidget so
// tests can compare it and TearDown can release it.
bool MakeWidget(Widget** ppWidget) {
    ++g_factoryCalls;
    g_lastWidget = new Widget();
    *ppWidget = g_lastWidget;
    return true;
}

// Fails without writing the out pointer, so a caller's nullptr stays nullptr.
bool RefuseWidget(Widget**) {
    ++g_factoryCalls;
    return false;
}

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override { g_factoryCalls = 0; }
    void TearDown() override {
        if (g_lastWidget) g_lastWidget->Release();
        g_lastWidget = nullptr;
    }
    FakeDynamicLibraries libraries;
};

TEST_F(LoaderTest, CreateLoadsNothingAndDerivesTheDebugName) {
    devices::DeviceLibraryLoader loader("KVXWidget", "bGetWidget", libraries);
    // The debug name is the base name with "d" appended: "KVXWidget" gives "KVXWidgetd".
    EXPECT_EQ(loader.DebugLibraryName(), "KVXWidgetd");
    EXPECT_FALSE(loader.IsLoaded());
    EXPECT_THAT(libraries.opened, IsEmpty());
}

TEST_F(LoaderTest, BindCallsTheFactoryOfTheLibrary) {
    libraries.Provide("libKVXWidget.so", {{"bGetWidget", reinterpret_cast<void*>(&MakeWidget)}});
    devices::DeviceLibraryLoader loader("KVXWidget", "bGetWidget", libraries);
    Widget* pWidget = nullptr;
    EXPECT_TRUE(loader.Bind(&pWidget));
    EXPECT_EQ(pWidget, g_lastWidget);
    EXPECT_THAT(libraries.opened, ElementsAre("libKVXWidget.so"));
    EXPECT_THAT(libraries.looked_up, ElementsAre("bGetWidget"));
}

TEST_F(LoaderTest, DebugNameIsUsedWhenOnlyItExists) {
    libraries.Provide("libKVXWidgetd.so", {{"bGetWidget", reinterpret_cast<void*>(&MakeWidget)}});
    devices::DeviceLibraryLoader loader("KVXWidget", "bGetWidget", libraries);
    Widget* pWidget = nullptr;
    EXPECT_TRUE(loader.Bind(&pWidget));
    EXPECT_NE(pWidget, nullptr);
    // The release name is tried first; only when it fails to open is the debug name opened, so
    // both appear in that order.
    EXPECT_THAT(libraries.opened, ElementsAre("libKVXWidget.so", "libKVXWidgetd.so"));
}

TEST_F(LoaderTest, AbsentLibraryMissingExportAndRefusingFactoryAllFail) {
    struct Case {
        std::map<std::string, void*> symbols;
        int factoryCalls;
    };
    // Each case gets its own library set holding libKVXWidget.so. With no export the factory is
    // never reached (0 calls); with RefuseWidget exported it runs once and returns false.
    const Case cases[] = {
        {{}, 0},                                                        // no export
        {{{"bGetWidget", reinterpret_cast<void*>(&RefuseWidget)}}, 1},  // factory says no
    };
    for (const Case& c : cases) {
        FakeDynamicLibraries present;
        present.Provide("libKVXWidget.so", c.symbols);
        g_factoryCalls = 0;
        devices::DeviceLibraryLoader loader("KVXWidget", "bGetWidget", present);
        Widget* pWidget = nullptr;
        EXPECT_FALSE(loader.Bind(&pWidget));
        EXPECT_EQ(pWidget, nullptr);
        EXPECT_EQ(g_factoryCalls, c.factoryCalls);
    }
    // The fixture's libraries had nothing provided, so the open fails and the loader stays
    // unloaded.
    devices::DeviceLibraryLoader absent("KVXWidget", "bGetWidget", libraries);
    Widget* pWidget = nullptr;
    EXPECT_FALSE(absent.Bind(&pWidget));
    EXPECT_FALSE(absent.IsLoaded());
}

TEST_F(LoaderTest, NullHolderAddressIsRefusedWithoutCallingTheFactory) {
    libraries.Provide("libKVXWidget.so", {{"bGetWidget", reinterpret_cast<void*>(&MakeWidget)}});
    devices::DeviceLibraryLoader loader("KVXWidget", "bGetWidget", libraries);
    // The template argument is explicit because nullptr gives nothing to deduce the holder type
    // from.
    EXPECT_FALSE(loader.Bind<Widget>(nullptr));
    EXPECT_EQ(g_factoryCalls, 0);
}

TEST_F(LoaderTest, NewFactoryNameIsResolvedAgainWithoutReloading) {
    libraries.Provide("libKVXWidget.so", {{"bGetWidget", reinterpret_cast<void*>(&RefuseWidget)},
                                          {"bGetWidget2", reinterpret_cast<void*>(&MakeWidget)}});
    devices::DeviceLibraryLoader loader("KVXWidget", "bGetWidget", libraries);
    Widget* pWidget = nullptr;
    EXPECT_FALSE(loader.Bind(&pWidget));
    // The library stays open and only the new export is resolved, so opened keeps one entry while
    // looked_up gains a second.
    loader.SetFactoryName("bGetWidget2");
    EXPECT_TRUE(loader.Bind(&pWidget));
    EXPECT_THAT(libraries.opened, ElementsAre("libKVXWidget.so"));
    EXPECT_THAT(libraries.looked_up, ElementsAre("bGetWidget", "bGetWidget2"));
}

// Destroy closes the library inside the scope, and the loader's destruction must not close it
// again: closed holds a single entry.
TEST_F(LoaderTest, DestroyUnloadsOnce) {
    libraries.Provide("libKVXWidget.so", {{"bGetWidget", reinterpret_cast<void*>(&MakeWidget)}});
    {
        devices::DeviceLibraryLoader loader("KVXWidget", "bGetWidget", libraries);
        Widget* pWidget = nullptr;
        loader.Bind(&pWidget);
        loader.Destroy();
        EXPECT_FALSE(loader.IsLoaded());
    }
    EXPECT_THAT(libraries.closed, ElementsAre("libKVXWidget.so"));
}

}  // namespace
