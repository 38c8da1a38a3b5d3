#pragma once
// What a crash record names: the component, the database server, the
// database and the collection. Kept in fixed storage so the crash capture can
// read them at any moment without allocating.
#include "Core/Lib/Types.h"

// At most this many characters, plus the terminator.
constexpr int32 kReportSettingLength = 256;

const tchar* Framework_GetComponent();   // "-component", default "Unknown"
const tchar* Framework_GetServer();      // "-server", default from the environment
const tchar* Framework_GetDatabase();    // "-database", default "crashes"
const tchar* Framework_GetCollection();  // "-collection", default "Unknown"

// Sets the defaults, then takes "-component", "-server", "-database" and
// "-collection" (each with the argument after it) from the arguments after
// the program name. Allocates nothing.
void ReportSettings_Read(const tchar* const* argv, int32 argc);
