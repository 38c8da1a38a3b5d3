// Digests a 1 GiB file with FS_Core::HashFile and with md5sum, in one run, and
// prints the time ratio. The file lives in the temporary folder and is
// removed afterwards. Both sides read from the page cache: md5sum runs once
// before the measured rounds to warm it.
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
    double ours = 1e30, peer = 1e30;
    for (int round = 0; round < kRounds; ++round) {
      auto start = std::chrono::steady_clock::now();
      Hash::Digest digest;
      bool hashed = FS_Core::HashFile(path, digest);
      double t = Seconds(std::chrono::steady_clock::now() - start);
      if (!hashed) break;
      if (t < ours) ours = t;

      start = std::chrono::steady_clock::now();
      int status = std::system(command.c_str());
      t = Seconds(std::chrono::steady_clock::now() - start);
      if (status != 0) break;
      if (t < peer) peer = t;
      result = 0;
    }
    if (result == 0) {
      double mib = double(kFileSize) / (1 << 20);
      std::printf("HashFile  1 GiB: %.3f s (%.0f MiB/s)\n", ours, mib / ours);
      std::printf("md5sum    1 GiB: %.3f s (%.0f MiB/s)\n", peer, mib / peer);
      std::printf("ratio HashFile/md5sum time: %.2f (best of %d)\n", ours / peer, kRounds);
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
