#pragma once
// Turns a process snapshot into minidump bytes. Kept apart from collecting
// the snapshot so the file layout can be checked from prepared input.
#include <vector>

#include "Core/Framework/Crash/Minidump.h"
#include "Core/Platform/ProcessSnapshot.h"

namespace Minidump {

constexpr uint32 kSignature = 0x504d444d;  // "MDMP"
constexpr uint32 kVersion = 0xa793;

enum StreamType : uint32 {
  kThreadListStream = 3,
  kModuleListStream = 4,
  kMemoryListStream = 5,
  kExceptionStream = 6,
  kSystemInfoStream = 7,
  kLinuxCpuInfoStream = 0x47670003,
  kLinuxProcStatusStream = 0x47670004,
  kLinuxAuxvStream = 0x47670008,
  kLinuxMapsStream = 0x47670009,
};

constexpr uint16 kProcessorAmd64 = 9;
constexpr uint32 kPlatformLinux = 0x8201;
// CodeView record of ELF modules: "BpEL" and the build id bytes.
constexpr uint32 kCodeViewElfSignature = 0x4270454c;
constexpr uint32 kContextAmd64Size = 1232;

// The dump of `snapshot`; the exception stream describes `crash` when it
// names a signal, with its thread's registers at the fault.
std::vector<uint8> Build(const Platform::ProcessSnapshot& snapshot, const CrashInfo& crash,
                         uint32 timeStamp);

}  // namespace Minidump
