#pragma once
// The framework's file-system layer. Every path the framework hands to the
// operating system goes through here: relative paths are resolved against one
// process-wide base path, writes can be redirected by a text substitution, and
// each operation can be traced ("-fsVerbose"). Failed system calls are
// reported with Framework_ReportWin32Error; the operation then returns null or
// false and the caller decides.
//
// Paths may use either separator; they are turned into the native one where
// they meet the system, so "CrashReports\Crash_1.dmp" works everywhere. Names
// the system gives back (listings, the working directory, the temporary
// folder) are kept in the codec's system name form (SystemPath.h): a
// backslash or a byte that is no UTF-8 in them still names exactly that
// entry. Files are regular files: FIFOs, sockets and devices are neither
// opened for reading nor listed.
#include "Core/Lib/Containers/Array.h"
#include "Core/Lib/Hash/Hash.h"
#include "Core/Lib/Text/String.h"

struct File;        // FS/FileOnDisk.h
struct FileBuffer;  // FS/FileBuffer.h

// Reads "-basePath", "-fsRedirectFrom", "-fsRedirectTo" and "-fsVerbose".
// The settings are fixed from here on; call before any other thread runs.
void FS_Init(int32 argc, const tchar* const* argv);
// Forgets the settings (the working directory is the base path again).
void FS_Shutdown();
bool FS_IsInitialized();

// Flags of FS_Core::GetFileList.
enum FileListFlags : uint32 {
  kRecursive = 1,  // descend into sub-folders whose names match the pattern
  kFolders = 2     // list folders too, each after its own contents
};

namespace FS_Core {

// The settings FS_Init made.
StringRef GetBasePath();
StringRef GetRedirectFrom();
StringRef GetRedirectTo();
int32 GetVerbosity();

// A rooted path is returned unchanged; anything else is joined to root (an
// empty root means the base path; before FS_Init, the working directory).
String MakeAbsolutePath(const StringRef& path, const StringRef& root = StringRef());
// Drops root (compared case-insensitively) and any leading separators and
// "./", "../" pieces from a rooted path; other paths come back unchanged.
String MakeRelativePath(const StringRef& path, const StringRef& root = StringRef());
// Everything before the last separator, or empty.
String GetParentFolder(const StringRef& path);

// Creates the folder and its missing parents. Not resolved against the base
// path; failures (it exists already) are ignored.
void CreateFolder(const StringRef& path);
// Removes a whole tree; true when nothing is left at the path.
bool DeleteFolder(const StringRef& folder);
// A regular file (links followed).
bool IsFile(const StringRef& path);
bool IsFolder(const StringRef& path);
// Deletes a file, read-only or not. quiet: no report when it cannot be deleted.
bool RemoveFile(const StringRef& path, bool quiet);
// Renames a file, replacing a file already at `to`; false (reported) on
// failure. Neither path is redirected.
bool RenameFile(const StringRef& from, const StringRef& to);

// Null on failure (reported), also for anything that is no regular file. The
// parent folder is created first. The caller owns the result and closes it
// with CloseFile.
File* OpenFileRead(const StringRef& path);
// Creates the file afresh (others may read it meanwhile); the path goes
// through the "-fsRedirectFrom"/"-fsRedirectTo" substitution.
File* OpenFileWrite(const StringRef& path);
// Opens the file for writing at its end, created when missing and kept
// otherwise; redirected like OpenFileWrite. Each write lands whole at the
// end, even with other processes writing the same file.
File* OpenFileAppend(const StringRef& path);
void CloseFile(File* file);

// The whole file mapped read-only; an empty file gives null data and size 0.
// Null without a report when the file cannot be opened or measured; a path
// that is no regular file gets one error line saying so.
FileBuffer* OpenFileBufferRead(const StringRef& path);
void CloseFileBuffer(FileBuffer* buffer);

// Appends the full paths of the folder's entries that match the pattern
// ("*.*" matches every name). The pattern filters folder names too, so a
// recursive listing only descends into folders that match it. Folders whose
// names begin with '.' are never entered nor listed. Symbolic links are
// listed as entries of their own, never followed, whatever they point to;
// FIFOs, sockets and devices are skipped with a warning. Entries come in name
// order, every folder after its own contents.
void GetFileList(const StringRef& folder, const StringRef& pattern, Array<String>& list,
                 uint32 flags);

bool GetFileSizeInBytes(const StringRef& path, uint64& size);
// The digest of the file's contents (MD5 unless told otherwise).
bool HashFile(const StringRef& path, Hash::Digest& digest, Hash::Method method = Hash::kMD5);

// The system's folder for temporary files, ending with a separator.
String GetTempFolder();

}  // namespace FS_Core

// Closes its file with CloseFile when destroyed or given another file.
class ScopedFile {
 public:
  ScopedFile() = default;
  explicit ScopedFile(File* file) : file(file) {}
  ~ScopedFile() { FS_Core::CloseFile(file); }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;

  ScopedFile& operator=(File* other) {
    if (other != file) {
      FS_Core::CloseFile(file);
      file = other;
    }
    return *this;
  }
  File* Get() const { return file; }
  File* operator->() const { return file; }
  explicit operator bool() const { return file != nullptr; }
  // Gives up ownership without closing.
  File* Release() {
    File* result = file;
    file = nullptr;
    return result;
  }

 private:
  File* file = nullptr;
};
