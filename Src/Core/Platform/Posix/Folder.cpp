/*
 * Creates and removes folders, reports the temporary and current folders, and lists a folder's
 * entries filtered by a pattern. A listing is opened with OpenFolderListing, stepped with
 * NextFolderEntry until it returns false, and released with CloseFolderListing. The DIR pointer in
 * listing.handle is the state they share, and null marks a closed listing.
 */
#include "Core/Platform/Folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

Error CopyText(const char* text, char* buffer, size_t size, const char* call) {
  size_t length = std::strlen(text);
  // The buffer must hold the text plus its terminator: "/tmp" needs 5 bytes, so a size of 4 gives
  // ERANGE.
  if (length + 1 > size) return Error{ERANGE, call};
  std::memcpy(buffer, text, length + 1);
  return Error::Ok();
}

bool Matches(const char* pattern, const char* name) {
  // "*.*" is the conventional "every file" pattern, also for names without a dot.
  if (std::strcmp(pattern, "*.*") == 0) return true;
  // Flags 0 let wildcards match leading dots and slashes.
  return ::fnmatch(pattern, name, 0) == 0;
}

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  return EntryKind::kOther;
}

EntryKind KindOfType(unsigned char type) {
  switch (type) {
    case DT_REG: return EntryKind::kFile;
    case DT_DIR: return EntryKind::kFolder;
    case DT_LNK: return EntryKind::kLink;
    default: return EntryKind::kOther;
  }
}

bool IsDotOrDotDot(const char* name) {
  // True only for "." and "..", not for names like ".x" or "..x".
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

}  // namespace

Error MakeFolder(const char* path) {
  // The 0755 is further reduced by the process umask.
  if (::mkdir(path, 0755) != 0) return LastError("mkdir");
  return Error::Ok();
}

Error RemoveFolder(const char* path) {
  if (::rmdir(path) != 0) return LastError("rmdir");
  return Error::Ok();
}

Error TempFolder(char* buffer, size_t size) {
  const char* folder = std::getenv("TMPDIR");
  // An empty TMPDIR is treated like an unset one.
  if (!folder || !*folder) folder = "/tmp";
  Error error = CopyText(folder, buffer, size, "TempFolder");
  if (error.Failed()) return error;
  // Keep the root's slash; drop any other trailing ones.
  size_t length = std::strlen(buffer);
  while (length > 1 && buffer[length - 1] == '/') buffer[--length] = 0;
  return Error::Ok();
}

Error CurrentFolder(char* buffer, size_t size) {
  // getcwd fails with ERANGE when the buffer is too small for the path.
  if (!::getcwd(buffer, size)) return LastError("getcwd");
  return Error::Ok();
}

Error OpenFolderListing(const char* folder, const char* pattern, FolderListing& out) {
  out = FolderListing();
  // O_DIRECTORY makes a non-folder path fail here. On success fdopendir owns fd, so fd is closed
  // by hand only when fdopendir fails.
  int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastError("open");
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    Error error = LastError("fdopendir");
    ::close(fd);
    return error;
  }
  out.handle = dir;
  out.pattern = pattern;
  return Error::Ok();
}

bool NextFolderEntry(FolderListing& listing, FolderEntry& entry, Error& error) {
  error = Error::Ok();
  DIR* dir = static_cast<DIR*>(listing.handle);
  if (!dir) return false;
  for (;;) {
    // readdir returns null both at the end and on error; only a nonzero errno tells them apart.
    errno = 0;
    struct dirent* found = ::readdir(dir);
    if (!found) {
      if (errno != 0) error = LastError("readdir");
      return false;
    }
    const char* name = found->d_name;
    if (IsDotOrDotDot(name) || !Matches(listing.pattern, name)) continue;
    size_t length = std::strlen(name);
    // Names too long for entry.name are skipped, never truncated.
    if (length >= sizeof(entry.name)) continue;  // cannot be handed on whole
    std::memcpy(entry.name, name, length + 1);
    // A symbolic link is an entry of its own, never followed: listing a tree
    // must not wander out of it (and deleting a tree must not delete the
    // link's target).
    if (found->d_type != DT_UNKNOWN) {
      entry.kind = KindOfType(found->d_type);
    } else {
      struct stat st;
      // When readdir gives no type, the entry is looked up without following links. An entry
      // removed since it was read is skipped.
      if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
      entry.kind = KindOfMode(st.st_mode);
    }
    return true;
  }
}

Error CloseFolderListing(FolderListing& listing) {
  DIR* dir = static_cast<DIR*>(listing.handle);
  // The listing is reset before closedir, so even a failed close leaves it closed and a second
  // call does nothing.
  listing = FolderListing();
  if (dir && ::closedir(dir) != 0) return LastError("closedir");
  return Error::Ok();
}

}  // namespace Platform
