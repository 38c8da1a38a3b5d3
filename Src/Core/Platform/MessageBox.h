#pragma once
// A blocking message for the person in front of the program.
#include "Core/Lib/Types.h"

namespace Platform {

// Shows an error message with its title (UTF-8) and waits until the user has
// acknowledged it. False, without waiting, when nobody can be asked (no
// interactive session).
bool ShowErrorMessage(const char* title, const char* text);

}  // namespace Platform
