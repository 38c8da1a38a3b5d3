/*
 * Builds the full path of a settings file for one of three places: the user's own config folder,
 * the etc folder that belongs to the program's install prefix, or /etc. SettingsFilePath checks
 * its arguments, empties the buffer and then chooses a branch by place. Every branch formats
 * through Print, which leaves an empty string and ENAMETOOLONG when the path does not fit.
 */
#include "Core/Platform/SettingsFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Platform {

namespace {

template <typename... Texts>
Error Print(char* buffer, size_t size, const char* format, Texts... texts) {
  int written = std::snprintf(buffer, size, format, texts...);
  // snprintf returns the length it needed, so a result equal to size means the terminator was cut
  // off: a 10-byte buffer holds at most 9 characters.
  if (written < 0 || size_t(written) >= size) {
    if (size > 0) buffer[0] = 0;
    return Error{ENAMETOOLONG, "snprintf"};
  }
  return Error::Ok();
}

bool IsSet(const char* value) { return value && value[0] != 0; }

Error UserPlace(const char* product, const char* fileName, char* buffer, size_t size) {
  // The XDG base directory rules ignore a relative XDG_CONFIG_HOME.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (IsSet(config) && config[0] == '/')
    return Print(buffer, size, "%s/%s/%s", config, product, fileName);
  const char* home = std::getenv("HOME");
  if (!IsSet(home)) return Error{ENOENT, "getenv"};
  return Print(buffer, size, "%s/.config/%s/%s", home, product, fileName);
}

// <prefix>/bin/<program> reads <prefix>/etc; the system prefixes keep their
// settings in /etc.
Error InstallPlace(const char* programFolder, const char* fileName, char* buffer, size_t size) {
  const char* slash = programFolder ? std::strrchr(programFolder, '/') : nullptr;
  if (!slash || std::strcmp(slash + 1, "bin") != 0) return Error{ENOENT, "bin"};
  size_t prefixLength = size_t(slash - programFolder);
  char prefix[4096];
  if (prefixLength >= sizeof(prefix)) return Error{ENAMETOOLONG, "bin"};
  std::memcpy(prefix, programFolder, prefixLength);
  prefix[prefixLength] = 0;
  // A program in /bin (empty prefix) or in /usr/bin ends up with an empty prefix, which gives
  // /etc/<fileName>; a program in /opt/app/bin gives /opt/app/etc/<fileName>.
  if (prefixLength == 0 || std::strcmp(prefix, "/usr") == 0) prefix[0] = 0;
  return Print(buffer, size, "%s/etc/%s", prefix, fileName);
}

}  // namespace

Error SettingsFilePath(int32 place, const char* programFolder, const char* product,
                       const char* fileName, char* buffer, size_t size) {
  if (!buffer || size == 0 || !product || !fileName) return Error{EINVAL, "SettingsFilePath"};
  buffer[0] = 0;
  switch (place) {
    case 0: return UserPlace(product, fileName, buffer, size);
    case 1: return InstallPlace(programFolder, fileName, buffer, size);
    case 2: return Print(buffer, size, "/etc/%s", fileName);
    default: return Error{EINVAL, "SettingsFilePath"};
  }
}

}  // namespace Platform
