// The device classes of the machine description, answered from what Linux
// publishes: /proc/cpuinfo and the machine name for processors, /sys/class/drm
// for graphics adapters, os-release, the kernel release and the system locale
// for the operating system.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/utsname.h>

#include "Core/Platform/Posix/SystemSources.h"
#include "Core/Platform/SystemQuery.h"

namespace Platform {

using namespace SystemSources;

namespace {

// Limits for the fixed arrays: how many distinct processor packages are remembered and how many
// graphics cards are listed. kNameSize sizes name and path buffers.
constexpr int32 kMaxPackages = 1024;
constexpr int32 kMaxCards = 64;
constexpr size_t kNameSize = 256;

// Architecture codes of the management interfaces.
constexpr uint64 kArchitectureX86 = 0;
// SetArchitecture writes these values as kUInt16; any other machine is given by its name as text.
constexpr uint64 kArchitectureX64 = 9;

// A null root or "/" means the running system, so names come from uname; any other root folder is
// read entirely from files beneath it.
bool IsRealRoot(const char* root) { return !root || std::strcmp(root, "/") == 0; }

Error MachineName(const char* root, char* out, size_t size) {
  // Under another root, the machine name is the trimmed first line of that root's
  // proc/sys/kernel/arch.
  if (!IsRealRoot(root)) return ReadValue(root, "proc/sys/kernel/arch", out, size);
  struct utsname names;
  if (::uname(&names) != 0) return LastError("uname");
  CopyText(out, size, names.machine);
  return Error::Ok();
}

Error KernelRelease(const char* root, char* out, size_t size) {
  if (!IsRealRoot(root)) return ReadValue(root, "proc/sys/kernel/osrelease", out, size);
  struct utsname names;
  if (::uname(&names) != 0) return LastError("uname");
  CopyText(out, size, names.release);
  return Error::Ok();
}

// x86-64 and the 32-bit x86 family read as their codes; any other machine is
// described by its name.
void SetArchitecture(QueryValue& value, const char* machine) {
  // Matches exactly "i386" to "i686": "i686" gives the x86 code, "i786" fails the digit range and
  // "i86" fails the length. SameText is case-sensitive, so "AMD64" is passed on as text.
  bool x86 = std::strlen(machine) == 4 && machine[0] == 'i' && machine[1] >= '3' &&
             machine[1] <= '6' && std::strcmp(machine + 2, "86") == 0;
  if (SameText(machine, "x86_64") || SameText(machine, "amd64"))
    value.SetUnsigned(QueryValueType::kUInt16, kArchitectureX64);
  else if (x86)
    value.SetUnsigned(QueryValueType::kUInt16, kArchitectureX86);
  else
    value.SetText(machine);
}

// The processor's name under the key each architecture's cpuinfo uses.
bool IsModelKey(const char* key) {
  // The match is exact and case-sensitive, so "Processor" here never collides with the lowercase
  // "processor" key that starts a new block.
  static const char* const kKeys[] = {"model name", "Processor", "cpu model", "cpu", "uarch"};
  for (const char* candidate : kKeys)
    if (SameText(key, candidate)) return true;
  return false;
}

// One row per processor package, in the order the packages first appear.
Error QueryProcessors(const char* root, QueryRowHandler handler, void* context) {
  char machine[kNameSize];
  Error error = MachineName(root, machine, sizeof(machine));
  if (error.Failed()) return error;
  LineReader reader;
  error = reader.Open(root, "proc/cpuinfo");
  if (error.Failed()) return error;

  // Package ids already reported. A block without "physical id" keeps package -1, so all such
  // blocks share one row.
  long seen[kMaxPackages];
  int32 seenCount = 0;
  long package = -1;
  bool inProcessor = false;
  char model[kQueryTextCapacity] = {};
  // Closes the current block. It sends a row only for a package id not seen before, so the caption
  // is the model of the first block of each package.
  auto endProcessor = [&]() {
    if (!inProcessor) return;
    inProcessor = false;
    for (int32 i = 0; i < seenCount; ++i)
      if (seen[i] == package) return;
    // Past kMaxPackages a new id is no longer recorded, but its row is still sent.
    if (seenCount < kMaxPackages) seen[seenCount++] = package;
    QueryRow row;
    SetArchitecture(*row.Add("Architecture"), machine);
    QueryValue* caption = row.Add("Caption");
    // Without any model key the Caption value is added but left unset.
    if (model[0]) caption->SetText(model);
    handler(row, context);
  };

  char* line;
  while (reader.Next(line)) {
    char *key, *value;
    // Lines without a colon, such as the blank lines between blocks, are skipped.
    if (!SplitColonField(line, key, value)) continue;
    unsigned long long number = 0;
    // The previous block is closed before the package and model are reset, so its row uses its own
    // values.
    if (SameText(key, "processor")) {
      endProcessor();
      inProcessor = true;
      package = -1;
      model[0] = 0;
    } else if (SameText(key, "physical id") && ParseNumber(value, 10, number)) {
      package = long(number);
    } else if (IsModelKey(key) && !model[0]) {
      CopyText(model, sizeof(model), value);
    }
  }
  // The last block has no following "processor" line, so it is closed here.
  endProcessor();
  // A cpuinfo without any "processor" line gives no rows and counts as an error.
  if (seenCount == 0) return Error{EINVAL, "cpuinfo"};
  return Error::Ok();
}

// "Vendor Device" from the PCI id database, when one is installed.
bool LookUpPciName(const char* root, unsigned vendor, unsigned device, char* out, size_t size) {
  // The databases are tried in turn; one that cannot be opened is skipped.
  static const char* const kDatabases[] = {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids"};
  for (const char* database : kDatabases) {
    LineReader reader;
    if (reader.Open(root, database).Failed()) continue;
    char vendorName[kNameSize] = {};
    bool inVendor = false;
    char* line;
    while (reader.Next(line)) {
      unsigned long long id = 0;
      // A line that is not indented, not a comment and not empty is a vendor line: four hex
      // digits, white space, then the name.
      if (line[0] != '\t' && line[0] != '#' && line[0]) {
        // Vendor lines come first; device classes ("C 03 ...") close the list.
        if (line[0] == 'C' && line[1] == ' ') break;
        // Once inside the vendor's block, the next top-level line ends it without the device
        // having been found.
        if (inVendor) break;
        if (std::strlen(line) < 6) continue;
        // Cutting after the four digits lets ParseNumber see only the id; the name after it is
        // trimmed of the separating spaces.
        line[4] = 0;
        if (ParseNumber(line, 16, id) && id == vendor) {
          inVendor = true;
          CopyText(vendorName, sizeof(vendorName), Trim(line + 5));
        }
      } else if (inVendor && line[0] == '\t' && line[1] != '\t') {
        char* text = line + 1;
        if (std::strlen(text) < 6) continue;
        text[4] = 0;
        // snprintf returns the length it needed, so a cut name still gives true; only an output
        // error gives false.
        if (ParseNumber(text, 16, id) && id == device) {
          // A name longer than the caller's buffer is cut, which is fine for a caption.
          return std::snprintf(out, size, "%s %s", vendorName, Trim(text + 5)) >= 0;
        }
      }
    }
    // The vendor was found but not the device: the vendor name alone is the answer, and later
    // databases are not tried.
    if (inVendor) {
      CopyText(out, size, vendorName);
      return true;
    }
  }
  return false;
}

// Takes the first name it can find: the database name for a "vvvv:dddd" hex PCI id, else "PCI
// vvvv:dddd" (for example "PCI abcd:1234"), else the driver name, else "card" plus the number.
void AdapterName(const char* root, const char* pciId, const char* driver, int32 card,
                 char* out, size_t size) {
  unsigned vendor = 0, device = 0;
  if (pciId[0] && std::sscanf(pciId, "%x:%x", &vendor, &device) == 2) {
    char name[kQueryTextCapacity];
    if (LookUpPciName(root, vendor, device, name, sizeof(name)))
      std::snprintf(out, size, "%s", name);
    else
      std::snprintf(out, size, "PCI %04x:%04x", vendor, device);
    return;
  }
  if (driver[0]) CopyText(out, size, driver);
  else std::snprintf(out, size, "card%d", card);
}

void QueryCard(const char* root, int32 card, const char* kernelRelease, QueryRowHandler handler,
               void* context) {
  // Room for the longest relative path, which includes the driver name in "sys/module/%s/version".
  char path[kNameSize + 64];
  char driver[kNameSize] = {};
  char pciId[kNameSize] = {};
  std::snprintf(path, sizeof(path), "sys/class/drm/card%d/device/uevent", card);
  LineReader reader;
  // A card whose uevent cannot be read still gets a row, with an empty driver and PCI id.
  if (!reader.Open(root, path).Failed()) {
    char* line;
    while (reader.Next(line)) {
      char *key, *value;
      if (!SplitAssignment(line, key, value)) continue;
      if (SameText(key, "DRIVER")) CopyText(driver, sizeof(driver), value);
      else if (SameText(key, "PCI_ID")) CopyText(pciId, sizeof(pciId), value);
    }
  }

  QueryRow row;
  // Only some drivers tell their memory size (amdgpu does, in bytes).
  QueryValue* memory = row.Add("AdapterRAM");
  char text[kQueryTextCapacity];
  std::snprintf(path, sizeof(path), "sys/class/drm/card%d/device/mem_info_vram_total", card);
  unsigned long long bytes = 0;
  if (!ReadValue(root, path, text, sizeof(text)).Failed() && ParseNumber(text, 10, bytes))
    memory->SetUnsigned(QueryValueType::kUInt64, bytes);

  char name[kQueryTextCapacity];
  AdapterName(root, pciId, driver, card, name, sizeof(name));
  row.Add("Caption")->SetText(name);

  // Drivers outside the kernel carry a version of their own; the others are
  // as old as the kernel they came with.
  QueryValue* version = row.Add("DriverVersion");
  // The path is built even for an empty driver but is read only when a driver is known. An empty
  // or missing module version falls back to the kernel release; with neither, the value stays
  // unset.
  std::snprintf(path, sizeof(path), "sys/module/%s/version", driver);
  if (driver[0] && !ReadValue(root, path, text, sizeof(text)).Failed() && text[0])
    version->SetText(text);
  else if (kernelRelease[0])
    version->SetText(kernelRelease);
  handler(row, context);
}

// One row per graphics card ("card0", "card1", ...; not their connectors),
// in card order. A machine without graphics has no rows.
Error QueryVideoControllers(const char* root, QueryRowHandler handler, void* context) {
  char folder[4096];
  if (!JoinPath(root, "sys/class/drm", folder, sizeof(folder))) return Error{ENAMETOOLONG, "open"};
  DIR* listing = ::opendir(folder);
  if (!listing) {
    // A missing drm folder means no graphics: no rows and no error.
    if (errno == ENOENT) return Error::Ok();
    return LastError("opendir");
  }
  int32 cards[kMaxCards];
  int32 cardCount = 0;
  while (struct dirent* entry = ::readdir(listing)) {
    const char* name = entry->d_name;
    // "card0" passes. "card0-HDMI-A-1", a connector, fails the all-digits test below, and a bare
    // "card" fails the length test here.
    if (std::strncmp(name, "card", 4) != 0 || !name[4]) continue;
    unsigned long long number = 0;
    if (std::strspn(name + 4, "0123456789") != std::strlen(name + 4)) continue;
    // Cards beyond kMaxCards are dropped, and which ones depends on the directory order.
    if (ParseNumber(name + 4, 10, number) && cardCount < kMaxCards) cards[cardCount++] = int32(number);
  }
  ::closedir(listing);
  // readdir order is unspecified; sorting puts rows in numeric order, so card10 comes after card2.
  std::sort(cards, cards + cardCount);

  char release[kNameSize] = {};
  // A missing kernel release is not fatal; it only removes the DriverVersion fallback.
  if (KernelRelease(root, release, sizeof(release)).Failed()) release[0] = 0;
  for (int32 i = 0; i < cardCount; ++i) QueryCard(root, cards[i], release, handler, context);
  return Error::Ok();
}

struct LanguageCode {
  const char* locale;
  uint32 code;
};

// Language identifiers of the management interfaces for common locales; a
// locale of another territory falls back to the first entry of its language.
constexpr LanguageCode kLanguageCodes[] = {
    {"en_US", 1033}, {"en_GB", 2057}, {"en_AU", 3081}, {"en_CA", 4105}, {"de_DE", 1031},
    {"de_AT", 3079}, {"de_CH", 2055}, {"fr_FR", 1036}, {"fr_CA", 3084}, {"fr_BE", 2060},
    {"es_ES", 3082}, {"es_MX", 2058}, {"it_IT", 1040}, {"pt_BR", 1046}, {"pt_PT", 2070},
    {"nl_NL", 1043}, {"sv_SE", 1053}, {"da_DK", 1030}, {"nb_NO", 1044}, {"fi_FI", 1035},
    {"pl_PL", 1045}, {"cs_CZ", 1029}, {"hu_HU", 1038}, {"ru_RU", 1049}, {"uk_UA", 1058},
    {"tr_TR", 1055}, {"el_GR", 1032}, {"ja_JP", 1041}, {"ko_KR", 1042}, {"zh_CN", 2052},
    {"zh_TW", 1028}, {"he_IL", 1037}, {"ar_SA", 1025}, {"th_TH", 1054}};

// Tries an exact match first, then the first entry of the same language. "de_LU.UTF-8" has no
// exact entry, so it falls back to "de_DE" and gives 1031. "C.UTF-8" and "" give false.
bool LanguageCodeOf(const char* locale, uint32& code) {
  // "de_DE.UTF-8@euro" -> "de_DE"
  size_t length = std::strcspn(locale, ".@");
  for (const LanguageCode& entry : kLanguageCodes)
    if (std::strlen(entry.locale) == length && std::strncmp(entry.locale, locale, length) == 0) {
      code = entry.code;
      return true;
    }
  size_t language = std::strcspn(locale, "_.@");
  // A locale that starts with "_", "." or "@" has no language part to match.
  if (language == 0) return false;
  for (const LanguageCode& entry : kLanguageCodes)
    if (std::strncmp(entry.locale, locale, language) == 0 && entry.locale[language] == '_') {
      code = entry.code;
      return true;
    }
  return false;
}

// The system's default locale (LANG of /etc/default/locale or /etc/locale.conf).
bool SystemLanguage(const char* root, uint32& code) {
  // The first file with a LANG line decides. If that locale is unknown, the second file is not
  // tried.
  static const char* const kFiles[] = {"etc/default/locale", "etc/locale.conf"};
  for (const char* file : kFiles) {
    LineReader reader;
    if (reader.Open(root, file).Failed()) continue;
    char* line;
    while (reader.Next(line)) {
      char *key, *value;
      if (SplitAssignment(line, key, value) && SameText(key, "LANG"))
        return LanguageCodeOf(value, code);
    }
  }
  return false;
}

// The distribution's name as os-release(5) gives it.
Error OperatingSystemName(const char* root, char* out, size_t size) {
  // etc/os-release is read first and usr/lib/os-release only if the first cannot be opened. When
  // both fail, the error of the last attempt is returned.
  static const char* const kFiles[] = {"etc/os-release", "usr/lib/os-release"};
  Error error;
  for (const char* file : kFiles) {
    LineReader reader;
    error = reader.Open(root, file);
    if (error.Failed()) continue;
    char name[kQueryTextCapacity] = {};
    char pretty[kQueryTextCapacity] = {};
    char* line;
    while (reader.Next(line)) {
      char *key, *value;
      if (!SplitAssignment(line, key, value)) continue;
      // PRETTY_NAME wins over NAME whatever their order; a repeated key keeps its last value.
      if (SameText(key, "PRETTY_NAME")) CopyText(pretty, sizeof(pretty), value);
      else if (SameText(key, "NAME")) CopyText(name, sizeof(name), value);
    }
    // os-release(5): NAME defaults to "Linux", PRETTY_NAME to "Linux" as well.
    CopyText(out, size, pretty[0] ? pretty : name[0] ? name : "Linux");
    return Error::Ok();
  }
  return error;
}

Error QueryOperatingSystem(const char* root, QueryRowHandler handler, void* context) {
  QueryRow row;
  char text[kQueryTextCapacity];
  // The kernel release and the distribution name are both required: if either fails, the error is
  // returned and no row is sent.
  Error error = KernelRelease(root, text, sizeof(text));
  if (error.Failed()) return error;
  row.Add("Version")->SetText(text);
  error = OperatingSystemName(root, text, sizeof(text));
  if (error.Failed()) return error;
  row.Add("Caption")->SetText(text);
  // OSLanguage is always added and stays unset when no known locale is found.
  QueryValue* language = row.Add("OSLanguage");
  uint32 code = 0;
  if (SystemLanguage(root, code)) language->SetUnsigned(QueryValueType::kUInt32, code);
  handler(row, context);
  return Error::Ok();
}

}  // namespace

// Class names are compared exactly. An unknown name gives EINVAL without calling the handler, and
// a null root is replaced by kSystemRoot before any query.
Error QuerySystemClass(const char* className, QueryRowHandler handler, void* context,
                       const char* root) {
  if (!root) root = kSystemRoot;
  if (SameText(className, "Win32_Processor")) return QueryProcessors(root, handler, context);
  if (SameText(className, "Win32_VideoController"))
    return QueryVideoControllers(root, handler, context);
  if (SameText(className, "Win32_OperatingSystem"))
    return QueryOperatingSystem(root, handler, context);
  return Error{EINVAL, "QuerySystemClass"};
}

}  // namespace Platform
