// Snapshot of a Linux process through ptrace and /proc: every thread is
// seized and interrupted, so none runs on while its stack is copied.
#include "Core/Platform/ProcessSnapshot.h"

#include <dirent.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace Platform {
namespace {

// Build id notes sit near the start of a file; this much is read to find them.
constexpr size_t kElfHeadBytes = 64 * 1024;
// Below the stack pointer the System V ABI lets leaf code keep data.
constexpr uint64 kRedZone = 128;
// How far below its stack an overflowing thread's stack pointer may stand:
// the guard gap (one page for threads, 256 pages below the main stack).
constexpr uint64 kGuardReach = 1024 * 1024 + 4096;

bool ReadWholeFile(const char* path, std::string& out) {
  out.clear();
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[16384];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      close(fd);
      return got == 0;
    }
    out.append(buffer, static_cast<size_t>(got));
  }
}

// Copies target memory; stops at the first page that cannot be read.
size_t ReadTargetMemory(pid_t pid, uint64 address, void* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    iovec local = {static_cast<uint8*>(buffer) + done, size - done};
    iovec remote = {reinterpret_cast<void*>(address + done), size - done};
    ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

void RegistersFromPtrace(const user_regs_struct& r, CpuRegisters& out) {
  out.rax = r.rax; out.rbx = r.rbx; out.rcx = r.rcx; out.rdx = r.rdx;
  out.rsi = r.rsi; out.rdi = r.rdi; out.rbp = r.rbp; out.rsp = r.rsp;
  out.r8 = r.r8; out.r9 = r.r9; out.r10 = r.r10; out.r11 = r.r11;
  out.r12 = r.r12; out.r13 = r.r13; out.r14 = r.r14; out.r15 = r.r15;
  out.rip = r.rip;
  out.eflags = static_cast<uint32>(r.eflags);
  out.cs = static_cast<uint16>(r.cs); out.ds = static_cast<uint16>(r.ds);
  out.es = static_cast<uint16>(r.es); out.fs = static_cast<uint16>(r.fs);
  out.gs = static_cast<uint16>(r.gs); out.ss = static_cast<uint16>(r.ss);
}

bool ReadThreadRegisters(pid_t tid, CpuRegisters& out) {
  user_regs_struct regs;
  iovec io = {&regs, sizeof regs};
  if (ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void*>(NT_PRSTATUS), &io) != 0) return false;
  RegistersFromPtrace(regs, out);
  user_fpregs_struct fp;
  static_assert(sizeof fp == sizeof out.floatState);
  iovec fio = {&fp, sizeof fp};
  if (ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void*>(NT_PRFPREG), &fio) == 0 &&
      fio.iov_len == sizeof fp) {
    memcpy(out.floatState, &fp, sizeof fp);
    out.hasFloatState = true;
  }
  return true;
}

// The registers the kernel saved in a signal handler's ucontext_t: those of
// the interrupted code.
bool ReadSignalContext(pid_t pid, uint64 address, CpuRegisters& out) {
  ucontext_t uc;
  if (address == 0 || ReadTargetMemory(pid, address, &uc, sizeof uc) != sizeof uc) return false;
  const greg_t* g = uc.uc_mcontext.gregs;
  out.rax = g[REG_RAX]; out.rbx = g[REG_RBX]; out.rcx = g[REG_RCX]; out.rdx = g[REG_RDX];
  out.rsi = g[REG_RSI]; out.rdi = g[REG_RDI]; out.rbp = g[REG_RBP]; out.rsp = g[REG_RSP];
  out.r8 = g[REG_R8]; out.r9 = g[REG_R9]; out.r10 = g[REG_R10]; out.r11 = g[REG_R11];
  out.r12 = g[REG_R12]; out.r13 = g[REG_R13]; out.r14 = g[REG_R14]; out.r15 = g[REG_R15];
  out.rip = g[REG_RIP];
  out.eflags = static_cast<uint32>(g[REG_EFL]);
  // REG_CSGSFS packs cs, gs and fs as 16-bit fields.
  uint64 csgsfs = static_cast<uint64>(g[REG_CSGSFS]);
  out.cs = static_cast<uint16>(csgsfs);
  out.gs = static_cast<uint16>(csgsfs >> 16);
  out.fs = static_cast<uint16>(csgsfs >> 32);
  uint64 fpAddress = reinterpret_cast<uint64>(uc.uc_mcontext.fpregs);
  if (fpAddress != 0 &&
      ReadTargetMemory(pid, fpAddress, out.floatState, sizeof out.floatState) ==
          sizeof out.floatState) {
    out.hasFloatState = true;
  }
  return true;
}

struct MapLine {
  uint64 start = 0, end = 0, offset = 0, inode = 0;
  bool readable = false;
  std::string path;
};

bool ParseMapLine(const char* line, const char* lineEnd, MapLine& out) {
  char* cursor = nullptr;
  out.start = strtoull(line, &cursor, 16);
  if (cursor >= lineEnd || *cursor != '-') return false;
  out.end = strtoull(cursor + 1, &cursor, 16);
  while (cursor < lineEnd && *cursor == ' ') ++cursor;
  out.readable = cursor < lineEnd && *cursor == 'r';
  while (cursor < lineEnd && *cursor != ' ') ++cursor;
  if (cursor >= lineEnd) return false;
  out.offset = strtoull(cursor, &cursor, 16);
  // device
  while (cursor < lineEnd && *cursor == ' ') ++cursor;
  while (cursor < lineEnd && *cursor != ' ') ++cursor;
  if (cursor >= lineEnd) return false;
  out.inode = strtoull(cursor, &cursor, 10);
  while (cursor < lineEnd && *cursor == ' ') ++cursor;
  out.path.assign(static_cast<const char*>(cursor), lineEnd);
  return out.end > out.start;
}

// Every line of a /proc/<pid>/maps text that parses, in the kernel's order,
// which is address order.
std::vector<MapLine> ParseMaps(const std::string& maps) {
  std::vector<MapLine> lines;
  const char* text = maps.c_str();
  const char* stop = text + maps.size();
  while (text < stop) {
    const char* lineEnd = static_cast<const char*>(memchr(text, '\n', stop - text));
    if (lineEnd == nullptr) lineEnd = stop;
    MapLine line;
    if (ParseMapLine(text, lineEnd, line)) lines.push_back(std::move(line));
    text = lineEnd + 1;
  }
  return lines;
}

// The mapping that holds a stack pointer. A thread that overflowed its stack
// faults with the pointer in the guard below the stack (a gap, or a mapping
// nobody may read); then the readable mapping just above it, when it starts
// within `reach`, is that stack.
bool FindStackMapping(const std::string& maps, uint64 stackPointer, uint64 reach, uint64& start,
                      uint64& end) {
  // The first readable mapping ending above the pointer holds it or lies
  // right above it.
  for (const MapLine& line : ParseMaps(maps)) {
    if (stackPointer >= line.end || !line.readable) continue;
    if (line.start > stackPointer && line.start - stackPointer > reach) return false;
    start = line.start;
    end = line.end;
    return true;
  }
  return false;
}

// Where the kernel put the process's environment strings: at the top of the
// main thread's stack (fields 50 and 51 of /proc/<pid>/stat). False when the
// file cannot be read.
bool EnvironmentRange(pid_t pid, uint64& start, uint64& end) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::string stat;
  if (!ReadWholeFile(path, stat)) return false;
  // The name (field 2) may hold spaces and parentheses: count after its end.
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return false;
  const char* cursor = stat.c_str() + at + 1;
  uint64 field[2] = {0, 0};
  for (int number = 3; number <= 51; ++number) {
    char* next = nullptr;
    unsigned long long value = strtoull(cursor, &next, 10);
    if (next == cursor) {
      // The state (field 3) is a letter; skip any other word the same way.
      while (*cursor == ' ') ++cursor;
      while (*cursor && *cursor != ' ') ++cursor;
    } else {
      cursor = next;
    }
    if (number >= 50) field[number - 50] = value;
  }
  start = field[0];
  end = field[1];
  return start != 0 && end > start;
}

// The stack from just below the stack pointer up, at most `limit` bytes.
// The process's environment (the credentials a reporter is started with, among
// others) sits at the top of the main stack: those bytes are blanked, so that
// a dump never carries a secret from it.
void CopyStack(pid_t pid, const std::string& maps, uint64 stackPointer, uint64 limit,
               uint64 environmentStart, uint64 environmentEnd, MemoryRange& out) {
  uint64 mapStart = 0, mapEnd = 0;
  if (!FindStackMapping(maps, stackPointer, kGuardReach, mapStart, mapEnd)) return;
  uint64 from = stackPointer < mapStart + kRedZone ? mapStart : stackPointer - kRedZone;
  uint64 to = mapEnd - from > limit ? from + limit : mapEnd;
  out.address = from;
  out.bytes.resize(to - from);
  out.bytes.resize(ReadTargetMemory(pid, from, out.bytes.data(), out.bytes.size()));
  uint64 copiedEnd = from + out.bytes.size();
  uint64 blankFrom = environmentStart > from ? environmentStart : from;
  uint64 blankTo = environmentEnd < copiedEnd ? environmentEnd : copiedEnd;
  if (blankFrom < blankTo) std::memset(out.bytes.data() + (blankFrom - from), 0, blankTo - blankFrom);
}

std::vector<pid_t> ListThreads(pid_t pid) {
  std::vector<pid_t> tids;
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
  DIR* dir = opendir(path);
  if (dir == nullptr) return tids;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long tid = strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && tid > 0) tids.push_back(static_cast<pid_t>(tid));
  }
  closedir(dir);
  return tids;
}

// Seizes and interrupts one thread and waits until it sits in its stop.
bool StopThread(pid_t tid) {
  if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) return false;
  if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
    ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    return false;
  }
  for (;;) {
    int status = 0;
    pid_t got = waitpid(tid, &status, __WALL);
    if (got < 0 && errno == EINTR) continue;
    if (got != tid || !WIFSTOPPED(status)) {  // gone meanwhile
      ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
      return false;
    }
    // A signal that arrived first stops the thread as well: let it be
    // delivered, then interrupt again. A stopped process reports its
    // group stop as the interrupt itself.
    if ((status >> 16) == PTRACE_EVENT_STOP) return true;
    int pending = WSTOPSIG(status);
    ptrace(PTRACE_CONT, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(pending)));
    ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr);
  }
}

void ReadSystemDescription(ProcessSnapshot& snapshot) {
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  snapshot.processorCount = cpus > 0 ? static_cast<int32>(cpus) : 0;
  utsname names;
  if (uname(&names) == 0) {
    snapshot.osDescription = std::string(names.sysname) + " " + names.release + " " +
                             names.version + " " + names.machine;
    unsigned major = 0, minor = 0, build = 0;
    sscanf(names.release, "%u.%u.%u", &major, &minor, &build);
    snapshot.osMajor = major;
    snapshot.osMinor = minor;
    snapshot.osBuild = build;
  }
}

}  // namespace

std::vector<SnapshotModule> ModulesFromMaps(const std::string& maps) {
  std::vector<SnapshotModule> modules;
  for (const MapLine& line : ParseMaps(maps)) {
    // Only files: anonymous memory, the heap, the stack and the vDSO are no modules.
    if (line.inode == 0 || line.path.empty() || line.path[0] != '/') continue;
    SnapshotModule* last = modules.empty() ? nullptr : &modules.back();
    if (last != nullptr && last->path == line.path && last->inode == line.inode &&
        line.start >= last->base) {
      last->size = line.end - last->base;
    } else if (line.offset == 0) {
      SnapshotModule module;
      module.base = line.start;
      module.size = line.end - line.start;
      module.path = line.path;
      module.inode = line.inode;
      modules.push_back(module);
    }
  }
  return modules;
}

std::vector<uint8> ModuleFileBuildId(const char* path, uint64 inode) {
  // Non-blocking, so that a FIFO put in place of the file cannot hold the
  // dump up; anything but the regular file that was mapped is left alone.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_ino != inode) {
    close(fd);
    return {};
  }
  std::vector<uint8> head(kElfHeadBytes);
  size_t done = 0;
  while (done < head.size()) {
    ssize_t got = pread(fd, head.data() + done, head.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  return ElfBuildId(head.data(), done);
}

std::vector<uint8> ElfBuildId(const uint8* image, size_t size) {
  std::vector<uint8> id;
  Elf64_Ehdr header;
  if (size < sizeof header) return id;
  memcpy(&header, image, sizeof header);
  if (memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_phentsize != sizeof(Elf64_Phdr)) {
    return id;
  }
  for (uint32 i = 0; i < header.e_phnum; ++i) {
    uint64 at = header.e_phoff + uint64{i} * sizeof(Elf64_Phdr);
    if (at > size || size - at < sizeof(Elf64_Phdr)) break;
    Elf64_Phdr segment;
    memcpy(&segment, image + at, sizeof segment);
    if (segment.p_type != PT_NOTE || segment.p_offset > size) continue;
    uint64 end = segment.p_filesz > size - segment.p_offset ? size : segment.p_offset + segment.p_filesz;
    uint64 note = segment.p_offset;
    while (end - note >= sizeof(Elf64_Nhdr)) {
      Elf64_Nhdr nh;
      memcpy(&nh, image + note, sizeof nh);
      uint64 nameAt = note + sizeof nh;
      uint64 descAt = nameAt + ((uint64{nh.n_namesz} + 3) & ~uint64{3});
      uint64 next = descAt + ((uint64{nh.n_descsz} + 3) & ~uint64{3});
      if (next > end || next <= note) break;
      if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 &&
          memcmp(image + nameAt, "GNU", 4) == 0) {
        id.assign(image + descAt, image + descAt + nh.n_descsz);
        return id;
      }
      note = next;
    }
  }
  return id;
}

bool CollectProcessSnapshot(const SnapshotRequest& request, ProcessSnapshot& snapshot) {
  pid_t pid = static_cast<pid_t>(request.processId);
  snapshot.processId = request.processId;
  // Threads started while others are being stopped show up in a second look.
  std::vector<pid_t> stopped;
  for (int round = 0; round < 4; ++round) {
    bool foundNew = false;
    for (pid_t tid : ListThreads(pid)) {
      bool known = false;
      for (pid_t s : stopped) known = known || s == tid;
      if (known) continue;
      foundNew = true;
      if (StopThread(tid)) stopped.push_back(tid);
    }
    if (!foundNew) break;
  }

  // The map is read once every thread stands still, so no stack moves under it.
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/maps", static_cast<int>(pid));
  bool readable = ReadWholeFile(path, snapshot.memoryMaps);
  snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  ReadWholeFile(path, snapshot.processStatus);
  snprintf(path, sizeof path, "/proc/%d/auxv", static_cast<int>(pid));
  ReadWholeFile(path, snapshot.auxVector);
  ReadWholeFile("/proc/cpuinfo", snapshot.cpuInfo);
  ReadSystemDescription(snapshot);
  // Read like the maps, which the stacks need anyway: when those were
  // readable, so is this.
  uint64 environmentStart = 0, environmentEnd = 0;
  EnvironmentRange(pid, environmentStart, environmentEnd);

  for (pid_t tid : stopped) {
    if (!readable) break;
    SnapshotThread thread;
    thread.threadId = tid;
    if (!ReadThreadRegisters(tid, thread.registers)) continue;
    uint64 stackPointer = thread.registers.rsp;
    if (tid == request.crashThreadId &&
        ReadSignalContext(pid, request.crashContextAddress, snapshot.crashRegisters)) {
      snapshot.hasCrashRegisters = true;
      stackPointer = snapshot.crashRegisters.rsp;
    }
    CopyStack(pid, snapshot.memoryMaps, stackPointer, request.stackBytes, environmentStart,
              environmentEnd, thread.stack);
    snapshot.threads.push_back(std::move(thread));
  }

  // Module files are read from disk: the threads need not wait for that.
  for (pid_t tid : stopped) ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
  snapshot.modules = ModulesFromMaps(snapshot.memoryMaps);
  for (SnapshotModule& module : snapshot.modules) {
    module.buildId = ModuleFileBuildId(module.path.c_str(), module.inode);
  }
  return !snapshot.threads.empty();
}

}  // namespace Platform
