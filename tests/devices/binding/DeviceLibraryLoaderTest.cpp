#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DeviceLibraryLoader.h"
#include "DeviceRelease.h"
#include "FakeDynamicLibraries.h"
#include "KVXObject.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct Widget final : KVXObject {
    const char16_t* GetName() override { return u"Widget"; }
    const char16_t* GetVersion() override { return u"1"; }
    void Release() override { delete this; }
};

int g_factoryCalls = 0;
Widget* g_lastWidget = nullptr;

bool MakeWidget(Widget** ppWidget) {
    ++g_factoryCalls;
    g_lastWidget = new Widget();
    *ppWidget = g_lastWidget;
    return true;
}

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

TEST_F(LoaderTest, FileNamesAreLibPrefixedSharedObjects) {
    EXPECT_EQ(devices::LibraryFileName(u"KVXPlatformLib"), "libKVXPlatformLib.so");
    EXPECT_EQ(devices::LibraryFileName(u"KVXPlatformLibd"), "libKVXPlatformLibd.so");
}

TEST_F(LoaderTest, CreateLoadsNothingAndDerivesTheDebugName) {
    devices::DeviceLibraryLoader loader(u"KVXWidget", u"bGetWidget", libraries);
    EXPECT_EQ(loader.DebugLibraryName(), u"KVXWidgetd");
    EXPECT_FALSE(loader.IsLoaded());
    EXPECT_THAT(libraries.opened, IsEmpty());
}

TEST_F(LoaderTest, BindCallsTheFactoryOfTheLibrary) {
    libraries.Provide("libKVXWidget.so", {{"bGetWidget", reinterpret_cast<void*>(&MakeWidget)}});
    devices::DeviceLibraryLoader loader(u"KVXWidget", u"bGetWidget", libraries);
    Widget* pWidget = nullptr;
    EXPECT_TRUE(loader.Bind(&pWidget));
    EXPECT_EQ(pWidget, g_lastWidget);
    EXPECT_THAT(libraries.opened, ElementsAre("libKVXWidget.so"));
    EXPECT_THAT(libraries.looked_up, ElementsAre("bGetWidget"));
}

TEST_F(LoaderTest, DebugNameIsUsedWhenOnlyItExists) {
    libraries.Provide("libKVXWidgetd.so", {{"bGetWidget", reinterpret_cast<void*>(&MakeWidget)}});
    devices::DeviceLibraryLoader loader(u"KVXWidget", u"bGetWidget", libraries);
    Widget* pWidget = nullptr;
    EXPECT_TRUE(loader.Bind(&pWidget));
    EXPECT_NE(pWidget, nullptr);
    EXPECT_THAT(libraries.opened, ElementsAre("libKVXWidget.so", "libKVXWidgetd.so"));
}

TEST_F(LoaderTest, AbsentLibraryMissingExportAndRefusingFactoryAllFail) {
    struct Case {
        std::map<std::string, void*> symbols;
        int factoryCalls;
    };
    const Case cases[] = {
        {{}, 0},                                                        // no export
        {{{"bGetWidget", reinterpret_cast<void*>(&RefuseWidget)}}, 1},  // factory says no
    };
    for (const Case& c : cases) {
        FakeDynamicLibraries present;
        present.Provide("libKVXWidget.so", c.symbols);
        g_factoryCalls = 0;
        devices::DeviceLibraryLoader loader(u"KVXWidget", u"bGetWidget", present);
        Widget* pWidget = nullptr;
        EXPECT_FALSE(loader.Bind(&pWidget));
        EXPECT_EQ(pWidget, nullptr);
        EXPECT_EQ(g_factoryCalls, c.factoryCalls);
    }
    devices::DeviceLibraryLoader absent(u"KVXWidget", u"bGetWidget", libraries);
    Widget* pWidget = nullptr;
    EXPECT_FALSE(absent.Bind(&pWidget));
    EXPECT_FALSE(absent.IsLoaded());
}

TEST_F(LoaderTest, NullHolderAddressIsRefusedWithoutCallingTheFactory) {
    libraries.Provide("libKVXWidget.so", {{"bGetWidget", reinterpret_cast<void*>(&MakeWidget)}});
    devices::DeviceLibraryLoader loader(u"KVXWidget", u"bGetWidget", libraries);
    EXPECT_FALSE(loader.Bind<Widget>(nullptr));
    EXPECT_EQ(g_factoryCalls, 0);
}

TEST_F(LoaderTest, NewFactoryNameIsResolvedAgainWithoutReloading) {
    libraries.Provide("libKVXWidget.so", {{"bGetWidget", reinterpret_cast<void*>(&RefuseWidget)},
                                          {"bGetWidget2", reinterpret_cast<void*>(&MakeWidget)}});
    devices::DeviceLibraryLoader loader(u"KVXWidget", u"bGetWidget", libraries);
    Widget* pWidget = nullptr;
    EXPECT_FALSE(loader.Bind(&pWidget));
    loader.SetFactoryName(u"bGetWidget2");
    EXPECT_TRUE(loader.Bind(&pWidget));
    EXPECT_THAT(libraries.opened, ElementsAre("libKVXWidget.so"));
    EXPECT_THAT(libraries.looked_up, ElementsAre("bGetWidget", "bGetWidget2"));
}

TEST_F(LoaderTest, DestroyUnloadsOnce) {
    libraries.Provide("libKVXWidget.so", {{"bGetWidget", reinterpret_cast<void*>(&MakeWidget)}});
    {
        devices::DeviceLibraryLoader loader(u"KVXWidget", u"bGetWidget", libraries);
        Widget* pWidget = nullptr;
        loader.Bind(&pWidget);
        loader.Destroy();
        EXPECT_FALSE(loader.IsLoaded());
    }
    EXPECT_THAT(libraries.closed, ElementsAre("libKVXWidget.so"));
}

// Release protocol: the holder is empty before the object hears Release, and callers are
// waited for in between.
struct Recorder final : KVXObject {
    explicit Recorder(std::vector<std::string>& steps, Recorder** holder,
                      std::atomic<Recorder*>* atomicHolder)
        : m_steps(steps), m_holder(holder), m_atomicHolder(atomicHolder) {}
    const char16_t* GetName() override { return u"Recorder"; }
    const char16_t* GetVersion() override { return u""; }
    void Release() override {
        const bool empty = m_holder ? *m_holder == nullptr : m_atomicHolder->load() == nullptr;
        m_steps.push_back(empty ? "Release with empty holder" : "Release with full holder");
        delete this;
    }
    std::vector<std::string>& m_steps;
    Recorder** m_holder;
    std::atomic<Recorder*>* m_atomicHolder;
};

TEST(ReleaseProtocol, PlainHolderIsClearedBeforeRelease) {
    std::vector<std::string> steps;
    Recorder* holder = nullptr;
    holder = new Recorder(steps, &holder, nullptr);
    devices::ReleaseDeviceObject(holder, [&] { steps.push_back("callers finished"); });
    EXPECT_EQ(holder, nullptr);
    EXPECT_THAT(steps, ElementsAre("callers finished", "Release with empty holder"));
}

TEST(ReleaseProtocol, AtomicHolderIsClearedBeforeRelease) {
    std::vector<std::string> steps;
    std::atomic<Recorder*> holder{nullptr};
    holder = new Recorder(steps, nullptr, &holder);
    devices::ReleaseDeviceObject(holder);
    EXPECT_EQ(holder.load(), nullptr);
    EXPECT_THAT(steps, ElementsAre("Release with empty holder"));
}

TEST(ReleaseProtocol, EmptyHolderDoesNothing) {
    Widget* holder = nullptr;
    bool waited = false;
    devices::ReleaseDeviceObject(holder, [&] { waited = true; });
    EXPECT_FALSE(waited);
}

}  // namespace
