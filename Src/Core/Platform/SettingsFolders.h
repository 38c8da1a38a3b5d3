#pragma once
// Where the system keeps a program's settings files besides the program's own
// folder: the user's configuration folder, then the configuration folder of
// the installation the program belongs to, then the system's. Paths are UTF-8
// with the native separator.
#include "Core/Platform/PlatformError.h"

namespace Platform {

// How many places SettingsFilePath knows; place 0 is the most specific.
constexpr int32 kSettingsPlaceCount = 3;

// The path of the settings file `fileName` of the program `product` (its
// executable in `programFolder`, no trailing separator) at `place`:
//   0  the user's:   $XDG_CONFIG_HOME/<product>/<fileName>, else
//                    $HOME/.config/<product>/<fileName>
//   1  the install:  <prefix>/etc/<fileName> for a program in <prefix>/bin
//                    (/etc/<fileName> for /usr/bin and /bin)
//   2  the system's: /etc/<fileName>
// ENOENT when a place does not apply (no home folder, a program outside a
// bin folder), ENAMETOOLONG when the path does not fit `buffer`. Whether the
// file exists is the caller's question.
Error SettingsFilePath(int32 place, const char* programFolder, const char* product,
                       const char* fileName, char* buffer, size_t size);

}  // namespace Platform
