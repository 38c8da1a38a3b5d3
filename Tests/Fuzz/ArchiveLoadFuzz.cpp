// Arbitrary bytes loaded as an archive, with every entry read: damaged
// archives are refused, never read outside the data, never end the process,
// and an entry never yields more than its table size.
#include <cstdlib>
#include <cstring>

#include "Core/Framework/Mem/Mem.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Serialization/Stream_Memory.h"
#include "Core/Zips/Archive.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Mem::Init(0, nullptr);
  Output_SetThreadFlags(0);  // the reports of damaged input are expected
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the end is caught by the sanitizer.
  uint8* bytes = static_cast<uint8*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(bytes, data, size);

  {
    Archive archive;
    Stream_Memory input(_("fuzz"), bytes, bytes + size);
    if (archive.Load(input)) {
      for (int32 i = 0; i < archive.GetEntryCount(); ++i) {
        const ArchiveTOCEntry& entry = archive.GetEntry(i);
        if (entry.blockOffset + entry.compressedSize > size) std::abort();
        Stream_Memory window(_("fuzz"), bytes, bytes + size);
        Stream_Memory output(Endian::kLittle, _("entry"));
        bool read = archive.ReadEntryAt(i, window, output);
        uint64 produced = uint64(output.Tell());
        if (produced > entry.uncompressedSize) std::abort();
        if (read && produced != entry.uncompressedSize) std::abort();
        // Names need not be valid UTF-8; looking them up must still be safe.
        archive.FindEntry(String(entry.name.ToRef()));
      }
    } else if (archive.GetEntryCount() != 0) {
      std::abort();
    }
  }
  std::free(bytes);
  return 0;
}
