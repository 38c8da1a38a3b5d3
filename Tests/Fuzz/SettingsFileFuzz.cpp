// The settings files as anyone may have written them: the input is the
// program's JSON settings file, then a zero byte, then a shared credentials
// file (INI profiles). Both are written to a scratch folder and read the way
// the reporter reads them, with nothing from the environment; reading never
// crashes nor ends the process, every limit stays in its range and the list
// of missing settings agrees with what was read.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "Core/Framework/Net/S3Settings.h"
#include "FuzzText.h"

extern char** environ;

namespace {

std::string folder;
std::u16string settingsPath;

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void RemoveFolder() {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}

bool InRange(int32 value) { return value >= 0 && value <= 999999999; }

bool Mentions(const String& list, const char* name) {
  NarrowString text(list);
  return std::strstr(text.Data(), name) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzText_Init();
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  folder = (base / ("vx_settings_fuzz_" + std::to_string(std::random_device()()))).string();
  std::filesystem::create_directories(folder, error);
  std::atexit(&RemoveFolder);
  // Only the files below count: every variable the settings read is cleared,
  // and the home folder is the scratch folder.
  for (bool again = true; again;) {
    again = false;
    for (char** entry = environ; *entry; ++entry) {
      std::string name(*entry, std::strcspn(*entry, "="));
      if (name.rfind("AWS_", 0) == 0 || name.rfind("DROPVANE_", 0) == 0 || name == "USERPROFILE") {
        unsetenv(name.c_str());
        again = true;
        break;
      }
    }
  }
  setenv("HOME", folder.c_str(), 1);
  setenv("AWS_SHARED_CREDENTIALS_FILE", (folder + "/credentials").c_str(), 1);
  std::string json = folder + "/S3Dropvane.json";
  settingsPath.assign(json.begin(), json.end());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kFuzzTextMaxBytes) return 0;
  const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  size_t jsonSize = split ? size_t(split - data) : size;
  WriteFile(folder + "/S3Dropvane.json", data, jsonSize);
  if (split) {
    WriteFile(folder + "/credentials", split + 1, size - jsonSize - 1);
  } else {
    std::error_code error;
    std::filesystem::remove(folder + "/credentials", error);
  }

  S3Settings settings = S3Settings_LoadFrom(StringRef(settingsPath.c_str(), int32(settingsPath.size())));
  if (!InRange(settings.connectTimeoutSeconds) || !InRange(settings.lowSpeedBytesPerSecond) ||
      !InRange(settings.lowSpeedSeconds) || !InRange(settings.replyTimeoutSeconds))
    std::abort();
  if (settings.region.IsEmpty()) std::abort();
  String missing = S3Settings_Missing(settings);
  if (Mentions(missing, "AWS_ACCESS_KEY_ID") != settings.accessKeyId.IsEmpty()) std::abort();
  if (Mentions(missing, "AWS_SECRET_ACCESS_KEY") != settings.secretAccessKey.IsEmpty()) std::abort();
  if (Mentions(missing, "DROPVANE_BUCKET") != settings.bucket.IsEmpty()) std::abort();
  return 0;
}
