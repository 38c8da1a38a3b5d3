/*
 * Gathers the description of the running machine into a SystemInfo and keeps one cached copy on
 * the tool heap between Sys_Init and Sys_Shutdown. Sys_Collect calls the readers in a fixed order:
 * computer name, user name, memory, the management queries, then the processor counts. It marks
 * the record valid only when memory, queries and counts all succeeded. Sys_GetInfo asserts that
 * Sys_Init ran, fills the cache on first use, and uses the collecting flag so that a collection is
 * never started twice.
 */
#include "Core/Framework/SysInfo.h"

#include "Core/Framework/Assert.h"
#include "Core/Framework/Mem/Mem.h"
#include "Core/Framework/Output.h"
#include "Core/Framework/Wmi.h"
#include "Core/Lib/Text/Format.h"

namespace {

// Lets Sys_Init and Sys_Shutdown assert that they are called in turn.
bool initialized = false;
// Set while Sys_GetInfo collects; see Sys_GetInfo for when it is cleared.
bool collecting = false;
SystemInfo* cachedSystemInfo = nullptr;

// Long enough for any host name a resolver accepts, kept whole.
constexpr size_t kNameBytes = 1024;

// The processor query's Architecture codes that NameArchitecture turns into names; any other code
// is reported as unknown.
constexpr uint64 kArchitectureX86 = 0;
constexpr uint64 kArchitectureX64 = 9;

// Used for the computer and user names, which are kept lower-cased.
String LowerCased(const char* utf8) {
  String text{NarrowStringRef(utf8)};
  text.ToLower();
  return text;
}

void ReadComputerName(SystemInfo& info, const char* sourceRoot) {
  char name[kNameBytes];
  Platform::Error error = Platform::ComputerName(name, sizeof(name), sourceRoot);
  int32 result = error.Failed() ? 0 : 1;
  // The fatal report names the system's reason.
  if (error.Failed()) Platform::SetLastErrorCode(error.code);
  VX_ASSERT(result == 1, "GetComputerName failed");
  info.computerName = LowerCased(name);
}

void ReadUserName(SystemInfo& info, const char* sourceRoot) {
  char name[kNameBytes];
  // A failed user name is printed but does not clear isValid, because this reader returns nothing
  // to Sys_Collect.
  if (Platform::UserName(name, sizeof(name), sourceRoot).Failed()) {
    Output_Error(_("GetUserName failed"));
    return;
  }
  info.user = LowerCased(name);
}

bool ReadMemory(SystemInfo& info, const char* sourceRoot) {
  Platform::Error error =
      Platform::MemorySize(info.physicalBytes, info.virtualBytes, sourceRoot);
  if (!error.Failed()) return true;
  Framework_ReportWin32Error(uint32(error.code), error.call);
  return false;
}

// Several processor packages each report their architecture and the codes add
// up; divided by the package count they give the machine's code again, so a
// machine with two x64 packages still reads as "x64".
bool NameArchitecture(SystemInfo& info, uint64 codeSum, int32 packages, const String& name) {
  // A processor that reports its architecture as text is named by that text as it stands, and the
  // numeric sum is ignored.
  if (!name.IsEmpty()) {
    info.cpuArchitecture = name;
    return true;
  }
  // With no processor objects there is nothing to divide by, so the architecture stays unnamed and
  // the record is incomplete.
  if (packages == 0) return false;
  uint64 code = codeSum / uint64(packages);
  // Example: packages reporting 0 and 9 sum to 9 over 2 packages; 9 / 2 is 4 and 4 * 2 is not 9,
  // so the mix is reported with the raw sum 9.
  bool uniform = code * uint64(packages) == codeSum;
  if (uniform && code == kArchitectureX86) {
    info.cpuArchitecture = _("x86");
  } else if (uniform && code == kArchitectureX64) {
    info.cpuArchitecture = _("x64");
  } else {
    Format message(_("Unknown CPU architecture '{0}'"));
    message << (uniform ? code : codeSum);
    Output_Error(message);
    return false;
  }
  return true;
}

bool RunQueries(SystemInfo& info, const char* sourceRoot) {
  // Must start at zero, because each processor object adds its code to it.
  uint64 architectureCode = 0;
  String architectureName;
  WmiProperty processor[] = {
      {_("Architecture"), {}, &architectureName, &architectureCode, nullptr},
      {_("Caption"), {}, &info.cpuId, nullptr, nullptr},
      {}};
  WmiProperty videoController[] = {
      {_("AdapterRAM"), {}, nullptr, &info.graphicsBytes, nullptr},
      {_("Caption"), {}, &info.graphicsAdapter, nullptr, nullptr},
      {_("DriverVersion"), {}, &info.graphicsDriver, nullptr, nullptr},
      {}};
  WmiProperty operatingSystem[] = {
      {_("Version"), {}, &info.osVersion, nullptr, nullptr},
      {_("Caption"), {}, &info.osName, nullptr, nullptr},
      {_("OSLanguage"), {}, nullptr, &info.osLanguage, nullptr},
      {}};
  const WmiQuery queries[] = {{_("Win32_Processor"), processor},
                              {_("Win32_VideoController"), videoController},
                              {_("Win32_OperatingSystem"), operatingSystem},
                              {}};

  bool complete = true;
  int32 packages = 0;
  // Stops at the empty entry that ends the list.
  for (const WmiQuery* query = queries; !query->className.IsEmpty() && query->properties;
       ++query) {
    int32 objects = 0;
    if (!Wmi_RunQuery(*query, objects, sourceRoot)) complete = false;
    // The processor query comes first, and its object count is the package count that
    // NameArchitecture divides by, so it must stay first.
    if (query == queries) packages = objects;
  }
  if (!NameArchitecture(info, architectureCode, packages, architectureName)) complete = false;
  return complete;
}

bool CountProcessors(SystemInfo& info, const char* sourceRoot) {
  Platform::Error error = Platform::ProcessorCounts(info.numPhysicalProcessors,
                                                    info.numLogicalProcessors, sourceRoot);
  if (!error.Failed()) return true;
  Framework_ReportWin32Error(uint32(error.code), error.call);
  return false;
}

}  // namespace

void Sys_Init() {
  VX_ASSERT(initialized == 0, "Sys already initialized");
  cachedSystemInfo = VX_NEW(Mem::kHeapTool, SystemInfo);
  collecting = false;
  initialized = true;
}

void Sys_Shutdown() {
  VX_ASSERT(initialized == true, "Sys not initialized");
  VX_DELETE(Mem::kHeapTool, cachedSystemInfo);
  cachedSystemInfo = nullptr;
  collecting = false;
  initialized = false;
}

void Sys_Collect(SystemInfo& info, const char* sourceRoot) {
  ReadComputerName(info, sourceRoot);
  ReadUserName(info, sourceRoot);
  bool complete = ReadMemory(info, sourceRoot);
  // Every source is tried, so a report carries whatever could be read.
  if (!RunQueries(info, sourceRoot)) complete = false;
  if (!CountProcessors(info, sourceRoot)) complete = false;
  info.isValid = complete;
}

const SystemInfo& Sys_GetInfo() {
  VX_ASSERT(cachedSystemInfo != 0, "Sys not initialized");
  SystemInfo& info = *cachedSystemInfo;
  // A report made while collecting gets the partial record.
  if (info.isValid || collecting) return info;
  // Set before collecting, so that a report raised inside Sys_Collect returns the record as it
  // stands instead of collecting again.
  collecting = true;
  Sys_Collect(info);
  // Only a complete record clears the flag. After an incomplete one it stays set, and every later
  // call returns the partial record without collecting.
  if (info.isValid) collecting = false;
  return info;
}
