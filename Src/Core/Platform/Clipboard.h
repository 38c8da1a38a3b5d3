#pragma once
// The desktop clipboard.
#include "Core/Lib/Types.h"

namespace Platform {

// Puts UTF-8 text on the clipboard. False when there is no clipboard to use
// (no graphical session, no clipboard tool) or it could not be set.
bool CopyTextToClipboard(const char* text, size_t size);

}  // namespace Platform
