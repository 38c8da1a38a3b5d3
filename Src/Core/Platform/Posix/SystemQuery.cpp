// Names, memory and processor counts of the machine. Under the real root the
// system calls answer; under any other root the files the kernel publishes the
// same facts in (/proc/sys/kernel, /proc/meminfo, /etc/passwd) stand in, so a
// prepared tree describes a whole machine.
#include "Core/Platform/SystemQuery.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "Core/Platform/Posix/SystemSources.h"

namespace Platform {

using namespace SystemSources;

namespace {

// Without an address-space limit the process may use the whole user half of
// the address space: 47 bits on x86-64 (four-level paging, the default even
// where five levels exist), 48 bits on 64-bit ARM, all 32 bits otherwise.
#if defined(__x86_64__)
constexpr uint64 kUserAddressSpace = uint64(1) << 47;
#elif defined(__aarch64__)
constexpr uint64 kUserAddressSpace = uint64(1) << 48;
#else
constexpr uint64 kUserAddressSpace = sizeof(void*) == 8 ? uint64(1) << 47 : uint64(1) << 32;
#endif

constexpr int32 kMaxPackages = 256;

bool IsRealRoot(const char* root) { return !root || std::strcmp(root, "/") == 0; }

Error CopyOut(char* buffer, size_t size, const char* text) {
  if (std::strlen(text) >= size) return Error{ENAMETOOLONG, "copy"};
  CopyText(buffer, size, text);
  return Error::Ok();
}

// Calls visit(first, last) for every range of a kernel cpu list ("0-3,8,10-11");
// false when the list is malformed. The visit returns false to stop.
template <typename Visit>
bool ForEachCpuRange(const char* list, Visit visit) {
  const char* cursor = list;
  while (*cursor) {
    char* stop = nullptr;
    unsigned long first = std::strtoul(cursor, &stop, 10);
    if (stop == cursor) return false;
    unsigned long last = first;
    cursor = stop;
    if (*cursor == '-') {
      last = std::strtoul(cursor + 1, &stop, 10);
      if (stop == cursor + 1 || last < first) return false;
      cursor = stop;
    }
    if (!visit(first, last)) return true;
    if (*cursor == ',') ++cursor;
    else if (*cursor) return false;
  }
  return true;
}

template <typename Visit>
bool ForEachInCpuList(const char* list, Visit visit) {
  return ForEachCpuRange(list, [&](unsigned long first, unsigned long last) {
    for (unsigned long cpu = first; cpu <= last; ++cpu)
      if (!visit(cpu)) return false;
    return true;
  });
}

bool CpuListContains(const char* list, unsigned long wanted) {
  bool found = false;
  ForEachCpuRange(list, [&](unsigned long first, unsigned long last) {
    found = wanted >= first && wanted <= last;
    return !found;
  });
  return found;
}

// A processor starts a core when it is the first online processor among the
// hardware threads of its core (its package and core id).
bool StartsCore(const char* root, const char* online, unsigned long cpu) {
  char path[96];
  char siblings[1024];
  std::snprintf(path, sizeof(path), "sys/devices/system/cpu/cpu%lu/topology/core_cpus_list", cpu);
  if (ReadValue(root, path, siblings, sizeof(siblings)).Failed()) {
    std::snprintf(path, sizeof(path),
                  "sys/devices/system/cpu/cpu%lu/topology/thread_siblings_list", cpu);
    // Without topology the processor is a core of its own.
    if (ReadValue(root, path, siblings, sizeof(siblings)).Failed()) return true;
  }
  bool first = true;
  ForEachInCpuList(siblings, [&](unsigned long sibling) {
    if (sibling >= cpu) return false;
    if (CpuListContains(online, sibling)) first = false;
    return first;
  });
  return first;
}

Error CountFromSysfs(const char* root, uint64& cores, uint64& logical) {
  char online[4096];
  Error error = ReadValue(root, "sys/devices/system/cpu/online", online, sizeof(online));
  if (error.Failed()) return error;
  uint64 coreCount = 0, cpuCount = 0;
  bool wellFormed = ForEachInCpuList(online, [&](unsigned long cpu) {
    ++cpuCount;
    if (StartsCore(root, online, cpu)) ++coreCount;
    return true;
  });
  if (!wellFormed || cpuCount == 0) return Error{EINVAL, "online cpu list"};
  cores = coreCount;
  logical = cpuCount;
  return Error::Ok();
}

// /proc/cpuinfo: every "processor" is a logical one; each package tells its
// core count in "cpu cores". Without package facts each processor is a core.
Error CountFromCpuinfo(const char* root, uint64& cores, uint64& logical) {
  LineReader reader;
  Error error = reader.Open(root, "proc/cpuinfo");
  if (error.Failed()) return error;
  long packages[kMaxPackages];
  int32 packageCount = 0;
  long package = -1;
  uint64 coresPerPackage = 0, coreCount = 0, cpuCount = 0;
  bool packageFacts = true;
  auto endProcessor = [&]() {
    if (package < 0 || coresPerPackage == 0) {
      packageFacts = false;
      return;
    }
    for (int32 i = 0; i < packageCount; ++i)
      if (packages[i] == package) return;
    if (packageCount < kMaxPackages) packages[packageCount++] = package;
    coreCount += coresPerPackage;
  };
  char* line;
  while (reader.Next(line)) {
    char *key, *value;
    if (!SplitColonField(line, key, value)) continue;
    unsigned long long number = 0;
    if (SameText(key, "processor")) {
      if (cpuCount > 0) endProcessor();
      ++cpuCount;
      package = -1;
      coresPerPackage = 0;
    } else if (SameText(key, "physical id") && ParseNumber(value, 10, number)) {
      package = long(number);
    } else if (SameText(key, "cpu cores") && ParseNumber(value, 10, number)) {
      coresPerPackage = number;
    }
  }
  if (cpuCount == 0) return Error{EINVAL, "cpuinfo"};
  endProcessor();
  logical = cpuCount;
  cores = packageFacts ? coreCount : cpuCount;
  return Error::Ok();
}

Error UserFromPasswdFile(const char* root, uid_t uid, char* buffer, size_t size) {
  LineReader reader;
  Error error = reader.Open(root, "etc/passwd");
  if (error.Failed()) return error;
  char* line;
  while (reader.Next(line)) {
    // name:password:uid:...
    char* firstColon = std::strchr(line, ':');
    if (!firstColon) continue;
    char* secondColon = std::strchr(firstColon + 1, ':');
    if (!secondColon) continue;
    *firstColon = 0;
    char* uidText = secondColon + 1;
    char* uidEnd = std::strchr(uidText, ':');
    if (uidEnd) *uidEnd = 0;
    unsigned long long number = 0;
    if (ParseNumber(uidText, 10, number) && number == uid) return CopyOut(buffer, size, line);
  }
  return Error{ENOENT, "getpwuid"};
}

}  // namespace

Error ComputerName(char* buffer, size_t size, const char* root) {
  if (!IsRealRoot(root)) {
    char name[1024];
    Error error = ReadValue(root, "proc/sys/kernel/hostname", name, sizeof(name));
    return error.Failed() ? error : CopyOut(buffer, size, name);
  }
  char name[1025];
  if (::gethostname(name, sizeof(name) - 1) != 0) return LastError("gethostname");
  name[sizeof(name) - 1] = 0;
  return CopyOut(buffer, size, name);
}

Error UserName(char* buffer, size_t size, const char* root) {
  uid_t uid = ::geteuid();
  if (!IsRealRoot(root)) return UserFromPasswdFile(root, uid, buffer, size);
  struct passwd entry;
  struct passwd* found = nullptr;
  char storage[4096];
  int result = ::getpwuid_r(uid, &entry, storage, sizeof(storage), &found);
  if (result != 0) return Error{result, "getpwuid"};
  // No entry for the user (a container started with a bare uid).
  if (!found) return Error{ENOENT, "getpwuid"};
  return CopyOut(buffer, size, found->pw_name);
}

Error MemorySize(uint64& physicalBytes, uint64& virtualBytes, const char* root) {
  physicalBytes = 0;
  virtualBytes = 0;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) != 0) return LastError("getrlimit");
  virtualBytes = limit.rlim_cur == RLIM_INFINITY ? kUserAddressSpace : uint64(limit.rlim_cur);

  if (IsRealRoot(root)) {
    struct sysinfo info;
    if (::sysinfo(&info) != 0) return LastError("sysinfo");
    physicalBytes = uint64(info.totalram) * info.mem_unit;
    return Error::Ok();
  }
  LineReader reader;
  Error error = reader.Open(root, "proc/meminfo");
  if (error.Failed()) return error;
  char* line;
  while (reader.Next(line)) {
    char *key, *value;
    if (!SplitColonField(line, key, value) || !SameText(key, "MemTotal")) continue;
    // "16314828 kB"
    char* unit = std::strchr(value, ' ');
    if (unit) *unit = 0;
    unsigned long long kilobytes = 0;
    if (!ParseNumber(value, 10, kilobytes)) break;
    physicalBytes = uint64(kilobytes) * 1024;
    return Error::Ok();
  }
  return Error{EINVAL, "meminfo"};
}

Error ProcessorCounts(uint64& cores, uint64& logical, const char* root) {
  cores = 0;
  logical = 0;
  if (Exists(root, "sys/devices/system/cpu/online")) return CountFromSysfs(root, cores, logical);
  return CountFromCpuinfo(root, cores, logical);
}

}  // namespace Platform
