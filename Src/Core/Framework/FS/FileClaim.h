#pragma once
// An exclusive claim on a file, shared by every process of this program:
// only the holder of a claim may send or delete the file. A writer claims
// what it is writing, a sender what it is sending; a claim that can be had
// means nobody is at work on the file, and a claimed file is left alone.
// A claim ends with Release, with the object, or with its process, however
// that ends.
#include "Core/Lib/Text/String.h"
#include "Core/Platform/File.h"

class FileClaim {
 public:
  enum class Outcome : int32 {
    kClaimed,  // the file is ours until released
    kBusy,     // another claim holds it
    kGone,     // nothing is there (any more): someone else finished with it
    kFailed    // the file could not be opened (reported)
  };

  FileClaim() = default;
  ~FileClaim() { Release(); }
  FileClaim(const FileClaim&) = delete;
  FileClaim& operator=(const FileClaim&) = delete;

  // Claims the file at path (resolved against the base path, as for
  // reading) without waiting. A file deleted between the open and the claim
  // counts as gone.
  Outcome Claim(const StringRef& path);
  void Release();
  bool IsHeld() const { return handle != Platform::kInvalidFile; }

 private:
  Platform::FileHandle handle = Platform::kInvalidFile;
};
