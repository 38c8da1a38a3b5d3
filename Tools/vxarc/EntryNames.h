#pragma once
// Whether an entry name from an archive may become a path below the
// extraction folder. Archives come from other machines, so a name must not
// be able to point anywhere else.
#include "Core/Lib/Text/StringRef.h"

// Null when the name is a plain relative path of '/'-separated components;
// otherwise why it is refused.
const char* EntryName_Refusal(const NarrowStringRef& name);
