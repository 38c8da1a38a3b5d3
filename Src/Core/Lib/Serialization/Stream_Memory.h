#pragma once
// A stream over memory: either a read/write window over a caller's buffer, or
// a growable buffer of its own (on the stream heap). Every failure is fatal;
// no operation returns a short count.
#include "Core/Lib/Serialization/Stream.h"

class Stream_Memory : public Stream {
 public:
  // A window over [begin, end) that the caller keeps owning. Writing past its
  // end moves the data into an owned, growing buffer; the caller's buffer is
  // left as it was from then on.
  Stream_Memory(const StringRef& name, void* begin, void* end, StreamMode mode,
                Endian endian = Endian::kLittle);
  // A read-only window over constant data.
  Stream_Memory(const StringRef& name, const void* begin, const void* end,
                Endian endian = Endian::kLittle);
  // A growable write stream; the buffer is made by the first Write.
  Stream_Memory(Endian endian, const StringRef& name);
  ~Stream_Memory() override;

  bool Seek(int64 offset, SeekOrigin origin) override;
  int64 Tell() override;
  bool IsValid() override { return true; }
  void Flush() override {}
  uint64 Read(void* destination, uint64 size) override;
  uint64 Write(const void* source, uint64 size) override;

  // The buffer (null before a growable stream's first write). The data
  // written are the first Tell() bytes; callers read them in place.
  const uint8* Data() const { return begin; }
  uint8* Data() { return begin; }
  uint64 Capacity() const { return uint64(end - begin); }
  bool OwnsBuffer() const { return owns; }

 private:
  void Grow(uint64 size);

  uint8* begin = nullptr;
  uint8* end = nullptr;
  uint8* cursor = nullptr;
  bool owns = false;
  bool readOnly = false;  // a window over constant data: never written in place
};
