/*
 * Tests how a six-byte device identity is built from the facts a DeviceFactsSource reports. There
 * are four methods: wired adapter (2), wireless adapter (3), disk serial (4) and a composite of
 * machine facts (5). IdentifyDeviceFirstFound tries them in a fixed order. UTF-16LE encoding,
 * SHA-512 over it and adapter address parsing are checked first on their own. FakeFacts hands
 * answers over directly and logs each question. LinuxFactsTest writes a sysfs/procfs tree into a
 * temporary folder and reads it through the platform's system facts source, so the same rules run
 * on file contents.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DeviceIdentity.h"
#include "DeviceIdentityDetails.h"
#include "TempFolder.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Lowercase hex, two digits per byte with the high half first, so bytes 0x55 0x04 give "5504".
std::string Hex(const uint8_t* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex.push_back(digits[bytes[i] >> 4]);
        hex.push_back(digits[bytes[i] & 15]);
    }
    return hex;
}
// Overload for raw byte strings such as Utf16LeBytes output.
std::string Hex(const std::string& bytes) {
    return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
// Prints only the six identity bytes of a record.
std::string Hex(const DeviceIdentityRecord& record) {
    return Hex(record.identity, 6);
}

// Facts handed in by the test; records which questions were asked, in order.
class FakeFacts : public DeviceFactsSource {
public:
    std::vector<NetworkAdapterFact> WiredAdapters() override { return Ask("wired", wired); }
    std::vector<NetworkAdapterFact> WirelessAdapters() override {
        return Ask("wireless", wireless);
    }
    std::vector<std::string> DiskSerialNumbers() override { return Ask("disks", disks); }
    std::string BiosName() override { return Ask("bios", bios); }
    std::string OsSerialNumber() override { return Ask("serial", osSerial); }
    std::string ProcessorName() override { return Ask("cpu", processor); }
    std::string FirstMemoryModuleCapacity() override { return Ask("memory", memory); }
    std::string FirstDiskModel() override { return Ask("model", model); }

    std::vector<NetworkAdapterFact> wired, wireless;
    std::vector<std::string> disks;
    std::string bios, osSerial, processor, memory, model;
    // Every question in call order, repeats included.
    std::vector<std::string> asked;

private:
    // Logs the question's name before returning the preset answer, so tests can check which facts
    // were read and in what order.
    template <typename T>
    T Ask(const char* what, const T& answer) {
        asked.push_back(what);
        return answer;
    }
};

// Composite facts whose digests were computed with Python's hashlib over s.encode("utf-16-le"):
// bios[0], serial[0], serial[1], cpu[0], mem[0], model[0] = 94 57 b0 ce c1 4d.
void SetCompositeFacts(FakeFacts& facts) {
    // All five facts are non-empty, as the composite method needs. They also equal what the Linux
    // tree below yields (8388608 kB of memory is 8589934592 bytes), so both kinds of source share
    // kCompositeIdentity.
    facts.bios = "Phoenix 1.02";
    facts.osSerial = "5c0ffee0123456789abcdef012345678";
    facts.processor = "Test CPU @ 1.10GHz";
    facts.memory = "8589934592";
    facts.model = "TestDisk 256GB";
}
const char kCompositeIdentity[] = "9457b0cec14d";

TEST(Utf16LeBytes, CodeUnitsAreLittleEndianWithoutTerminator) {
    struct Case {
        std::string utf8;
        std::string hex;
    };
    for (const Case& c :
         {Case{"", ""}, Case{"ABC", "410042004300"},
          Case{"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "e900ac203dd800de"}, Case{"\xff", "fdff"},
          Case{"A\xc3", "4100fdff"}, Case{"\xed\xa0\x80", "fdfffdfffdff"}}) {
        // An invalid or cut-off UTF-8 sequence becomes fdff: a lone 0xff gives one, a trailing
        // 0xc3 after "A" gives one, and the three-byte sequence in the last case gives one per
        // byte.
        EXPECT_EQ(Hex(Utf16LeBytes(c.utf8)), c.hex) << c.hex;
    }
}

TEST(Sha512OfUtf16Le, HashesTheUtf16LeBytesOfTheText) {
    // `printf 'A\0B\0C\0' | sha512sum`: the six bytes 41 00 42 00 43 00.
    const auto digest = Sha512OfUtf16Le("ABC");
    EXPECT_EQ(Hex(digest.data(), digest.size()),
              "32e7950e82db4f701c965379ab4772964f91bc3d1683b571685d26f12f59df8e"
              "1865ee10571fde027685439333b9bedb1fe9dac9dbfe69a7171daf30cec876bd");
    // ... and not of the three bytes "ABC" (`printf 'ABC' | sha512sum` starts 397118fd).
    EXPECT_NE(Hex(digest.data(), 4), "397118fd");
}

// Hex digits are read from the end of the text, each byte taking its low half first and then its
// high half. So "1:2" gives a first byte of 0x12 padded with zeros, and "ABC" gives 0xbc then
// 0x0a. Colons are skipped, any other character rejects the text, and digits beyond the twelfth
// are ignored.
TEST(ParseAdapterAddress, ReadsFromTheLastCharacterLowHalfFirst) {
    struct Case {
        std::string text;
        std::optional<std::string> hex;
    };
    for (const Case& c : {
             Case{"00:11:22:33:44:55", "554433221100"},
             Case{"A1:B2:C3:D4:E5:F6", "f6e5d4c3b2a1"},
             Case{"a1:b2:c3:d4:e5:f6", "f6e5d4c3b2a1"},
             Case{"001122334455", "554433221100"},
             Case{"1:2", "120000000000"},
             Case{"ABC", "bc0a00000000"},
             Case{"", "000000000000"},
             Case{"FF:00:11:22:33:44:55", "554433221100"},  // only the last 12 digits count
             Case{"00-11-22-33-44-55", std::nullopt},
             Case{"00:11:22:33:44:5G", std::nullopt},
             Case{"00:11:22:33:44:55 ", std::nullopt},
         }) {
        auto bytes = ParseAdapterAddress(c.text);
        // ASSERT ends the test on a mismatch, so *bytes is never read when the value is absent.
        ASSERT_EQ(bytes.has_value(), c.hex.has_value()) << c.text;
        if (bytes) {
            EXPECT_EQ(Hex(bytes->data(), 6), *c.hex) << c.text;
        }
    }
}

// Builds an adapter that is not flagged wireless.
NetworkAdapterFact Adapter(std::string name, std::string mac) {
    return {std::move(name), std::move(mac), false};
}

// Rules from the rows: names containing bluetooth, in any case, are skipped in both lists, while
// miniport and 1394 are skipped in the wired list. A wired entry whose name contains WIRELESS, or
// which is flagged wireless, counts for the wireless method and is taken before the wireless list
// itself. Empty, all-zero and non-hex addresses are passed over for the next adapter.
TEST(AdapterMethods, NameRulesAndAddressesDecideTheAdapter) {
    struct Case {
        const char* what;
        std::vector<NetworkAdapterFact> wired, wireless;
        std::string wiredIdentity;     // empty: the wired method yields nothing
        std::string wirelessIdentity;  // empty: the wireless method yields nothing
    };
    const std::string A = "00:11:22:33:44:55", Arev = "554433221100";
    const std::string B = "AA:BB:CC:DD:EE:01", Brev = "01eeddccbbaa";
    const std::vector<Case> cases = {
        {"one wired adapter", {Adapter("Intel Ethernet", A)}, {}, Arev, ""},
        {"one wireless adapter", {}, {Adapter("Intel AX201", B)}, "", Brev},
        {"miniport skipped, any case",
         {Adapter("WAN Miniport (IP)", B), Adapter("eth", A)},
         {},
         Arev,
         ""},
        {"bluetooth skipped in both lists",
         {Adapter("bluetooth device", B)},
         {Adapter("Bluetooth PAN", B), Adapter("wifi", A)},
         "",
         Arev},
        {"1394 skipped in the wired list",
         {Adapter("1394 Net Adapter", B), Adapter("eth", A)},
         {},
         Arev,
         ""},
        {"1394 kept in the wireless list", {}, {Adapter("1394 radio", B)}, "", Brev},
        {"WIRELESS in the wired list counts as wireless",
         {Adapter("Intel Wireless-AC 9560", B), Adapter("eth", A)},
         {Adapter("other wifi", "00:00:00:00:00:77")},
         Arev,
         Brev},
        {"flagged wireless in the wired list",
         {{"eth", B, true}, Adapter("eth1", A)},
         {},
         Arev,
         Brev},
        {"all-zero address ignored",
         {Adapter("eth0", "00:00:00:00:00:00"), Adapter("eth1", A)},
         {},
         Arev,
         ""},
        {"no address ignored", {Adapter("eth0", ""), Adapter("eth1", A)}, {}, Arev, ""},
        {"non-hex address ignored",
         {Adapter("eth0", "zz:11:22:33:44:55"), Adapter("eth1", A)},
         {},
         Arev,
         ""},
        {"nothing at all", {}, {}, "", ""},
    };
    for (const Case& c : cases) {
        FakeFacts facts;
        facts.wired = c.wired;
        facts.wireless = c.wireless;
        const auto wired = IdentifyDevice(eIdWiredAdapter, facts);
        const auto wireless = IdentifyDevice(eIdWirelessAdapter, facts);
        // The wired method reports 2 and the wireless method 3; when nothing is found a method
        // reports 0 with six zero bytes.
        EXPECT_EQ(wired.method, c.wiredIdentity.empty() ? 0 : 2) << c.what;
        EXPECT_EQ(Hex(wired), c.wiredIdentity.empty() ? "000000000000" : c.wiredIdentity) << c.what;
        EXPECT_EQ(wireless.method, c.wirelessIdentity.empty() ? 0 : 3) << c.what;
        EXPECT_EQ(Hex(wireless), c.wirelessIdentity.empty() ? "000000000000" : c.wirelessIdentity)
            << c.what;
    }
}

// Only the first non-empty serial among the first six drives is hashed, exactly as given with
// spaces kept, and its digest's leading six bytes form the identity. "ABC" gives 32e7950e82db, the
// start of the digest checked above.
TEST(DiskSerialMethod, HashesTheFirstSerialOfUpToSixDrives) {
    struct Case {
        const char* what;
        std::vector<std::string> serials;
        std::string identity;  // empty: nothing
    };
    // Digests from Python's hashlib over the UTF-16LE text.
    for (const Case& c : {
             Case{"ABC", {"ABC"}, "32e7950e82db"},
             Case{"first drive without serial", {"", "SERIAL-1", "other"}, "908c5d5855bf"},
             Case{"text hashed as given", {"  S2 "}, "2cb7a3a0606b"},
             Case{"non-ASCII", {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"}, "24e1d0f6dea8"},
             Case{"seventh drive not examined", {"", "", "", "", "", "", "SERIAL-1"}, ""},
             Case{"no drives", {}, ""},
         }) {
        FakeFacts facts;
        facts.disks = c.serials;
        const auto record = IdentifyDevice(eIdDiskSerial, facts);
        EXPECT_EQ(record.method, c.identity.empty() ? 0 : 4) << c.what;
        EXPECT_EQ(Hex(record), c.identity.empty() ? "000000000000" : c.identity) << c.what;
    }
}

TEST(CompositeMethod, TakesBytesOfTheFiveDigestsInOrder) {
    FakeFacts facts;
    SetCompositeFacts(facts);
    const auto record = IdentifyDevice(eIdComposite, facts);
    EXPECT_EQ(record.method, 5);
    EXPECT_EQ(Hex(record), kCompositeIdentity);
}

TEST(CompositeMethod, AnyEmptyFactYieldsNothing) {
    // Each pass clears one fact through a pointer to member and leaves the other four set, showing
    // every fact is required.
    for (std::string FakeFacts::*fact :
         {&FakeFacts::bios, &FakeFacts::osSerial, &FakeFacts::processor, &FakeFacts::memory,
          &FakeFacts::model}) {
        FakeFacts facts;
        SetCompositeFacts(facts);
        facts.*fact = "";
        const auto record = IdentifyDevice(eIdComposite, facts);
        EXPECT_EQ(record.method, 0);
        EXPECT_EQ(Hex(record), "000000000000");
    }
}

TEST(IdentifyDevice, MethodNoneYieldsNothingAndAsksNothing) {
    FakeFacts facts;
    SetCompositeFacts(facts);
    // eIdNone returns method 0 without reading a single fact.
    EXPECT_EQ(IdentifyDevice(eIdNone, facts).method, 0);
    EXPECT_THAT(facts.asked, IsEmpty());
}

TEST(IdentifyDeviceFirstFound, TriesWirelessWiredDiskCompositeInThatOrder) {
    struct Case {
        bool wireless, wired, disk, composite;
        int32_t method;
        std::string identity;
    };
    // Each row removes the sources ahead of one method, so that method takes over: wireless (3),
    // wired (2), disk (4), composite (5), then nothing (0).
    for (const Case& c : {Case{true, true, true, true, 3, "01eeddccbbaa"},
                          Case{false, true, true, true, 2, "554433221100"},
                          Case{false, false, true, true, 4, "908c5d5855bf"},
                          Case{false, false, false, true, 5, kCompositeIdentity},
                          Case{false, false, false, false, 0, "000000000000"}}) {
        FakeFacts facts;
        if (c.wireless) facts.wireless = {Adapter("wifi", "AA:BB:CC:DD:EE:01")};
        if (c.wired) facts.wired = {Adapter("eth", "00:11:22:33:44:55")};
        if (c.disk) facts.disks = {"SERIAL-1"};
        if (c.composite) SetCompositeFacts(facts);
        const auto record = IdentifyDeviceFirstFound(facts);
        EXPECT_EQ(record.method, c.method);
        EXPECT_EQ(Hex(record), c.identity);
    }
}

TEST(IdentifyDeviceFirstFound, StopsAtTheFirstMethodThatYields) {
    FakeFacts facts;
    facts.wired = {Adapter("eth", "00:11:22:33:44:55")};
    facts.disks = {"SERIAL-1"};
    // Both adapter methods read both lists, wired first. The wired method finds eth, so disk
    // serials and composite facts are never asked for.
    IdentifyDeviceFirstFound(facts);
    // Wireless method (both lists), then the wired method (both lists); no disk, no composite.
    EXPECT_THAT(facts.asked, ElementsAre("wired", "wireless", "wired", "wireless"));
}

// The system's facts read from a fake sysfs/procfs tree in a private folder.
class LinuxFactsTest : public ::testing::Test {
protected:
    // Creates parent folders and writes in binary mode, so the zero bytes and exact length of the
    // vpd_pg80 content survive.
    void Write(const std::string& relative, const std::string& content) {
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    void Folder(const std::string& relative) { fs::create_directories(root / relative); }
    // The link target is relative to the link's own folder, so "../../../../bus/pci" resolves
    // inside root.
    void Link(const std::string& relative, const std::string& target) {
        fs::create_directories((root / relative).parent_path());
        fs::create_directory_symlink(target, root / relative);
    }
    // An interface with a device folder counts as physical; the address carries the trailing
    // newline the files hold.
    void NetDevice(const std::string& name, const std::string& address) {
        Folder("sys/class/net/" + name + "/device");
        Write("sys/class/net/" + name + "/address", address + "\n");
    }
    // lo and docker0 have no device folder and are left out. Every other interface is listed in
    // name order with its driver or bus added to its name. wlan0, which has a wireless folder, and
    // wlp2s0, which has phy80211, go to the wireless list.
    void BuildTypicalTree() {
        Write("sys/class/net/lo/address", "00:00:00:00:00:00\n");
        Write("sys/class/net/docker0/address", "02:42:ac:11:00:02\n");  // virtual: no device
        NetDevice("eth0", "00:11:22:33:44:55");
        Write("sys/class/net/eth0/device/uevent", "PCI_ID=8086:15BB\nDRIVER=e1000e\n");
        Folder("sys/bus/pci");
        Link("sys/class/net/eth0/device/subsystem", "../../../../bus/pci");
        NetDevice("bnep0", "aa:aa:aa:aa:aa:aa");
        Folder("sys/class/bluetooth");
        Link("sys/class/net/bnep0/device/subsystem", "../../../../class/bluetooth");
        NetDevice("fw0", "bb:bb:bb:bb:bb:bb");
        Write("sys/class/net/fw0/type", "24\n");
        NetDevice("wlan0", "a1:b2:c3:d4:e5:f6");
        Folder("sys/class/net/wlan0/wireless");
        Folder("sys/drivers/iwlwifi");
        Link("sys/class/net/wlan0/device/driver", "../../../../drivers/iwlwifi");
        NetDevice("wlp2s0", "01:02:03:04:05:06");
        Folder("sys/class/net/wlp2s0/phy80211");

        // loop, zram, ram and sr drives are skipped, and dm-0 has no device folder. The rest are
        // read in name order: nvme0n1 from its padded serial, sda from vpd_pg80 whose fourth byte
        // gives the length of the serial after it, sdb from wwid, and sdc gives an empty serial.
        Folder("sys/block/loop0/device");
        Folder("sys/block/zram0/device");
        Folder("sys/block/ram0/device");
        Folder("sys/block/sr0/device");
        Write("sys/block/sr0/device/serial", "CDROM\n");
        Write("sys/block/dm-0/serial", "DMSERIAL\n");  // no device: not a disk drive
        Write("sys/block/nvme0n1/device/serial", "  NVME-SER-42  \n");
        Write("sys/block/nvme0n1/device/model", "TestDisk 256GB                \n");
        const std::string serial = "VPDSERIAL9  ";
        Write("sys/block/sda/device/vpd_pg80",
              std::string("\x00\x80\x00", 3) + static_cast<char>(serial.size()) + serial);
        Write("sys/block/sda/device/model", "SATA Model\n");
        Write("sys/block/sdb/device/wwid", "naa.5000c500a1b2c3d4\n");
        Folder("sys/block/sdc/device");

        // BiosName joins vendor and version with a space, and the first model name line in cpuinfo
        // gives the processor. MemTotal in kB is multiplied by 1024: 8388608 kB gives 8589934592.
        Write("sys/class/dmi/id/bios_vendor", "Phoenix\n");
        Write("sys/class/dmi/id/bios_version", "1.02\n");
        Write("etc/machine-id", "5c0ffee0123456789abcdef012345678\n");
        Write("proc/cpuinfo",
              "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Test CPU @ 1.10GHz\n"
              "\nprocessor\t: 1\nmodel name\t: Test CPU @ 1.10GHz\n");
        Write("proc/meminfo", "MemTotal:        8388608 kB\nMemFree:         1000 kB\n");
    }

    orrelin_test::TempFolder folder;
    fs::path root = folder.path();
    // Members initialise in declaration order, so folder exists before root is taken from it, and
    // source binds to the systemFacts object created from root.
    std::unique_ptr<DeviceFactsSource> systemFacts = platform::CreateSystemDeviceFactsSource(root);
    DeviceFactsSource& source = *systemFacts;
};

TEST_F(LinuxFactsTest, NetworkAdaptersComeFromPhysicalInterfaces) {
    BuildTypicalTree();
    std::vector<std::string> wired, wireless;
    for (const auto& a : source.WiredAdapters()) {
        EXPECT_FALSE(a.wireless);
        wired.push_back(a.name + " = " + a.macAddress);
    }
    for (const auto& a : source.WirelessAdapters()) {
        EXPECT_TRUE(a.wireless);
        wireless.push_back(a.name + " = " + a.macAddress);
    }
    EXPECT_THAT(wired, ElementsAre("bnep0 bluetooth = aa:aa:aa:aa:aa:aa",
                                   "eth0 e1000e pci = 00:11:22:33:44:55",
                                   "fw0 IEEE 1394 = bb:bb:bb:bb:bb:bb"));
    EXPECT_THAT(wireless,
                ElementsAre("wlan0 iwlwifi = a1:b2:c3:d4:e5:f6", "wlp2s0 = 01:02:03:04:05:06"));
}

TEST_F(LinuxFactsTest, AdapterMethodsOnTheTreeSkipBluetoothAndFirewire) {
    BuildTypicalTree();
    // bnep0 and fw0 come before eth0 in the wired list but are skipped by their bluetooth and 1394
    // names, so eth0's address gives the identity.
    EXPECT_EQ(Hex(IdentifyDevice(eIdWiredAdapter, source)), "554433221100");
    EXPECT_EQ(Hex(IdentifyDevice(eIdWirelessAdapter, source)), "f6e5d4c3b2a1");
    const auto first = IdentifyDeviceFirstFound(source);
    // The wireless method is tried first and finds wlan0, so the result is method 3.
    EXPECT_EQ(first.method, 3);
}

TEST_F(LinuxFactsTest, DisksSkipVirtualAndRemovableMediaAndFallBackToVpdAndWwid) {
    BuildTypicalTree();
    EXPECT_THAT(source.DiskSerialNumbers(),
                ElementsAre("NVME-SER-42", "VPDSERIAL9", "naa.5000c500a1b2c3d4", ""));
    EXPECT_EQ(source.FirstDiskModel(), "TestDisk 256GB");
    // The identity comes from hashing "NVME-SER-42" with its padding trimmed.
    EXPECT_EQ(Hex(IdentifyDevice(eIdDiskSerial, source)), "c665c474065a");
}

// The tree here holds only the eight drives sda to sdh, each with serial "S"; six are listed.
TEST_F(LinuxFactsTest, AtMostSixDisksAreListed) {
    for (char c = 'a'; c <= 'h'; ++c)
        Write(std::string("sys/block/sd") + c + "/device/serial", "S");
    EXPECT_EQ(source.DiskSerialNumbers().size(), 6u);
}

TEST_F(LinuxFactsTest, MachineFactsComeFromDmiMachineIdCpuinfoAndMeminfo) {
    BuildTypicalTree();
    EXPECT_EQ(source.BiosName(), "Phoenix 1.02");
    EXPECT_EQ(source.OsSerialNumber(), "5c0ffee0123456789abcdef012345678");
    EXPECT_EQ(source.ProcessorName(), "Test CPU @ 1.10GHz");
    EXPECT_EQ(source.FirstMemoryModuleCapacity(), "8589934592");
    const auto record = IdentifyDevice(eIdComposite, source);
    EXPECT_EQ(record.method, 5);
    EXPECT_EQ(Hex(record), kCompositeIdentity);
}

// With only bios_version present, the name is the version alone, with no leading space.
TEST_F(LinuxFactsTest, BiosNameUsesWhatIsThere) {
    Write("sys/class/dmi/id/bios_version", "R0KET38W\n");
    EXPECT_EQ(source.BiosName(), "R0KET38W");
}

// A valid answer needs a MemTotal line with an integer in kB. A non-number, another unit, no
// MemTotal line, or a value too large to convert all give "".
TEST_F(LinuxFactsTest, MalformedMemoryLinesGiveNoCapacity) {
    for (const char* meminfo : {"MemTotal: lots kB\n", "MemTotal: 12 MB\n", "MemFree: 1 kB\n",
                                "MemTotal: 99999999999999999999 kB\n"}) {
        Write("proc/meminfo", meminfo);
        EXPECT_EQ(source.FirstMemoryModuleCapacity(), "") << meminfo;
    }
}

// Nothing is written, so root is an empty folder.
TEST_F(LinuxFactsTest, AnEmptyTreeYieldsNothing) {
    EXPECT_THAT(source.WiredAdapters(), IsEmpty());
    EXPECT_THAT(source.WirelessAdapters(), IsEmpty());
    EXPECT_THAT(source.DiskSerialNumbers(), IsEmpty());
    EXPECT_EQ(source.BiosName(), "");
    EXPECT_EQ(source.ProcessorName(), "");
    const auto record = IdentifyDeviceFirstFound(source);
    EXPECT_EQ(record.method, 0);
    EXPECT_EQ(Hex(record), "000000000000");
}

// Reads the real machine with the default root. The result depends on the host, so only the range
// of the method number is checked.
TEST(SystemDeviceFactsSource, RunsOnThisMachine) {
    auto source = platform::CreateSystemDeviceFactsSource();
    ASSERT_NE(source, nullptr);
    const auto record = IdentifyDeviceFirstFound(*source);
    EXPECT_TRUE(record.method == 0 || (record.method >= 2 && record.method <= 5));
}

}  // namespace
