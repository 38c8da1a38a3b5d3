#include "Core/Framework/Crash/Minidump.h"

#include <ctime>

#include "Core/Framework/Crash/MinidumpWriter.h"
#include "Core/Platform/File.h"

bool Crash_WriteMinidump(int64 pid, const CrashInfo& info, const char* path) {
  Platform::SnapshotRequest request;
  request.processId = pid;
  request.crashThreadId = info.threadId;
  request.crashContextAddress = info.contextAddress;
  Platform::ProcessSnapshot snapshot;
  if (!Platform::CollectProcessSnapshot(request, snapshot)) return false;

  std::vector<uint8> bytes =
      Minidump::Build(snapshot, info, static_cast<uint32>(std::time(nullptr)));
  Platform::FileHandle file = Platform::kInvalidFile;
  if (Platform::OpenFile(path, Platform::FileOpenMode::kWrite, file).Failed()) return false;
  size_t done = 0;
  bool complete = !Platform::WriteFile(file, bytes.data(), bytes.size(), done).Failed() &&
                  done == bytes.size();
  complete = !Platform::FlushFile(file).Failed() && complete;
  complete = !Platform::CloseFile(file).Failed() && complete;
  return complete;
}
