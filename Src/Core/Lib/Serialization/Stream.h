#pragma once
// The framework's byte stream. Files, sockets and memory blocks all present
// the same eight virtual operations, so the archive code, the JSON writer and
// the log output can write to any of them. The typed transfers on top move
// arrays of fixed-size elements in the stream's byte order.
#include <type_traits>

#include "Core/Lib/Text/StringRef.h"

enum class StreamMode : int32 { kRead = 0, kWrite = 1 };

// Byte order of the typed transfers. Big-endian reverses every element's
// bytes on this little-endian platform; little-endian moves them as they lie.
enum class Endian : int32 { kBig = 0, kLittle = 1 };

enum class SeekOrigin : int32 { kCurrent = 0, kEnd = 1, kBegin = 2 };

class Stream {
 public:
  static constexpr int32 kNameCapacity = 128;

  // The name is copied and cut to kNameCapacity - 1 code units.
  Stream(const StringRef& name, StreamMode mode, Endian endian);
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // The slot order of these eight operations is fixed: do not reorder.
  virtual ~Stream();
  virtual bool Seek(int64 offset, SeekOrigin origin) = 0;
  virtual int64 Tell() = 0;
  // Whether the underlying resource is usable (open file, connected socket).
  virtual bool IsValid() = 0;
  virtual void Flush() = 0;
  // Identity: whether other is this very stream.
  virtual bool IsSame(const Stream* other) const;
  virtual uint64 Read(void* destination, uint64 size) = 0;
  virtual uint64 Write(const void* source, uint64 size) = 0;

  StreamMode GetMode() const { return mode; }
  // Turns a stream that was written into one that is read, or back.
  void SetMode(StreamMode newMode) { mode = newMode; }
  Endian GetEndian() const { return endian; }
  // Zero-terminated display name for messages.
  const tchar* GetName() const { return name; }

  // Writes count elements of elementSize bytes in the stream's byte order.
  // The stream must be in write mode. True when every byte was written.
  bool WriteElements(const void* source, uint32 elementSize, uint64 count);
  // Reads count elements into destination, undoing the stream's byte order.
  // The stream must be in read mode. True when every byte was read.
  bool ReadElements(void* destination, uint32 elementSize, uint64 count);
  // The text's bytes, without a terminator.
  bool WriteText(const NarrowStringRef& text);

  template <typename T>
  bool WriteValue(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "plain values only");
    return WriteElements(&value, uint32(sizeof(T)), 1);
  }
  template <typename T>
  bool ReadValue(T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "plain values only");
    return ReadElements(&value, uint32(sizeof(T)), 1);
  }

 private:
  Endian endian;
  StreamMode mode;
  tchar name[kNameCapacity];
};
