#pragma once
// Compresses one entry's content into a complete zlib stream at the default
// level, the form every archive block takes.
#include "Core/Lib/Text/String.h"

class ByteBuffer;
struct File;

// Deflates size bytes at data into exactly one of memory (appended) or file
// (written at its position). entryName names the entry in error lines.
// compressedSize receives the stream's length. False on a zlib or write
// failure, after printing why (write failures are reported by the file).
bool Archive_Deflate(const uint8* data, uint64 size, const StringRef& entryName, ByteBuffer* memory,
                     File* file, uint64& compressedSize);
