#pragma once
// What the archive writer and reader share about zlib: the names its result
// codes are printed with, and its allocations on the archive heap.
#include <zlib.h>

#include "Core/Lib/Text/String.h"

// "Z_ERRNO" ... "Z_VERSION_ERROR" for the error codes, the number in decimal
// for anything else.
String Archive_ZlibResultName(int32 result);

// A stream whose internal state comes from the archive heap; call before
// deflateInit/inflateInit.
void Archive_PrepareZStream(z_stream& stream);
