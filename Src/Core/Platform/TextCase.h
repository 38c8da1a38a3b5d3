#pragma once
// Case mapping of single UTF-16 code units with the system's wide-character
// tables. The mapping is fixed at a UTF-8 aware locale made once for the
// process, so it never depends on whatever global locale the program set.
#include "Core/Lib/Types.h"

namespace Platform {

// The simple upper-case (lower-case) mapping of one code unit; units without
// a mapping, surrogate halves included, come back unchanged.
tchar ToUpperWide(tchar ch);
tchar ToLowerWide(tchar ch);

}  // namespace Platform
