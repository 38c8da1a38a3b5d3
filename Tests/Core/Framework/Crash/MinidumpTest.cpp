// Minidumps: the file layout from a prepared snapshot, the ELF and memory-map
// readers, and a real dump of a crashed child opened with LLDB.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Framework/Crash/Minidump.h"
#include "Core/Framework/Crash/MinidumpWriter.h"
#include "Core/Framework/FrameworkTestUtil.h"
#include "Support/ChildProcess.h"
#include "Support/HangGuard.h"
#include "gtest/gtest.h"

using FrameworkTest::ReadWholeFile;
using FrameworkTest::ScratchFolder;

namespace {

// Reads a 16-bit field in host byte order at any byte offset; memcpy copes with unaligned offsets,
// and nothing checks that the field lies inside `b`.
uint16 U16At(const std::vector<uint8>& b, size_t at) {
  uint16 v = 0;
  memcpy(&v, b.data() + at, sizeof v);
  return v;
}
uint32 U32At(const std::vector<uint8>& b, size_t at) {
  uint32 v = 0;
  memcpy(&v, b.data() + at, sizeof v);
  return v;
}
uint64 U64At(const std::vector<uint8>& b, size_t at) {
  uint64 v = 0;
  memcpy(&v, b.data() + at, sizeof v);
  return v;
}

// A MINIDUMP_STRING read back as ASCII.
std::string StringAt(const std::vector<uint8>& b, uint32 rva) {
  // The first 32-bit word is the length in bytes, not characters. Each UTF-16 code unit after it
  // is cut to its low byte, so only ASCII survives. For "/usr/lib/libdemo.so" the length is 38: 19
  // units are read from rva+4, and the zero unit is expected at rva+42.
  std::string text;
  uint32 bytes = U32At(b, rva);
  for (uint32 i = 0; i < bytes; i += 2) text += static_cast<char>(U16At(b, rva + 4 + i));
  EXPECT_EQ(U16At(b, rva + 4 + bytes), 0) << "terminator";
  return text;
}

// One 12-byte directory entry: the stream type, its byte size and its file offset.
struct StreamEntry {
  uint32 type, size, rva;
};

std::vector<StreamEntry> Directory(const std::vector<uint8>& b) {
  std::vector<StreamEntry> entries;
  // The header holds the stream count at offset 8 and the directory's offset at 12; entries follow
  // each other every 12 bytes.
  uint32 count = U32At(b, 8), rva = U32At(b, 12);
  for (uint32 i = 0; i < count; ++i) {
    uint32 at = rva + i * 12;
    entries.push_back({U32At(b, at), U32At(b, at + 4), U32At(b, at + 8)});
  }
  return entries;
}

const StreamEntry* FindStream(const std::vector<StreamEntry>& entries, uint32 type) {
  for (const StreamEntry& e : entries)
    if (e.type == type) return &e;
  return nullptr;
}

// Registers are filled with distinct values derived from `seed`, so the test can tell which
// thread's context a dump entry holds.
Platform::CpuRegisters Registers(uint64 seed) {
  Platform::CpuRegisters r;
  r.rax = seed + 1; r.rcx = seed + 2; r.rbx = seed + 4; r.rsp = seed + 5;
  r.r15 = seed + 16; r.rip = seed + 17;
  r.eflags = 0x246; r.cs = 0x33; r.ss = 0x2b;
  r.hasFloatState = true;
  memset(r.floatState, 0, sizeof r.floatState);
  // MxCsr sits 24 bytes into the float state; the thread test reads 0x1f80 back both there
  // (context + 0x100 + 24) and in the context's own MxCsr field at 0x34.
  uint32 mxcsr = 0x1f80;
  memcpy(r.floatState + 24, &mxcsr, sizeof mxcsr);
  return r;
}

// Thread 101 gets a 141-byte stack at 0x80620000 and thread 102 a 142-byte one at 0x80630000. Each
// is filled with its own id, so a copied stack can be checked byte for byte.
Platform::ProcessSnapshot PreparedSnapshot() {
  Platform::ProcessSnapshot s;
  s.processId = 4242;
  for (int64 id : {101, 102}) {
    Platform::SnapshotThread t;
    t.threadId = id;
    t.registers = Registers(static_cast<uint64>(id) * 0x1000);
    t.stack.address = 0x7ffd0000 + static_cast<uint64>(id) * 0x10000;
    t.stack.bytes.assign(40 + static_cast<size_t>(id), static_cast<uint8>(id));
    s.threads.push_back(t);
  }
  s.hasCrashRegisters = true;
  // The crash registers use a seed far from the threads' seeds, so the test can see which register
  // set a thread entry points to.
  s.crashRegisters = Registers(0xC0DE0000);
  Platform::SnapshotModule m;
  m.base = 0x400000;
  m.size = 0x5000;
  m.path = "/usr/lib/libdemo.so";
  // These six bytes become the 10-byte CodeView record checked below: a 4-byte signature, then
  // these bytes.
  m.buildId = {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02};
  s.modules.push_back(m);
  s.processorCount = 2;
  s.osDescription = "Linux 6.1.0 #1 SMP x86_64";
  s.osMajor = 6;
  s.osMinor = 1;
  // The second processor block names another vendor; the system-info stream must take family,
  // model, stepping and vendor from the first block only.
  s.cpuInfo =
      "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
      "model name\t: Some CPU\nstepping\t: 7\n\nprocessor\t: 1\nvendor_id\t: Other\n";
  s.processStatus = "Name:\tdemo\n";
  s.memoryMaps = "00400000-00405000 r-xp 00000000 08:01 12 /usr/lib/libdemo.so\n";
  // Sixteen raw bytes with embedded zeros, so the length is passed explicitly; the auxv stream
  // must copy them unchanged.
  s.auxVector = std::string("\x06\0\0\0\0\0\0\0\0\x10\0\0\0\0\0\0", 16);
  return s;
}

// Returns a stream's contents as text, for streams that are copies of the snapshot's strings.
std::string BytesAt(const std::vector<uint8>& b, const StreamEntry& e) {
  return std::string(reinterpret_cast<const char*>(b.data() + e.rva), e.size);
}

TEST(MinidumpWriter, LaysOutHeaderDirectoryAndStreams) {
  Platform::ProcessSnapshot snapshot = PreparedSnapshot();
  CrashInfo crash;
  crash.signal = 11;
  crash.code = 1;
  crash.faultAddress = 0x10;
  crash.threadId = 102;
  // The last argument is the timestamp, which must land at offset 20 of the header.
  std::vector<uint8> b = Minidump::Build(snapshot, crash, 1700000000);

  ASSERT_GE(b.size(), 32u);
  EXPECT_EQ(memcmp(b.data(), "MDMP", 4), 0);
  EXPECT_EQ(U32At(b, 4) & 0xffff, 0xa793u);
  // The directory starts right after the 32-byte header.
  EXPECT_EQ(U32At(b, 12), 32u);
  EXPECT_EQ(U32At(b, 20), 1700000000u);
  std::vector<StreamEntry> dir = Directory(b);
  std::vector<uint32> types;
  for (const StreamEntry& e : dir) {
    types.push_back(e.type);
    // Every stream must lie inside the buffer; the sum is widened to 64 bits so that a large rva
    // cannot wrap around.
    EXPECT_LE(uint64{e.rva} + e.size, b.size()) << "stream " << e.type;
  }
  // The directory order is fixed: these nine types, in exactly this order.
  EXPECT_EQ(types, (std::vector<uint32>{3, 4, 5, 6, 7, 0x47670003, 0x47670004, 0x47670009,
                                        0x47670008}));

  // Threads: id, stack copy and context; the crashed one has its fault registers.
  const StreamEntry* threads = FindStream(dir, Minidump::kThreadListStream);
  ASSERT_NE(threads, nullptr);
  // One count word, then a 48-byte entry per thread: 4 + 2 * 48 = 100 bytes.
  ASSERT_EQ(U32At(b, threads->rva), 2u);
  EXPECT_EQ(threads->size, 4u + 2 * 48);
  uint32 crashContextRva = 0;
  for (uint32 i = 0; i < 2; ++i) {
    const Platform::SnapshotThread& t = snapshot.threads[i];
    // Entry layout as read here: id at 0, stack start at 24, stack size at 32, stack rva at 36,
    // context size at 40 and context rva at 44.
    uint32 at = threads->rva + 4 + i * 48;
    EXPECT_EQ(U32At(b, at), static_cast<uint32>(t.threadId));
    EXPECT_EQ(U64At(b, at + 24), t.stack.address);
    ASSERT_EQ(U32At(b, at + 32), t.stack.bytes.size());
    EXPECT_EQ(memcmp(b.data() + U32At(b, at + 36), t.stack.bytes.data(), t.stack.bytes.size()), 0);
    ASSERT_EQ(U32At(b, at + 40), Minidump::kContextAmd64Size);
    uint32 ctx = U32At(b, at + 44);
    // Thread 102 is crash.threadId, so its context must hold the crash registers rather than the
    // ones captured for the thread.
    const Platform::CpuRegisters& r = i == 1 ? snapshot.crashRegisters : t.registers;
    EXPECT_EQ(U32At(b, ctx + 0x30), 0x0010000Fu) << "AMD64 control|integer|segments|float";
    EXPECT_EQ(U32At(b, ctx + 0x34), 0x1f80u) << "MxCsr";
    EXPECT_EQ(U16At(b, ctx + 0x38), 0x33) << "SegCs";
    EXPECT_EQ(U32At(b, ctx + 0x44), 0x246u) << "EFlags";
    // With the crash seed 0xC0DE0000, rax must read 0xC0DE0001 for thread 102; thread 101's seed
    // of 0x65000 gives 0x65001.
    EXPECT_EQ(U64At(b, ctx + 0x78), r.rax);
    EXPECT_EQ(U64At(b, ctx + 0x80), r.rcx);
    EXPECT_EQ(U64At(b, ctx + 0x90), r.rbx);
    EXPECT_EQ(U64At(b, ctx + 0x98), r.rsp);
    EXPECT_EQ(U64At(b, ctx + 0xF0), r.r15);
    EXPECT_EQ(U64At(b, ctx + 0xF8), r.rip);
    EXPECT_EQ(U32At(b, ctx + 0x100 + 24), 0x1f80u) << "FltSave.MxCsr";
    if (i == 1) crashContextRva = ctx;
  }

  // Module: base, size, name and the "BpEL" CodeView record with the build id.
  const StreamEntry* modules = FindStream(dir, Minidump::kModuleListStream);
  ASSERT_NE(modules, nullptr);
  ASSERT_EQ(U32At(b, modules->rva), 1u);
  // One count word plus one 108-byte module entry.
  EXPECT_EQ(modules->size, 4u + 108);
  // Entry layout as read here: base at 0, size at 8, name rva at 20, CodeView size at 76 and
  // CodeView rva at 80.
  uint32 m = modules->rva + 4;
  EXPECT_EQ(U64At(b, m), 0x400000u);
  EXPECT_EQ(U32At(b, m + 8), 0x5000u);
  EXPECT_EQ(StringAt(b, U32At(b, m + 20)), "/usr/lib/libdemo.so");
  uint32 cvSize = U32At(b, m + 76), cvRva = U32At(b, m + 80);
  ASSERT_EQ(cvSize, 4u + 6);
  // The "BpEL" signature of the comment above appears as "LEpB" in file byte order, followed
  // directly by the six build-id bytes.
  EXPECT_EQ(memcmp(b.data() + cvRva, "LEpB\xde\xad\xbe\xef\x01\x02", 10), 0);

  // Memory list: the two stacks.
  const StreamEntry* memory = FindStream(dir, Minidump::kMemoryListStream);
  ASSERT_NE(memory, nullptr);
  ASSERT_EQ(U32At(b, memory->rva), 2u);
  // Each memory descriptor is 16 bytes: an 8-byte start, then a 4-byte size. The second stack's
  // start is therefore at +4+16 and its size at +4+16+8.
  EXPECT_EQ(U64At(b, memory->rva + 4 + 16), snapshot.threads[1].stack.address);
  EXPECT_EQ(U32At(b, memory->rva + 4 + 16 + 8), snapshot.threads[1].stack.bytes.size());

  // Exception: signal as the code, si_code as the flags, the fault context.
  const StreamEntry* exception = FindStream(dir, Minidump::kExceptionStream);
  ASSERT_NE(exception, nullptr);
  EXPECT_EQ(exception->size, 168u);
  // Layout as read here: thread id at 0, exception code at 8, flags at 12, fault address at 24,
  // and context size and rva at 160 and 164.
  EXPECT_EQ(U32At(b, exception->rva), 102u);
  EXPECT_EQ(U32At(b, exception->rva + 8), 11u);
  EXPECT_EQ(U32At(b, exception->rva + 12), 1u);
  EXPECT_EQ(U64At(b, exception->rva + 24), 0x10u);
  EXPECT_EQ(U32At(b, exception->rva + 160), Minidump::kContextAmd64Size);
  // The exception points at the very context written for thread 102, not at a second copy.
  EXPECT_EQ(U32At(b, exception->rva + 164), crashContextRva);

  const StreamEntry* system = FindStream(dir, Minidump::kSystemInfoStream);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->size, 56u);
  EXPECT_EQ(U16At(b, system->rva), 9);
  // The processor count is a single byte at offset 6.
  EXPECT_EQ(b[system->rva + 6], 2) << "processors";
  EXPECT_EQ(U32At(b, system->rva + 8), 6u);
  EXPECT_EQ(U32At(b, system->rva + 20), 0x8201u);
  // Family 6 comes from "cpu family". Model 85 = 0x55 fills the high byte and stepping 7 the low
  // byte, which gives 0x5507.
  EXPECT_EQ(U16At(b, system->rva + 2), 6) << "family";
  EXPECT_EQ(U16At(b, system->rva + 4), 0x5507) << "model 85, stepping 7";
  EXPECT_EQ(memcmp(b.data() + system->rva + 32, "GenuineIntel", 12), 0);
  // CPUID version word: stepping 7 in bits 0-3, the model's low nibble 5 in bits 4-7, family 6 in
  // bits 8-11 and the model's high nibble 5 in bits 16-19, which gives 0x50657.
  EXPECT_EQ(U32At(b, system->rva + 44), 0x50657u) << "CPUID version word";
  // The OS description is stored as a MINIDUMP_STRING whose rva sits at offset 24.
  EXPECT_EQ(StringAt(b, U32At(b, system->rva + 24)), snapshot.osDescription);

  // The four Linux text streams are copied byte for byte from the snapshot.
  EXPECT_EQ(BytesAt(b, *FindStream(dir, Minidump::kLinuxCpuInfoStream)), snapshot.cpuInfo);
  EXPECT_EQ(BytesAt(b, *FindStream(dir, Minidump::kLinuxProcStatusStream)), snapshot.processStatus);
  EXPECT_EQ(BytesAt(b, *FindStream(dir, Minidump::kLinuxMapsStream)), snapshot.memoryMaps);
  EXPECT_EQ(BytesAt(b, *FindStream(dir, Minidump::kLinuxAuxvStream)), snapshot.auxVector);
}

TEST(MinidumpWriter, LeavesOutTheExceptionWithoutASignal) {
  Platform::ProcessSnapshot snapshot = PreparedSnapshot();
  // A default CrashInfo carries no signal, so the exception stream is left out.
  std::vector<uint8> b = Minidump::Build(snapshot, CrashInfo(), 0);
  std::vector<StreamEntry> dir = Directory(b);
  // Eight streams: the nine of the full dump minus the exception.
  EXPECT_EQ(dir.size(), 8u);
  EXPECT_EQ(FindStream(dir, Minidump::kExceptionStream), nullptr);
  // Without a crash every thread keeps its own registers.
  const StreamEntry* threads = FindStream(dir, Minidump::kThreadListStream);
  ASSERT_NE(threads, nullptr);
  // threads->rva + 4 skips the count, + 48 moves to the second entry, and + 44 reaches its context
  // rva.
  uint32 ctx = U32At(b, threads->rva + 4 + 48 + 44);
  EXPECT_EQ(U64At(b, ctx + 0xF8), snapshot.threads[1].registers.rip);
}

TEST(MinidumpMaps, GroupsTheMappingsOfEachFile) {
  std::string maps =
      "55d0a0000000-55d0a0001000 r--p 00000000 08:01 100 /opt/app/bin/app\n"
      "55d0a0001000-55d0a0003000 r-xp 00001000 08:01 100 /opt/app/bin/app\n"
      "55d0a0003000-55d0a0004000 rw-p 00003000 08:01 100 /opt/app/bin/app\n"
      "55d0a1000000-55d0a1021000 rw-p 00000000 00:00 0 [heap]\n"
      "7f0000000000-7f0000001000 r--p 00000000 00:00 0 \n"
      "7f0000100000-7f0000180000 r--p 00000000 08:01 200 /usr/lib/libc.so.6\n"
      "7f0000180000-7f0000200000 r-xp 00080000 08:01 200 /usr/lib/libc.so.6\n"
      "7f0000300000-7f0000301000 r--p 00010000 08:01 300 /usr/lib/data.bin\n"
      "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0 [stack]\n"
      "7ffd00100000-7ffd00102000 r-xp 00000000 00:00 0 [vdso]";
  // Only the app and libc become modules. The heap, the unnamed mapping, the stack, vdso and
  // data.bin give none, and the last line still counts without a trailing newline.
  std::vector<Platform::SnapshotModule> modules = Platform::ModulesFromMaps(maps);
  ASSERT_EQ(modules.size(), 2u);
  EXPECT_EQ(modules[0].path, "/opt/app/bin/app");
  // Consecutive mappings of one file merge: the base is the first start, and the size runs to the
  // last end, 0x55d0a0004000 - 0x55d0a0000000 = 0x4000.
  EXPECT_EQ(modules[0].base, 0x55d0a0000000u);
  EXPECT_EQ(modules[0].size, 0x4000u);
  EXPECT_EQ(modules[1].path, "/usr/lib/libc.so.6");
  // 0x7f0000200000 - 0x7f0000100000 = 0x100000.
  EXPECT_EQ(modules[1].size, 0x100000u);
  EXPECT_TRUE(Platform::ModulesFromMaps("").empty());
  // Malformed lines (no range, an empty range, a start without an end) give no module rather than
  // a failure.
  EXPECT_TRUE(Platform::ModulesFromMaps("garbage\n-\n7f-\n").empty());
}

std::vector<uint8> FileBytes(const std::string& path) {
  std::string text = ReadWholeFile(path);
  return std::vector<uint8>(text.begin(), text.end());
}

// Each byte becomes two lowercase hex digits; the 3-char buffer leaves room for snprintf's
// terminator.
std::string Hex(const std::vector<uint8>& bytes) {
  std::string text;
  char digits[3];
  for (uint8 v : bytes) {
    snprintf(digits, sizeof digits, "%02x", v);
    text += digits;
  }
  return text;
}

TEST(MinidumpElf, ReadsTheBuildIdAndSurvivesCutImages) {
  std::vector<uint8> image = FileBytes("/proc/self/exe");
  ASSERT_GT(image.size(), 4096u);
  std::vector<uint8> id = Platform::ElfBuildId(image.data(), image.size());
  // At least 16 bytes, because the live test compares the first 32 hex digits.
  ASSERT_GE(id.size(), 16u) << "the test program is linked with a build id";
  // Every cut through the headers and notes gives the id or nothing.
  for (size_t size = 0; size < 4096; ++size) {
    std::vector<uint8> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
    std::vector<uint8> got = Platform::ElfBuildId(cut.data(), cut.size());
    EXPECT_TRUE(got.empty() || got == id) << size;
  }
  std::vector<uint8> notElf(image);
  // Byte 1 is the 'E' of the ELF magic; changing it must make the reader reject the image.
  notElf[1] = 'X';
  EXPECT_TRUE(Platform::ElfBuildId(notElf.data(), notElf.size()).empty());
}

TEST(MinidumpElf, ReadsOnlyTheRegularFileThatWasMapped) {
  struct stat exe;
  ASSERT_EQ(stat("/proc/self/exe", &exe), 0);
  std::vector<uint8> image = FileBytes("/proc/self/exe");
  std::vector<uint8> id = Platform::ElfBuildId(image.data(), image.size());
  // The inode acts as the identity check: the build id is read only when the file at the path
  // still has the inode recorded for the mapping.
  EXPECT_EQ(Platform::ModuleFileBuildId("/proc/self/exe", exe.st_ino), id);
  // A file replaced since it was mapped has another inode.
  EXPECT_TRUE(Platform::ModuleFileBuildId("/proc/self/exe", exe.st_ino + 1).empty());
  // A FIFO must not block the dump, a device must not be read.
  ScratchFolder folder;
  std::string fifo = folder.Path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct stat fifoInfo;
  ASSERT_EQ(stat(fifo.c_str(), &fifoInfo), 0);
  {
    // If opening or reading the FIFO blocked, the guard would end the test instead of letting it
    // hang.
    TestSupport::HangGuard guard("reading the build id of a FIFO");
    EXPECT_TRUE(Platform::ModuleFileBuildId(fifo.c_str(), fifoInfo.st_ino).empty());
  }
  struct stat zero;
  ASSERT_EQ(stat("/dev/zero", &zero), 0);
  // The inode matches here, yet /dev/zero must still give nothing, because it is a device and not
  // a regular file.
  EXPECT_TRUE(Platform::ModuleFileBuildId("/dev/zero", zero.st_ino).empty());
  // A missing file yields an empty id.
  EXPECT_TRUE(Platform::ModuleFileBuildId(folder.Path("missing").c_str(), 1).empty());
}

// --- A real crash in a child, dumped by this process and opened with LLDB ---

int gReportPipe = -1;
// This and gReportPipe are the child's pipe ends, set before the handler is installed: the handler
// reports on one and waits on the other.
int gResumePipe = -1;
// Unmapped, and not null, which the undefined-behaviour checks would catch
// before the processor does.
volatile int* volatile gBadPointer = reinterpret_cast<volatile int*>(uintptr_t{16});
// Counts parked threads that have reached MinidumpParkedThread; the child waits for 2 before it
// crashes, so both threads show up there in the dump.
std::atomic<int> gThreadsUp{0};

// Runs in the child on SIGSEGV and sends the raw CrashInfo to the parent, which runs the same
// program, so the struct layout matches. contextAddress is the ucontext's address in the child,
// for the writer to read there.
void CrashHandler(int signal, siginfo_t* info, void* context) {
  CrashInfo crash;
  crash.signal = signal;
  crash.code = info->si_code;
  crash.faultAddress = reinterpret_cast<uint64>(info->si_addr);
  crash.threadId = static_cast<int64>(syscall(SYS_gettid));
  crash.contextAddress = reinterpret_cast<uint64>(context);
  // A failed write only makes the parent's read come up short, and the parent asserts on that.
  ssize_t ignored = write(gReportPipe, &crash, sizeof crash);
  (void)ignored;
  // Once the dump is written the process must run on: the handler ends it.
  char go = 0;
  // Retries reads that fail, such as ones cut short by a signal; either a byte or end-of-file lets
  // the handler go on to exit.
  while (read(gResumePipe, &go, 1) < 0) {
  }
  // 42 is the status the parent checks to know that the handler, not the signal, ended the child.
  _exit(42);
}

// Crash handling for the calling thread on its own alternate stack, so that
// a stack overflow still reaches the handler.
void HandleCrashesOnThisThread() {
  // 64 KiB from malloc, registered for the calling thread only; SA_ONSTACK in the handler's flags
  // is what makes the signal switch to this stack.
  stack_t alternate = {};
  alternate.ss_size = 64 * 1024;
  alternate.ss_sp = malloc(alternate.ss_size);
  sigaltstack(&alternate, nullptr);
}

// noinline keeps this function as its own named frame, which the live tests count in LLDB's
// backtraces.
__attribute__((noinline)) void MinidumpParkedThread() {
  gThreadsUp.fetch_add(1);
  for (;;) pause();
}

void* ParkedThreadMain(void*) {
  MinidumpParkedThread();
  return nullptr;
}

// The three crash functions are noinline and have an empty asm barrier after each call. No call
// can then become a tail call, so the backtrace holds Inner, Middle and Outer in that order.
__attribute__((noinline)) int MinidumpCrashInner(int depth) {
  *gBadPointer = depth;
  asm volatile("" ::: "memory");
  return depth + 1;
}

__attribute__((noinline)) int MinidumpCrashMiddle(int depth) {
  int result = MinidumpCrashInner(depth + 1);
  asm volatile("" ::: "memory");
  return result + 1;
}

__attribute__((noinline)) void MinidumpCrashOuter() {
  MinidumpCrashMiddle(1);
  asm volatile("" ::: "memory");
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
// Recurses without end. Each level takes at least 512 bytes and uses frame[0] after the call, so
// the recursion cannot become a loop, and the 256 KiB stack runs out in fewer than 512 levels.
__attribute__((noinline)) int MinidumpRecurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  int below = MinidumpRecurse(depth + 1);
  asm volatile("" ::: "memory");
  return below + frame[0];
}
#pragma GCC diagnostic pop

void* OverflowThreadMain(void*) {
  // Alternate stacks are per thread, so the overflowing thread needs its own; without it the
  // handler would have to run on the exhausted stack.
  HandleCrashesOnThisThread();
  MinidumpRecurse(0);
  return nullptr;
}

// Runs the overflow on a thread with a small stack, beside the parked ones.
void MinidumpOverflowOnThread() {
  // The main thread waits in pthread_join, so the dump holds four threads: main, two parked and
  // the overflowing one.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  pthread_create(&thread, &attributes, OverflowThreadMain, nullptr);
  pthread_join(thread, nullptr);
}

// The pipe descriptors are set before the handler can run, and the crash waits until both parked
// threads have counted in. _exit(1) is reached only if `crash` returns without faulting.
[[noreturn]] void CrashingChild(int reportPipe, int resumePipe, void (*crash)()) {
  gReportPipe = reportPipe;
  gResumePipe = resumePipe;
  HandleCrashesOnThisThread();
  struct sigaction action = {};
  action.sa_sigaction = CrashHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // Only SIGSEGV is caught; the disposition applies to every thread, including the overflow thread
  // created later.
  sigaction(SIGSEGV, &action, nullptr);
  pthread_t threads[2];
  for (pthread_t& thread : threads) pthread_create(&thread, nullptr, ParkedThreadMain, nullptr);
  while (gThreadsUp.load() < 2) usleep(1000);
  crash();
  _exit(1);
}

__attribute__((noinline)) void MinidumpStopInner() {
  // SIGSTOP stops the whole process, and the parent sees it through waitpid with WUNTRACED. After
  // SIGCONT the call returns and the child exits with 43.
  raise(SIGSTOP);
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void MinidumpStopOuter() {
  MinidumpStopInner();
  asm volatile("" ::: "memory");
}

[[noreturn]] void StoppingChild() {
  pthread_t threads[2];
  for (pthread_t& thread : threads) pthread_create(&thread, nullptr, ParkedThreadMain, nullptr);
  while (gThreadsUp.load() < 2) usleep(1000);
  MinidumpStopOuter();
  _exit(43);
}


std::string ThisProgram() {
  char exe[4096];
  // readlink adds no terminator, so the returned length bounds the string; a failure gives an
  // empty path.
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  return std::string(exe, length > 0 ? static_cast<size_t>(length) : 0);
}

class MinidumpLive : public ::testing::Test {
 protected:
  // Starts a child that runs `crash` beside two parked threads, dumps it from
  // its crash handler's report, then lets it run on to its exit.
  void DumpCrashingChild(void (*crash)()) {
    // report carries the CrashInfo from child to parent, and resume carries the go-ahead from
    // parent to child.
    int report[2], resume[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(resume), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each side closes the pipe ends it does not use.
      close(report[0]);
      close(resume[1]);
      CrashingChild(report[1], resume[0], crash);
    }
    close(report[1]);
    close(resume[0]);
    // The guard bounds the whole exchange, in case the child never reports or never exits.
    TestSupport::HangGuard guard("dumping the crashed child and letting it go");
    ssize_t got = read(report[0], &info, sizeof info);
    close(report[0]);
    // The dump is attempted only when a whole CrashInfo has arrived.
    bool written = got == sizeof info && Crash_WriteMinidump(child, info, dump.c_str());
    // The writer let go of every thread: the handler reads on and exits.
    ssize_t sent = write(resume[1], "g", 1);
    close(resume[1]);
    int status = 0;
    pid_t ended = waitpid(child, &status, 0);
    bool exitedByItself = ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 42;
    // A child still running, or left in another state, is killed and reaped so that no process
    // outlives the test.
    if (ended != child || (!WIFEXITED(status) && !WIFSIGNALED(status))) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    // The assertions come after the cleanup, because a failing ASSERT returns at once and would
    // skip the resume, the wait and the kill.
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof info));
    ASSERT_TRUE(written);
    EXPECT_EQ(sent, 1);
    EXPECT_TRUE(exitedByItself) << "status " << status;
    EXPECT_EQ(info.signal, SIGSEGV);
  }

  // LLDB's account of the dump: threads, their stacks and modules. Empty
  // (and the test skipped) when LLDB is not installed.
  std::string Lldb() {
    // An empty path means lldb is not installed; the empty output then tells the caller to skip.
    std::string lldb = TestSupport::FindOnPath("lldb");
    if (lldb.empty()) return std::string();
    // The dump is opened with this executable for symbols. --no-lldbinit keeps user init files
    // from changing the output, and backtraces stop at 40 frames.
    TestSupport::ChildOutcome outcome =
        TestSupport::RunChild({lldb, "--batch", "--no-lldbinit", "--core", dump, ThisProgram(),
                               "-o", "thread list", "-o", "thread backtrace all -c 40", "-o",
                               "image list"});
    EXPECT_TRUE(outcome.started);
    return outcome.output;
  }

  // Declared before `dump`, which is built from it: members are initialised in declaration order.
  ScratchFolder folder;
  std::string dump = folder.Path("child.dmp");
  // Filled by DumpCrashingChild from the child's report; the tests read the crashed thread's id
  // from it.
  CrashInfo info;
};

// Counts overlapping matches as well, since each search resumes one character after the last hit:
// CountOf("aaa", "aa") is 2.
size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(MinidumpLive, LldbShowsTheCrashThreadsAndModules) {
  DumpCrashingChild(MinidumpCrashOuter);
  // A fatal failure inside the helper returns only from the helper, so the test has to stop here
  // itself.
  if (HasFatalFailure()) return;
  std::string out = Lldb();
  if (out.empty()) GTEST_SKIP() << "lldb is not installed (scripts/install-deps.sh)";
  EXPECT_NE(out.find("SIGSEGV"), std::string::npos) << out;
  // The crashed thread's stack, innermost first.
  size_t inner = out.find("MinidumpCrashInner");
  // Each search starts at the previous hit, so the three names must appear in this order; a
  // missing name turns every later find into npos.
  size_t middle = out.find("MinidumpCrashMiddle", inner);
  size_t outer = out.find("MinidumpCrashOuter", middle);
  EXPECT_NE(inner, std::string::npos) << out;
  EXPECT_NE(middle, std::string::npos) << out;
  EXPECT_NE(outer, std::string::npos) << out;
  // All three threads, the crashed one by its id.
  EXPECT_NE(out.find("tid = " + std::to_string(info.threadId)), std::string::npos) << out;
  // Three threads: main, which crashed, and the two parked ones.
  EXPECT_EQ(CountOf(out, "tid = "), 3u) << out;
  // The other threads' stacks unwind too.
  EXPECT_EQ(CountOf(out, "MinidumpParkedThread"), 2u) << out;
  // The program's module with its build id (LLDB prints it as a UUID).
  std::vector<uint8> image = FileBytes(ThisProgram());
  std::string id = Hex(Platform::ElfBuildId(image.data(), image.size()));
  std::string shown;
  // Dashes are dropped and letters lowercased before the comparison with the lowercase hex id, of
  // which the first 32 digits are matched.
  for (char ch : out)
    if (ch != '-') shown += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_NE(shown.find(id.substr(0, 32)), std::string::npos) << id << "\n" << out;
  EXPECT_NE(out.find("libc.so"), std::string::npos) << out;
}

TEST_F(MinidumpLive, KeepsTheStackOfAThreadThatOverflowedIt) {
  DumpCrashingChild(MinidumpOverflowOnThread);
  if (HasFatalFailure()) return;
  std::string out = Lldb();
  if (out.empty()) GTEST_SKIP() << "lldb is not installed (scripts/install-deps.sh)";
  EXPECT_NE(out.find("SIGSEGV"), std::string::npos) << out;
  // Four threads: main waiting in pthread_join, two parked threads and the one that overflowed.
  EXPECT_EQ(CountOf(out, "tid = "), 4u) << out;
  EXPECT_EQ(CountOf(out, "MinidumpParkedThread"), 2u) << out;
  // The faulting frame and the recursion under it, read from the copied stack.
  EXPECT_GE(CountOf(out, "MinidumpRecurse"), 10u) << out;
}

TEST_F(MinidumpLive, DumpsAStoppedProcessAndLeavesItStopped) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) StoppingChild();
  TestSupport::HangGuard guard("dumping a stopped child");
  int status = 0;
  // WUNTRACED makes waitpid report the stop from raise(SIGSTOP).
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  bool stopped = WIFSTOPPED(status);
  // The dump is attempted only once the child is known to be stopped.
  bool written = stopped && Crash_WriteMinidump(child, CrashInfo(), dump.c_str());
  // Still stopped after the dump: only SIGCONT lets it run on to its exit.
  std::string stat = ReadWholeFile("/proc/" + std::to_string(child) + "/stat");
  // The state letter follows the last ") ", because the command name in parentheses can itself
  // contain ") ".
  size_t nameEnd = stat.rfind(") ");
  char state = nameEnd == std::string::npos ? '?' : stat[nameEnd + 2];
  kill(child, SIGCONT);
  pid_t ended = waitpid(child, &status, 0);
  bool exitedByItself = ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 43;
  // A child that did not exit by itself with 43 is killed and reaped so that it cannot outlive the
  // test.
  if (!exitedByItself) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  // These are checked only after the child is gone, for the same reason as in DumpCrashingChild.
  ASSERT_TRUE(stopped);
  ASSERT_TRUE(written);
  // 'T' is the stopped state in /proc/<pid>/stat.
  EXPECT_EQ(state, 'T') << stat;
  EXPECT_TRUE(exitedByItself) << "status " << status;

  std::string out = Lldb();
  if (out.empty()) GTEST_SKIP() << "lldb is not installed (scripts/install-deps.sh)";
  // Three threads: main, stopped in MinidumpStopInner, and the two parked ones.
  EXPECT_EQ(CountOf(out, "tid = "), 3u) << out;
  size_t inner = out.find("MinidumpStopInner");
  EXPECT_NE(inner, std::string::npos) << out;
  EXPECT_NE(out.find("MinidumpStopOuter", inner), std::string::npos) << out;
  EXPECT_EQ(CountOf(out, "MinidumpParkedThread"), 2u) << out;
}

TEST_F(MinidumpLive, FailsWithoutAProcessOrAFolder) {
  // A process that is gone: nothing is written.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The child has been reaped, so its pid names no process, and the writer must fail without
  // creating the file.
  EXPECT_FALSE(Crash_WriteMinidump(child, CrashInfo(), dump.c_str()));
  EXPECT_NE(access(dump.c_str(), F_OK), 0);

  // A folder that does not exist.
  pid_t stopped = fork();
  ASSERT_GE(stopped, 0);
  if (stopped == 0) StoppingChild();
  TestSupport::HangGuard guard("dumping a stopped child into a missing folder");
  ASSERT_EQ(waitpid(stopped, &status, WUNTRACED), stopped);
  // The folder is not created on the way, so this write must fail.
  bool written = Crash_WriteMinidump(stopped, CrashInfo(), folder.Path("missing/x.dmp").c_str());
  // The child is killed rather than continued, since only the write's result matters here.
  kill(stopped, SIGKILL);
  waitpid(stopped, &status, 0);
  EXPECT_FALSE(written);
}

}  // namespace
