#include "Core/Framework/Crash/MinidumpWriter.h"

#include <cstdlib>
#include <cstring>

#include "Core/Lib/Text/Conversions.h"

namespace Minidump {
namespace {

using Platform::CpuRegisters;

// Where a piece of the file lies (MINIDUMP_LOCATION_DESCRIPTOR).
struct Location {
  uint32 size = 0;
  uint32 rva = 0;
};

// Appends little-endian fields; every structure of the format is packed, so
// it is written field by field rather than copied from a C++ struct.
class ByteWriter {
 public:
  std::vector<uint8> bytes;

  uint32 Offset() const { return static_cast<uint32>(bytes.size()); }
  void Align(uint32 to) {
    while (bytes.size() % to != 0) bytes.push_back(0);
  }
  void U8(uint8 v) { bytes.push_back(v); }
  void U16(uint16 v) { Raw(&v, sizeof v); }
  void U32(uint32 v) { Raw(&v, sizeof v); }
  void U64(uint64 v) { Raw(&v, sizeof v); }
  void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  void Raw(const void* data, size_t size) {
    const uint8* p = static_cast<const uint8*>(data);
    bytes.insert(bytes.end(), p, p + size);
  }
  void PutLocation(const Location& at) {
    U32(at.size);
    U32(at.rva);
  }
  void PatchU32(uint32 offset, uint32 v) { memcpy(bytes.data() + offset, &v, sizeof v); }
  Location Blob(const void* data, size_t size) {
    Align(8);
    Location at{static_cast<uint32>(size), Offset()};
    Raw(data, size);
    return at;
  }
};

// MINIDUMP_STRING: byte length, then UTF-16 text and a terminating zero.
uint32 PutString(ByteWriter& out, const std::string& text) {
  FromUtf8 wide(text.data(), static_cast<int32>(text.size()), TextForm::kSystemName);
  out.Align(4);
  uint32 rva = out.Offset();
  out.U32(static_cast<uint32>(wide.Length()) * 2);
  for (int32 i = 0; i < wide.Length(); ++i) out.U16(static_cast<uint16>(wide.Data()[i]));
  out.U16(0);
  return rva;
}

// CONTEXT_AMD64 with the control, integer, segment and (when known)
// floating-point parts filled.
Location PutContext(ByteWriter& out, const CpuRegisters& r) {
  constexpr uint32 kAmd64 = 0x00100000;
  constexpr uint32 kControl = 0x1, kInteger = 0x2, kSegments = 0x4, kFloatingPoint = 0x8;
  out.Align(16);
  uint32 start = out.Offset();
  out.Zeros(6 * 8);  // P1Home..P6Home
  uint32 flags = kAmd64 | kControl | kInteger | kSegments | (r.hasFloatState ? kFloatingPoint : 0);
  out.U32(flags);
  uint32 mxcsr = 0;
  if (r.hasFloatState) memcpy(&mxcsr, r.floatState + 24, sizeof mxcsr);
  out.U32(mxcsr);
  out.U16(r.cs); out.U16(r.ds); out.U16(r.es); out.U16(r.fs); out.U16(r.gs); out.U16(r.ss);
  out.U32(r.eflags);
  out.Zeros(6 * 8);  // Dr0..Dr3, Dr6, Dr7
  for (uint64 v : {r.rax, r.rcx, r.rdx, r.rbx, r.rsp, r.rbp, r.rsi, r.rdi, r.r8, r.r9, r.r10,
                   r.r11, r.r12, r.r13, r.r14, r.r15, r.rip}) {
    out.U64(v);
  }
  // The FXSAVE image is the format's XMM_SAVE_AREA32 as it stands.
  if (r.hasFloatState) {
    out.Raw(r.floatState, sizeof r.floatState);
  } else {
    out.Zeros(sizeof r.floatState);
  }
  out.Zeros(26 * 16 + 8 + 5 * 8);  // vector registers and control, branch records
  return Location{out.Offset() - start, start};
}

// The first processor's identity from the cpuinfo text: vendor, family,
// model and stepping.
struct CpuIdentity {
  char vendor[12] = {};
  uint32 family = 0, model = 0, stepping = 0;
};

CpuIdentity ReadCpuIdentity(const std::string& cpuInfo) {
  CpuIdentity cpu;
  auto valueOf = [&](const char* key) -> std::string {
    size_t line = 0;
    while (line < cpuInfo.size()) {
      size_t end = cpuInfo.find('\n', line);
      if (end == std::string::npos) end = cpuInfo.size();
      if (end == line) break;  // the first processor's block ends at a blank line
      size_t colon = cpuInfo.find(':', line);
      if (colon < end) {
        size_t keyEnd = cpuInfo.find_last_not_of(" \t", colon - 1);
        if (keyEnd != std::string::npos && keyEnd >= line &&
            cpuInfo.compare(line, keyEnd + 1 - line, key) == 0) {
          size_t valueStart = cpuInfo.find_first_not_of(" \t", colon + 1);
          return valueStart < end ? cpuInfo.substr(valueStart, end - valueStart) : std::string();
        }
      }
      line = end + 1;
    }
    return std::string();
  };
  std::string vendor = valueOf("vendor_id");
  memcpy(cpu.vendor, vendor.data(), vendor.size() < 12 ? vendor.size() : 12);
  cpu.family = static_cast<uint32>(strtoul(valueOf("cpu family").c_str(), nullptr, 10));
  cpu.model = static_cast<uint32>(strtoul(valueOf("model").c_str(), nullptr, 10));
  cpu.stepping = static_cast<uint32>(strtoul(valueOf("stepping").c_str(), nullptr, 10));
  return cpu;
}

Location PutTextStream(ByteWriter& out, const std::string& text) {
  return out.Blob(text.data(), text.size());
}

}  // namespace

std::vector<uint8> Build(const Platform::ProcessSnapshot& snapshot, const CrashInfo& crash,
                         uint32 timeStamp) {
  ByteWriter out;
  const bool hasException = crash.signal != 0;
  const uint32 streamCount = 8 + (hasException ? 1 : 0);

  // MINIDUMP_HEADER, then the stream directory right behind it.
  out.U32(kSignature);
  out.U32(kVersion);
  out.U32(streamCount);
  out.U32(32);  // directory RVA
  out.U32(0);   // checksum
  out.U32(timeStamp);
  out.U64(0);   // flags: a normal dump
  const uint32 directory = out.Offset();
  out.Zeros(streamCount * 12);
  uint32 written = 0;
  auto addStream = [&](uint32 type, Location at) {
    uint32 entry = directory + written * 12;
    out.PatchU32(entry, type);
    out.PatchU32(entry + 4, at.size);
    out.PatchU32(entry + 8, at.rva);
    ++written;
  };

  // Thread contexts and stacks first, so the lists can point at them.
  const size_t threadCount = snapshot.threads.size();
  std::vector<Location> contexts(threadCount), stacks(threadCount);
  Location crashContext;
  for (size_t i = 0; i < threadCount; ++i) {
    const Platform::SnapshotThread& thread = snapshot.threads[i];
    bool crashed = hasException && snapshot.hasCrashRegisters && thread.threadId == crash.threadId;
    contexts[i] = PutContext(out, crashed ? snapshot.crashRegisters : thread.registers);
    if (crashed) crashContext = contexts[i];
    stacks[i] = out.Blob(thread.stack.bytes.data(), thread.stack.bytes.size());
  }
  if (hasException && crashContext.size == 0) {
    for (size_t i = 0; i < threadCount; ++i) {
      if (snapshot.threads[i].threadId == crash.threadId) crashContext = contexts[i];
    }
  }

  // MINIDUMP_THREAD_LIST
  out.Align(8);
  Location threadList{0, out.Offset()};
  out.U32(static_cast<uint32>(threadCount));
  for (size_t i = 0; i < threadCount; ++i) {
    const Platform::SnapshotThread& thread = snapshot.threads[i];
    out.U32(static_cast<uint32>(thread.threadId));
    out.U32(0);  // suspend count
    out.U32(0);  // priority class
    out.U32(0);  // priority
    out.U64(0);  // thread environment block
    out.U64(thread.stack.address);
    out.PutLocation(stacks[i]);
    out.PutLocation(contexts[i]);
  }
  threadList.size = out.Offset() - threadList.rva;
  addStream(kThreadListStream, threadList);

  // MINIDUMP_MODULE_LIST: names and CodeView records, then the entries.
  const size_t moduleCount = snapshot.modules.size();
  std::vector<uint32> names(moduleCount);
  std::vector<Location> codeViews(moduleCount);
  for (size_t i = 0; i < moduleCount; ++i) {
    const Platform::SnapshotModule& module = snapshot.modules[i];
    names[i] = PutString(out, module.path);
    out.Align(4);
    codeViews[i].rva = out.Offset();
    out.U32(kCodeViewElfSignature);
    out.Raw(module.buildId.data(), module.buildId.size());
    codeViews[i].size = out.Offset() - codeViews[i].rva;
  }
  out.Align(8);
  Location moduleList{0, out.Offset()};
  out.U32(static_cast<uint32>(moduleCount));
  for (size_t i = 0; i < moduleCount; ++i) {
    const Platform::SnapshotModule& module = snapshot.modules[i];
    out.U64(module.base);
    out.U32(static_cast<uint32>(module.size));
    out.U32(0);  // checksum
    out.U32(0);  // time stamp
    out.U32(names[i]);
    out.Zeros(13 * 4);  // VS_FIXEDFILEINFO: no version resource on this platform
    out.PutLocation(codeViews[i]);
    out.PutLocation(Location{});  // misc record
    out.U64(0);
    out.U64(0);
  }
  moduleList.size = out.Offset() - moduleList.rva;
  addStream(kModuleListStream, moduleList);

  // MINIDUMP_MEMORY_LIST: the stacks.
  out.Align(8);
  Location memoryList{0, out.Offset()};
  out.U32(static_cast<uint32>(threadCount));
  for (size_t i = 0; i < threadCount; ++i) {
    out.U64(snapshot.threads[i].stack.address);
    out.PutLocation(stacks[i]);
  }
  memoryList.size = out.Offset() - memoryList.rva;
  addStream(kMemoryListStream, memoryList);

  // MINIDUMP_EXCEPTION_STREAM: on Linux the code is the signal number and
  // the flags carry si_code.
  if (hasException) {
    out.Align(8);
    Location exception{0, out.Offset()};
    out.U32(static_cast<uint32>(crash.threadId));
    out.U32(0);
    out.U32(static_cast<uint32>(crash.signal));
    out.U32(static_cast<uint32>(crash.code));
    out.U64(0);  // nested exception record
    out.U64(crash.faultAddress);
    out.U32(0);  // parameters
    out.U32(0);
    out.Zeros(15 * 8);
    out.PutLocation(crashContext);
    exception.size = out.Offset() - exception.rva;
    addStream(kExceptionStream, exception);
  }

  // MINIDUMP_SYSTEM_INFO
  uint32 osText = PutString(out, snapshot.osDescription);
  out.Align(8);
  Location systemInfo{0, out.Offset()};
  CpuIdentity cpu = ReadCpuIdentity(snapshot.cpuInfo);
  out.U16(kProcessorAmd64);
  out.U16(static_cast<uint16>(cpu.family));
  out.U16(static_cast<uint16>((cpu.model << 8) | (cpu.stepping & 0xff)));
  out.U8(static_cast<uint8>(snapshot.processorCount > 255 ? 255 : snapshot.processorCount));
  out.U8(0);   // product type
  out.U32(snapshot.osMajor);
  out.U32(snapshot.osMinor);
  out.U32(snapshot.osBuild);
  out.U32(kPlatformLinux);
  out.U32(osText);
  out.U16(0);  // suite mask
  out.U16(0);
  // CPU_INFORMATION for x86: vendor, then the version word as CPUID leaf 1
  // reports it (family and model split into base and extended fields).
  out.Raw(cpu.vendor, sizeof cpu.vendor);
  uint32 baseFamily = cpu.family < 0xf ? cpu.family : 0xf;
  uint32 version = (cpu.stepping & 0xf) | (cpu.model & 0xf) << 4 | baseFamily << 8 |
                   (cpu.model >> 4 & 0xf) << 16 | (cpu.family - baseFamily) << 20;
  out.U32(version);
  out.Zeros(8);  // feature bits
  systemInfo.size = out.Offset() - systemInfo.rva;
  addStream(kSystemInfoStream, systemInfo);

  addStream(kLinuxCpuInfoStream, PutTextStream(out, snapshot.cpuInfo));
  addStream(kLinuxProcStatusStream, PutTextStream(out, snapshot.processStatus));
  addStream(kLinuxMapsStream, PutTextStream(out, snapshot.memoryMaps));
  addStream(kLinuxAuxvStream, PutTextStream(out, snapshot.auxVector));
  return std::move(out.bytes);
}

}  // namespace Minidump
