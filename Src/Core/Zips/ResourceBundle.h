#pragma once
// An archive linked into the executable as the resource "BUNDLE", read entry
// by entry. The reporter carries its trusted certificates this way. A missing
// or damaged bundle gives false or empty results, never a crash.
#include "Core/Lib/Text/String.h"

class Archive;
class ByteBuffer;

class ResourceBundle {
 public:
  ResourceBundle() = default;
  ~ResourceBundle() { Release(); }
  ResourceBundle(const ResourceBundle&) = delete;
  ResourceBundle& operator=(const ResourceBundle&) = delete;

  // Loads the table of the resource "BUNDLE" of the given type. False when
  // the executable has no such resource (the loader prints why) or when it
  // is not a sound archive.
  bool Open(const StringRef& type);
  // The entry's content (name compared without ASCII case), resized to fit.
  // False when the bundle is not open, the entry is missing (silently) or it
  // cannot be inflated (with an error line).
  bool ReadBytes(const StringRef& name, ByteBuffer& buffer);
  // The entry's bytes, or empty text when it cannot be read.
  NarrowString Read(const StringRef& name);
  // Frees the archive table; the resource bytes belong to the executable.
  void Release();

  bool IsOpen() const { return archive != nullptr; }

 private:
  const uint8* data = nullptr;
  uint32 size = 0;
  Archive* archive = nullptr;
};
