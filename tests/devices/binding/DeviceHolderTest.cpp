// The holder every device family shares: bind or fall back, one bind only, the release
// protocol, objects held beside the bound one, objects attached by tests, and the switch to
// another factory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "DeviceHolder.h"
#include "FakeDynamicLibraries.h"
#include "KVXObject.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A library base name and the factory symbol looked up in it. The absent-library test shows the
// file names tried: libKVXGadget.so, then libKVXGadgetd.so.
constexpr DeviceLibraryNames kGadgetLibrary{"KVXGadget", "bGetGadget"};

// What happened, in order, to the gadgets of one test.
std::vector<std::string>* g_events = nullptr;
// Lets Gadget::Release note whether the holder had already emptied when the object was released.
// The release protocol requires the holder to empty first.
devices::DeviceHolder<struct Gadget>* g_holder = nullptr;

// Release logs and then deletes itself, so only heap-allocated gadgets may ever reach Release. The
// stack gadget in the attach test relies on the holder never calling it.
struct Gadget final : KVXObject {
    explicit Gadget(std::string name) : name(std::move(name)) {}
    const char16_t* GetName() override { return u"Gadget"; }
    const char16_t* GetVersion() override { return u""; }
    void Release() override {
        // With no holder registered, the holder counts as empty.
        const bool empty = g_holder == nullptr || !g_holder->HasObject();
        g_events->push_back("Release " + name + (empty ? " (holder empty)" : " (holder full)"));
        delete this;
    }
    std::string name;
};

// Factory with the bool(Gadget**) shape the holder looks up by symbol name; it logs each call so
// the tests can check how often the library is asked.
bool MakeGadget(Gadget** pp) {
    g_events->push_back("bGetGadget");
    *pp = new Gadget("library");
    return true;
}
bool MakeSecondGadget(Gadget** pp) {
    g_events->push_back("bGetGadget2");
    *pp = new Gadget("second");
    return true;
}
// Returns true but never writes *pp; the holder must treat this as a failed bind and use its
// fallback.
bool YesButNothing(Gadget**) {
    g_events->push_back("yes but nothing");
    return true;
}

// SetUp points the shared event log at this test's vector. TearDown clears both globals so that no
// later Release writes into a finished test.
class DeviceHolderTest : public ::testing::Test {
protected:
    void SetUp() override { g_events = &events; }
    void TearDown() override {
        g_holder = nullptr;
        g_events = nullptr;
    }
    // The fallback logs its creation and returns a new heap gadget, which the holder then owns and
    // releases like a library object.
    devices::DeviceHolder<Gadget>::Fallback Fallback() {
        return [this] {
            events.push_back("fallback created");
            return new Gadget("fallback");
        };
    }
    // Takes a lease for the duration of the lookup only; an empty lease is reported as "(empty)".
    std::string NameHeld(devices::DeviceHolder<Gadget>& holder) {
        const auto lease = holder.Acquire();
        return lease ? lease->name : "(empty)";
    }

    std::vector<std::string> events;
    // The fake loader records every file opened and closed and every symbol looked up, which the
    // tests compare afterwards.
    FakeDynamicLibraries libraries;
};

// After Release, the holder reads as empty before the object's Release runs, and only then is the
// library closed.
TEST_F(DeviceHolderTest, BindsTheLibraryOnceAndReleasesItWithTheProtocol) {
    libraries.Provide("libKVXGadget.so", {{"bGetGadget", reinterpret_cast<void*>(&MakeGadget)}});
    devices::DeviceHolder<Gadget> holder(kGadgetLibrary, Fallback(), libraries);
    g_holder = &holder;
    EXPECT_EQ(NameHeld(holder), "(empty)");
    holder.Bind();
    holder.Bind();  // an object is held: nothing is loaded or asked
    EXPECT_EQ(NameHeld(holder), "library");
    EXPECT_TRUE(holder.IsLibraryBound());
    EXPECT_THAT(libraries.opened, ElementsAre("libKVXGadget.so"));
    holder.Release();
    EXPECT_EQ(NameHeld(holder), "(empty)");
    EXPECT_THAT(events, ElementsAre("bGetGadget", "Release library (holder empty)"));
    EXPECT_THAT(libraries.closed, ElementsAre("libKVXGadget.so"));
}

// The fallback is used only after both file names have failed. Without a fallback, Bind leaves the
// holder empty and reports no error.
TEST_F(DeviceHolderTest, AbsentLibraryFallsBackOrStaysEmpty) {
    devices::DeviceHolder<Gadget> withFallback(kGadgetLibrary, Fallback(), libraries);
    withFallback.Bind();
    EXPECT_EQ(NameHeld(withFallback), "fallback");
    EXPECT_FALSE(withFallback.IsLibraryBound());
    EXPECT_THAT(libraries.opened, ElementsAre("libKVXGadget.so", "libKVXGadgetd.so"));

    devices::DeviceHolder<Gadget> withoutFallback(kGadgetLibrary, nullptr, libraries);
    withoutFallback.Bind();
    EXPECT_FALSE(withoutFallback.HasObject());
    EXPECT_EQ(NameHeld(withoutFallback), "(empty)");
}

TEST_F(DeviceHolderTest, AFactoryThatSaysYesWithoutAnObjectCountsAsFailed) {
    libraries.Provide("libKVXGadget.so", {{"bGetGadget", reinterpret_cast<void*>(&YesButNothing)}});
    devices::DeviceHolder<Gadget> holder(kGadgetLibrary, Fallback(), libraries);
    holder.Bind();
    EXPECT_EQ(NameHeld(holder), "fallback");
    EXPECT_FALSE(holder.IsLibraryBound());
    EXPECT_THAT(events, ElementsAre("yes but nothing", "fallback created"));
}

// An attached object belongs to the test. Bind leaves it in place, and Release drops it without
// calling its Release or opening any library.
TEST_F(DeviceHolderTest, AnAttachedObjectIsForgottenNotReleased) {
    devices::DeviceHolder<Gadget> holder(kGadgetLibrary, Fallback(), libraries);
    Gadget own("own");
    holder.Attach(&own);
    EXPECT_EQ(NameHeld(holder), "own");
    holder.Bind();  // an object is held
    holder.Release();
    EXPECT_FALSE(holder.HasObject());
    EXPECT_THAT(events, IsEmpty());
    EXPECT_THAT(libraries.opened, IsEmpty());
}

// Hold(nullptr) releases the library object but keeps the library open; it closes only on
// holder.Release. The second gadget, held by the other holder, is released by that holder alone.
TEST_F(DeviceHolderTest, AHeldObjectIsOwnedAndTheLibraryStaysUntilRelease) {
    libraries.Provide("libKVXGadget.so", {{"bGetGadget", reinterpret_cast<void*>(&MakeGadget)}});
    devices::DeviceHolder<Gadget> holder(kGadgetLibrary, Fallback(), libraries);
    devices::DeviceHolder<Gadget> beside(kGadgetLibrary);
    holder.Bind();
    beside.Hold(new Gadget("second"));
    EXPECT_EQ(NameHeld(beside), "second");
    g_holder = &holder;
    holder.Hold(nullptr);  // the first object goes, its library stays for the second
    EXPECT_EQ(NameHeld(holder), "(empty)");
    EXPECT_THAT(libraries.closed, IsEmpty());
    g_holder = &beside;
    beside.Release();
    g_holder = &holder;
    holder.Release();
    EXPECT_THAT(events, ElementsAre("bGetGadget", "Release library (holder empty)",
                                    "Release second (holder empty)"));
    EXPECT_THAT(libraries.closed, ElementsAre("libKVXGadget.so"));
}

// While a lease is alive, Release empties the holder at once but waits to release the object until
// the lease ends. The main thread spins until HasObject turns false, then checks that Release has
// not yet returned.
TEST_F(DeviceHolderTest, ReleaseWaitsForTheCallThatHoldsTheObject) {
    libraries.Provide("libKVXGadget.so", {{"bGetGadget", reinterpret_cast<void*>(&MakeGadget)}});
    devices::DeviceHolder<Gadget> holder(kGadgetLibrary, nullptr, libraries);
    g_holder = &holder;
    holder.Bind();
    std::atomic<bool> released{false};
    std::thread releaser;
    {
        const auto lease = holder.Acquire();
        releaser = std::thread([&] {
            holder.Release();
            released = true;
        });
        // The holder empties at once, but the object stays until the call ends.
        while (holder.HasObject()) std::this_thread::yield();
        events.push_back("call ends");
        EXPECT_FALSE(released);
    }
    releaser.join();
    EXPECT_THAT(events, ElementsAre("bGetGadget", "call ends", "Release library (holder empty)"));
}

// RebindLibrary releases the current library object and then calls the other factory in the
// library already open, so the file is opened only once. A holder running on its fallback keeps it
// and looks up no symbol.
TEST_F(DeviceHolderTest, RebindSwitchesALibraryObjectButKeepsTheFallback) {
    libraries.Provide("libKVXGadget.so",
                      {{"bGetGadget", reinterpret_cast<void*>(&MakeGadget)},
                       {"bGetGadget2", reinterpret_cast<void*>(&MakeSecondGadget)}});
    devices::DeviceHolder<Gadget> holder(kGadgetLibrary, Fallback(), libraries);
    g_holder = &holder;
    holder.Bind();
    holder.RebindLibrary("bGetGadget2");
    EXPECT_EQ(NameHeld(holder), "second");
    EXPECT_THAT(events, ElementsAre("bGetGadget", "Release library (holder empty)", "bGetGadget2"));
    EXPECT_THAT(libraries.opened, ElementsAre("libKVXGadget.so"));

    FakeDynamicLibraries none;
    devices::DeviceHolder<Gadget> fallback(kGadgetLibrary, Fallback(), none);
    fallback.Bind();
    fallback.RebindLibrary("bGetGadget2");
    EXPECT_EQ(NameHeld(fallback), "fallback");
    EXPECT_THAT(none.looked_up, IsEmpty());
    // Releases the second gadget so it does not outlive the test; g_holder still points at this
    // holder for its log line.
    holder.Release();
}

}  // namespace
