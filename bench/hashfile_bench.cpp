// Digests a 1 GiB file with FS_Core::HashFile and with md5sum, in one run, and
// prints the time ratios, warm and cold:
//   warm  both read from the page cache (md5sum runs once before the rounds);
//   cold  the file is dropped from the page cache before every single run of
//         either tool (written out, then advised away), so both read it from
//         the device.
// The file lives in the temporary folder and is removed afterwards.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/FileOnDisk.h"
#include "Core/Framework/Mem/Mem.h"
#include "Core/Lib/Hash/Hash.h"
#include "Core/Lib/Text/Conversions.h"
#include "Core/Platform/File.h"
#include "Core/Platform/Uuid.h"

namespace {

constexpr uint64 kFileSize = 1ull << 30;
constexpr uint64 kPiece = 64ull << 20;
constexpr int kRounds = 3;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

bool WriteInput(const String& path) {
  File* file = FS_Core::OpenFileWrite(path);
  if (!file) return false;
  uint8* piece = static_cast<uint8*>(Mem::Alloc(Mem::kHeapTool, size_t(kPiece), 0, __FILE__, __LINE__));
  uint64 state = 0x9E3779B97F4A7C15ull;
  bool ok = true;
  for (uint64 written = 0; ok && written < kFileSize; written += kPiece) {
    for (uint64 i = 0; i < kPiece; i += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::memcpy(piece + i, &state, 8);
    }
    ok = file->Write(piece, kPiece) == kPiece;
  }
  Mem::Free(Mem::kHeapTool, piece, __FILE__, __LINE__);
  FS_Core::CloseFile(file);
  return ok;
}

// Leaves none of the file in the page cache.
bool DropCached(const String& path) {
  File* file = FS_Core::OpenFileRead(path);
  if (!file) return false;
  Platform::Error error =
      Platform::AdviseFileAccess(file->platform.file, Platform::FileAccessHint::kDropCached);
  FS_Core::CloseFile(file);
  return !error.Failed();
}

struct Best {
  double ours = 1e30;
  double peer = 1e30;
};

// One round: HashFile, then md5sum, each from a cold cache when asked.
bool Round(const String& path, const std::string& command, bool cold, Best& best) {
  if (cold && !DropCached(path)) return false;
  auto start = std::chrono::steady_clock::now();
  Hash::Digest digest;
  bool hashed = FS_Core::HashFile(path, digest);
  double t = Seconds(std::chrono::steady_clock::now() - start);
  if (!hashed) return false;
  if (t < best.ours) best.ours = t;

  if (cold && !DropCached(path)) return false;
  start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  t = Seconds(std::chrono::steady_clock::now() - start);
  if (status != 0) return false;
  if (t < best.peer) best.peer = t;
  return true;
}

void Print(const char* name, const Best& best) {
  double mib = double(kFileSize) / (1 << 20);
  std::printf("%s HashFile  1 GiB: %.3f s (%.0f MiB/s)\n", name, best.ours, mib / best.ours);
  std::printf("%s md5sum    1 GiB: %.3f s (%.0f MiB/s)\n", name, best.peer, mib / best.peer);
  std::printf("%s ratio HashFile/md5sum time: %.2f (best of %d)\n", name, best.ours / best.peer, kRounds);
}

int Run() {
  char uuid[Platform::kUuidTextSize];
  Platform::CreateRandomUuid(uuid);
  String path = FS_Core::GetTempFolder();
  path.Append(NarrowStringRef("hashfile_bench_"));
  path.Append(NarrowStringRef(uuid));
  path.Append(NarrowStringRef(".bin"));
  ToUtf8 narrowPath(path);
  std::string command = std::string("md5sum '") + narrowPath.Data() + "' > /dev/null";

  int result = 1;
  if (!WriteInput(path)) {
    std::fprintf(stderr, "could not write %s\n", narrowPath.Data());
  } else if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "md5sum is not usable\n");
  } else {
    Best warm, cold;
    bool ok = true;
    for (int round = 0; ok && round < kRounds; ++round) ok = Round(path, command, false, warm);
    for (int round = 0; ok && round < kRounds; ++round) ok = Round(path, command, true, cold);
    if (ok) {
      Print("warm", warm);
      Print("cold", cold);
      result = 0;
    } else {
      std::fprintf(stderr, "a round failed\n");
    }
  }
  FS_Core::RemoveFile(path, true);
  return result;
}

}  // namespace

int main() {
  Mem::Init(0, nullptr);
  const tchar* args[] = {u"hashfile_bench"};
  FS_Init(1, args);
  int result = Run();
  FS_Shutdown();
  Mem::Shutdown();
  return result;
}
