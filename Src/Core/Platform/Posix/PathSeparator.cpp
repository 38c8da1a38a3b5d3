/*
 * Sets the forward slash as separator, the backslash as alternative.
 */
#include "Core/Platform/PathSeparator.h"

namespace Platform {

const tchar kPathSeparator = u'/';
const tchar kOtherPathSeparator = u'\\';

}  // namespace Platform
