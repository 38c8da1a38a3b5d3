// The machine description: checked on this machine against independent
// sources, and on prepared trees that stand in for other machines, some with
// sources missing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Core/Framework/CommandLine.h"
#include "Core/Framework/SysInfo.h"
#include "Core/Framework/Wmi.h"
#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Lib/Text/Conversions.h"
#include "Support/ExpectFatal.h"

namespace {

// Copies the converter's bytes by its reported length rather than up to a terminator, so record
// fields compare directly with std::string.
std::string Utf8(const StringRef& text) {
  ToUtf8 converted(text);
  return std::string(converted.Data(), size_t(converted.Length()));
}

std::string Lower(std::string text) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127. Only ASCII letters
  // change, which is enough to match the lowercased name fields of the record.
  for (char& ch : text) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened yields an empty string rather than an error, and the os-release
  // fallback below depends on that. Binary mode keeps the bytes untranslated.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value of the first "key : value" (cpuinfo, meminfo) or KEY=value
// (os-release) line with that key.
std::string FieldOf(const std::string& text, const std::string& key, char separator) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The line is split only at the first separator, so a value that itself contains the separator
    // stays whole.
    size_t at = line.find(separator);
    if (at == std::string::npos) continue;
    std::string name = line.substr(0, at);
    // Trailing blanks and tabs are cut from the key, so "model name\t: x" matches "model name". A
    // key of only blanks becomes empty, because npos + 1 wraps to 0.
    name.erase(name.find_last_not_of(" \t") + 1);
    if (name != key) continue;
    std::string value = line.substr(at + 1);
    // Only leading blanks go from the value, and a value of only blanks becomes empty. Trailing
    // spaces stay.
    value.erase(0, value.find_first_not_of(" \t"));
    // One pair of enclosing double quotes is dropped, as os-release writes them: PRETTY_NAME="Fake
    // Linux 1 (test)" gives Fake Linux 1 (test).
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return value;
  }
  // A key that appears on no line gives an empty string, the same as an empty value.
  return std::string();
}

// Runs the command through the shell and gathers all of its standard output in 512-byte chunks,
// trailing newline included. A command that cannot be started gives an empty string.
std::string RunCommand(const char* command) {
  std::string output;
  if (FILE* pipe = popen(command, "r")) {
    char chunk[512];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) output.append(chunk, got);
    pclose(pipe);
  }
  return output;
}

// Each test gets Sys freshly started and stopped again afterwards. The lifecycle test below
// deliberately avoids this fixture.
class SysInfo : public ::testing::Test {
 protected:
  void SetUp() override { Sys_Init(); }
  void TearDown() override { Sys_Shutdown(); }
};

TEST_F(SysInfo, ThisMachineAgreesWithIndependentSources) {
  const SystemInfo& info = Sys_GetInfo();
  EXPECT_TRUE(info.isValid);

  std::string cpuinfo = ReadFile("/proc/cpuinfo");
  // Only the first "model name" line, that of processor 0, is compared.
  EXPECT_EQ(Utf8(info.cpuId), FieldOf(cpuinfo, "model name", ':'));

  // lscpu -p: one "cpu,core,socket,node" line per online processor.
  std::istringstream lscpu(RunCommand("lscpu -p=CPU,CORE,SOCKET"));
  // Physical cores are told apart by the (socket, core) pair because core ids repeat across
  // sockets. Two sockets that each have core 0 count as two cores, while hyperthreads share a pair
  // and count once.
  std::set<std::pair<std::string, std::string>> cores;
  uint64 logical = 0;
  for (std::string line; std::getline(lscpu, line);) {
    // lscpu -p starts its output with header lines marked by '#'.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string cpu, core, socket;
    std::getline(fields, cpu, ',');
    std::getline(fields, core, ',');
    std::getline(fields, socket, ',');
    cores.insert({socket, core});
    ++logical;
  }
  // Stops here so that a missing lscpu is reported as such instead of as two confusing count
  // mismatches.
  ASSERT_GT(logical, 0u) << "lscpu gave no processors";
  EXPECT_EQ(info.numLogicalProcessors, logical);
  EXPECT_EQ(info.numPhysicalProcessors, uint64(cores.size()));

  std::string memTotal = FieldOf(ReadFile("/proc/meminfo"), "MemTotal", ':');
  // MemTotal is given in kB. For "2048 kB", std::stoull reads 2048 and stops at the space, which
  // makes 2097152 bytes.
  EXPECT_EQ(info.physicalBytes, std::stoull(memTotal) * 1024);
  // The virtual size has no independent source here, so only its presence is checked.
  EXPECT_GT(info.virtualBytes, 0u);

  std::string osRelease = ReadFile("/etc/os-release");
  // /usr/lib/os-release is the standard location when /etc/os-release is absent.
  if (osRelease.empty()) osRelease = ReadFile("/usr/lib/os-release");
  EXPECT_EQ(Utf8(info.osName), FieldOf(osRelease, "PRETTY_NAME", '='));

  struct utsname names;
  ASSERT_EQ(uname(&names), 0);
  EXPECT_EQ(Utf8(info.osVersion), names.release);
  // The record reports x86_64 as "x64"; every other machine name must pass through unchanged.
  if (std::string(names.machine) == "x86_64") EXPECT_EQ(Utf8(info.cpuArchitecture), "x64");
  else EXPECT_EQ(Utf8(info.cpuArchitecture), names.machine);

  // The buffer is zeroed and one byte is kept back, so the name stays terminated even if
  // gethostname truncates it.
  char host[1024] = {};
  ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
  EXPECT_EQ(Utf8(info.computerName), Lower(host));
  std::string user = RunCommand("id -un");
  // id -un ends its output with a newline, which is cut off before comparing.
  EXPECT_EQ(Utf8(info.user), Lower(user.substr(0, user.find('\n'))));

  // Collected once: the same record comes back.
  EXPECT_EQ(&Sys_GetInfo(), &info);
}

// A machine written as files: the sources Linux publishes, under a root.
class FakeMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, which is why it writes into the string's own
    // buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "vx-sysinfo-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    std::string cpuinfo;
    // Two packages of one core with two threads each.
    for (int cpu = 0; cpu < 4; ++cpu) {
      cpuinfo += "processor\t: " + std::to_string(cpu) + "\n";
      cpuinfo += "model name\t: Fake CPU @ 1.00GHz\n";
      // Longer than any read buffer: the facts after it must still be found.
      cpuinfo += "flags\t\t: " + std::string(10000, 'f') + "\n";
      // Processors 0 and 1 get package 0, and 2 and 3 get package 1.
      cpuinfo += "physical id\t: " + std::to_string(cpu / 2) + "\n";
      // Every package has core id 0, so cpuinfo alone gives two (package, core) pairs for four
      // processors. The blank line ends each processor block.
      cpuinfo += "core id\t\t: 0\ncpu cores\t: 1\n\n";
      std::string topology = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
      // Two sibling groups, {0,1} and {2,3}, describe the same two physical cores through the
      // topology tree.
      Write(topology + "thread_siblings_list", cpu < 2 ? "0-1\n" : "2-3\n");
    }
    Write("proc/cpuinfo", cpuinfo);
    // Four online processors, 0 through 3, which is the logical count expected.
    Write("sys/devices/system/cpu/online", "0-3\n");
    // Written in mixed case; the record is expected to hold "fake-host".
    Write("proc/sys/kernel/hostname", "Fake-Host\n");
    Write("proc/sys/kernel/arch", "x86_64\n");
    Write("proc/sys/kernel/osrelease", "6.1.0-fake\n");
    Write("proc/meminfo", "MemTotal:        2048 kB\nMemFree:          100 kB\n");
    // The first entry has a different uid, so the user must be found by the effective uid and not
    // taken from the first line. It is expected as "tester".
    Write("etc/passwd", "other:x:" + std::to_string(geteuid() + 1) + ":0::/:/bin/sh\nTester:x:" +
                            std::to_string(geteuid()) + ":1000::/home/tester:/bin/sh\n");
    Write("etc/os-release", "NAME=\"Fake Linux\"\nPRETTY_NAME=\"Fake Linux 1 (test)\"\n");
    // The test expects osLanguage to be derived from this LANG value.
    Write("etc/default/locale", "LANG=de_DE.UTF-8\n");
    // Two adapters that tell their memory, a connector that is no adapter.
    for (const char* card : {"card0", "card1"}) {
      std::string device = std::string("sys/class/drm/") + card + "/device/";
      // The PCI id is written in uppercase; without pci.ids the adapter name is expected as the
      // lowercase "PCI 1002:73bf".
      Write(device + "uevent", "DRIVER=amdgpu\nPCI_ID=1002:73BF\n");
      // Each card reports 2^30 bytes of video memory.
      Write(device + "mem_info_vram_total", "1073741824\n");
    }
    // A connector entry has no device directory, so it must add neither an adapter nor memory.
    Write("sys/class/drm/card0-DP-1/status", "connected\n");
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps teardown from throwing when the tree is already gone or was
    // never made.
    std::filesystem::remove_all(root, ignored);
  }

  // Parent directories are created as needed. The temporary stream is flushed and closed at the
  // end of the statement, before any collection reads the file.
  void Write(const std::string& relative, const std::string& text) {
    std::filesystem::path path = std::filesystem::path(root) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Deletes a file or a whole subtree; a path that is already missing is ignored.
  void Remove(const std::string& relative) {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(root) / relative, ignored);
  }

  // Sys_Collect reads every source under root instead of the real root. This fixture never calls
  // Sys_Init.
  SystemInfo Collect() {
    SystemInfo info;
    Sys_Collect(info, root.c_str());
    return info;
  }

  std::string root;
};

TEST_F(FakeMachine, EverySourceReadGivesTheWholeRecord) {
  SystemInfo info = Collect();
  EXPECT_TRUE(info.isValid);
  EXPECT_EQ(Utf8(info.cpuId), "Fake CPU @ 1.00GHz");
  // Two x64 packages: still "x64", not an unknown code.
  EXPECT_EQ(Utf8(info.cpuArchitecture), "x64");
  // Two packages with one core each, counted from the topology tree.
  EXPECT_EQ(info.numPhysicalProcessors, 2u);
  EXPECT_EQ(info.numLogicalProcessors, 4u);
  EXPECT_EQ(Utf8(info.osName), "Fake Linux 1 (test)");
  EXPECT_EQ(Utf8(info.osVersion), "6.1.0-fake");
  EXPECT_EQ(info.osLanguage, 1031u);
  EXPECT_EQ(Utf8(info.graphicsAdapter), "PCI 1002:73bf");
  // The driver field is expected to equal the kernel release.
  EXPECT_EQ(Utf8(info.graphicsDriver), "6.1.0-fake");
  // Memory of several adapters adds up.
  EXPECT_EQ(info.graphicsBytes, 2u * 1073741824u);
  EXPECT_EQ(Utf8(info.user), "tester");
  EXPECT_EQ(Utf8(info.computerName), "fake-host");
  EXPECT_EQ(info.physicalBytes, 2048u * 1024u);
}

TEST_F(FakeMachine, OtherMachinesAndFallbacks) {
  // Other processors are named by their machine name.
  Write("proc/sys/kernel/arch", "aarch64\n");
  // Without processor topology the counts come from cpuinfo.
  Remove("sys/devices/system/cpu");
  // Adapter names come from the PCI database when one is installed.
  Remove("sys/class/drm/card1");
  // In pci.ids, vendor lines start at column 0, device lines after one tab, subsystem lines after
  // two tabs, and "C" lines open the class list. The expected name is vendor plus device taken
  // under vendor 1002. The same device id under 10de, a sibling device and the subsystem line must
  // all be passed over.
  Write("usr/share/misc/pci.ids",
        "# comment\n10de  NVIDIA Corporation\n\t73bf  Not this one\n"
        "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n\t73a0  Navi 21 other\n"
        "\t73bf  Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]\n\t\t1002 0e3a  Subsystem\n"
        "C 03  Display controller\n");
  SystemInfo info = Collect();
  EXPECT_TRUE(info.isValid);
  EXPECT_EQ(Utf8(info.cpuArchitecture), "aarch64");
  // Without topology the counts come from cpuinfo: two distinct (physical id, core id) pairs and
  // four processor entries.
  EXPECT_EQ(info.numPhysicalProcessors, 2u);
  EXPECT_EQ(info.numLogicalProcessors, 4u);
  EXPECT_EQ(Utf8(info.graphicsAdapter),
            "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]");
  // With card1 removed, only card0's memory is counted.
  EXPECT_EQ(info.graphicsBytes, 1073741824u);
}

TEST_F(FakeMachine, MissingSourcesGiveAPartialRecord) {
  // One source to take away, whether the record may still be valid without it, and an accessor
  // that returns an empty string when the field was not filled.
  struct Case {
    const char* removed;
    bool staysValid;  // sources that are not always there are no failure
    std::string (*field)(const SystemInfo&);
  };
  const Case cases[] = {
      {"proc/cpuinfo", false,
       [](const SystemInfo& i) { return Utf8(i.cpuId) + Utf8(i.cpuArchitecture); }},
      {"proc/meminfo", false,
       [](const SystemInfo& i) { return i.physicalBytes ? std::to_string(i.physicalBytes) : ""; }},
      {"etc/os-release", false, [](const SystemInfo& i) { return Utf8(i.osName); }},
      {"proc/sys/kernel/osrelease", false, [](const SystemInfo& i) { return Utf8(i.osVersion); }},
      {"etc/passwd", true, [](const SystemInfo& i) { return Utf8(i.user); }},
      {"sys/class/drm", true,
       [](const SystemInfo& i) { return Utf8(i.graphicsAdapter) + (i.graphicsBytes ? "bytes" : ""); }},
      {"etc/default/locale", true,
       [](const SystemInfo& i) { return i.osLanguage ? std::to_string(i.osLanguage) : ""; }},
  };
  // The source is moved out and put back before any check runs, so each case starts from the
  // complete tree no matter how earlier cases ended.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    // The saved copy sits next to root, outside the tree the collector reads. Directories such as
    // sys/class/drm move the same way as files.
    std::filesystem::path saved = root + ".saved";
    std::filesystem::rename(std::filesystem::path(root) / c.removed, saved);
    SystemInfo info = Collect();
    std::filesystem::rename(saved, std::filesystem::path(root) / c.removed);

    EXPECT_EQ(c.field(info), "");
    // Without cpuinfo, meminfo, os-release or the kernel release the record is invalid. The user,
    // the graphics data and the locale may be missing without making it invalid.
    EXPECT_EQ(info.isValid, c.staysValid);
    // What could be read is kept.
    EXPECT_EQ(Utf8(info.computerName), "fake-host");
    // The logical count still comes out as 4 without cpuinfo, because the topology and online
    // files remain.
    EXPECT_EQ(info.numLogicalProcessors, 4u);
    // Architecture is expected to be empty exactly when cpuinfo is gone, even though the kernel
    // arch file is still present.
    EXPECT_EQ(Utf8(info.cpuArchitecture).empty(), std::string(c.removed) == "proc/cpuinfo");
  }
}

// Uses no fixture, so Sys is not started beforehand.
TEST(SysInfoLifecycle, StartingTwiceOrStoppingUnstartedIsFatal) {
  VX_EXPECT_FATAL({
    Sys_Init();
    Sys_Init();
  }, "Sys already initialized");
  VX_EXPECT_FATAL(Sys_Shutdown(), "Sys not initialized");
  VX_EXPECT_FATAL(Sys_GetInfo(), "Sys not initialized");
}

// Keys are taken in document order, so comparing the vectors checks member order as well as the
// member set.
std::vector<std::string> KeysOf(const JsonDocument& document) {
  std::vector<std::string> keys;
  for (int32 i = 0; i < document.Count(); ++i) keys.push_back(Utf8(document.KeyAt(i)));
  return keys;
}

class SysInfoJson : public SysInfo {
 protected:
  // Parses a two-entry argv into the framework's shared command line; Sys_WriteJson then sees the
  // given option.
  void RunAs(const char16_t* option) {
    const tchar* argv[] = {u"program", option};
    CommandLine_Parse(Framework_GetCommandLine(), argv, 2);
  }
  void TearDown() override {
    // The parsed option is cleared before Sys stops, so it cannot reach later tests.
    Framework_GetCommandLine().Clear();
    SysInfo::TearDown();
  }
};

TEST_F(SysInfoJson, ExternalBuildMembersInOrderWithoutUser) {
  RunAs(u"-runAsExternal");
  JsonDocument document;
  Sys_WriteJson(document);
  EXPECT_EQ(KeysOf(document),
            (std::vector<std::string>{"isValid", "vectorlib", "system", "version"}));
  EXPECT_EQ(document.Get(_("isValid"))->GetType(), JsonValueType::kBool);
  EXPECT_EQ(Utf8(document.Get(_("vectorlib"))->GetString()), "SSE 4.1");

  JsonDocument system = document.Get(_("system"))->GetDocument();
  EXPECT_EQ(KeysOf(system),
            (std::vector<std::string>{"cpuId", "cpuArchitecture", "numPhysicalProcessors",
                                      "numLogicalProcessors", "osName", "osVersion",
                                      "osLanguage", "graphicsAdapter", "graphicsDriver",
                                      "graphicsBytes", "physicalBytes"}));
  for (int32 i = 0; i < system.Count(); ++i) {
    std::string key = Utf8(system.KeyAt(i));
    // rfind with position 0 is a starts-with test. Keys beginning with "num", osLanguage and every
    // key containing "Bytes" must be integers; all other keys must be strings.
    bool number = key.rfind("num", 0) == 0 || key == "osLanguage" || key.find("Bytes") != std::string::npos;
    EXPECT_EQ(system.ValueAt(i).GetType(), number ? JsonValueType::kInt : JsonValueType::kString)
        << key;
  }
  EXPECT_EQ(system.Get(_("physicalBytes"))->GetInt(), int64(Sys_GetInfo().physicalBytes));

  JsonDocument version = document.Get(_("version"))->GetDocument();
  EXPECT_EQ(KeysOf(version), (std::vector<std::string>{"revision", "url", "localMods"}));
  EXPECT_EQ(version.Get(_("revision"))->GetInt(), 3976);
  EXPECT_EQ(version.Get(_("url"))->GetType(), JsonValueType::kString);
  EXPECT_EQ(version.Get(_("localMods"))->GetType(), JsonValueType::kBool);
  // The version object is expected to report local modifications.
  EXPECT_TRUE(version.Get(_("localMods"))->GetBool());
}

TEST_F(SysInfoJson, InternalBuildAddsTheUserSecond) {
  RunAs(u"-runAsInternal");
  JsonDocument document;
  Sys_WriteJson(document);
  EXPECT_EQ(KeysOf(document),
            (std::vector<std::string>{"isValid", "user", "vectorlib", "system", "version"}));
  EXPECT_EQ(Utf8(document.Get(_("user"))->GetString()), Utf8(Sys_GetInfo().user));
}

// Values of several objects accumulate into one destination.
TEST(WmiStoreValue, NumbersAddTextsReplaceFlagsCombine) {
  using Platform::QueryValueType;
  // The number starts at zero and the flag at true, so adding and combining can be seen.
  uint64 number = 0;
  String text;
  bool flag = true;
  // One property points at a text, a number and a flag destination at once, so each stored value
  // type shows which destination it reaches.
  WmiProperty property{_("Any"), {}, &text, &number, &flag};

  // Every member of the value is set, so only its type decides what gets stored.
  auto store = [&](QueryValueType type, int64 value) {
    property.value = Platform::QueryValue();
    property.value.type = type;
    property.value.signedValue = value;
    property.value.unsignedValue = uint64(value);
    property.value.boolValue = value != 0;
    Wmi_StoreValue(property);
  };
  store(QueryValueType::kUInt32, 5);
  store(QueryValueType::kInt16, -2);  // sign-extended: adds -2
  store(QueryValueType::kUInt64, uint64(1) << 40);
  // A null value adds nothing: 5 - 2 + 2^40 leaves 3 + 2^40.
  store(QueryValueType::kNull, 99);
  EXPECT_EQ(number, 3u + (uint64(1) << 40));

  property.value.SetText("first");
  Wmi_StoreValue(property);
  property.value.SetText("second");
  Wmi_StoreValue(property);
  EXPECT_EQ(Utf8(text), "second");

  // Flags are combined: starting from true, a true stays true, and a false followed by a true
  // leaves false.
  store(QueryValueType::kBool, 1);
  EXPECT_TRUE(flag);
  store(QueryValueType::kBool, 0);
  store(QueryValueType::kBool, 1);
  EXPECT_FALSE(flag);

  VX_EXPECT_FATAL(store(QueryValueType(7), 0), "Unknown VARIANT type 7");
  // This property has only a text destination, so storing a number into it is fatal.
  WmiProperty textOnly{_("Caption"), {}, &text, nullptr, nullptr};
  textOnly.value.SetUnsigned(QueryValueType::kUInt32, 1);
  VX_EXPECT_FATAL(Wmi_StoreValue(textOnly), "uint64Value != 0");
}

}  // namespace
