/*
 * Creates a file under a root folder at a relative path without letting the path leave that root.
 * Each folder component is opened relative to the previous folder's descriptor, and symbolic
 * links, ".", ".." and empty components are refused. The data goes to a temporary file that is
 * created exclusively under a random name in the final folder. CommitConfinedFile closes it and
 * renames it onto the final name, while AbandonConfinedFile closes and removes it; both also close
 * the folder descriptor and reset the ConfinedFile.
 */
#include "Core/Platform/ConfinedFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// Caps the retries when a random name collides with an existing entry; after 16 collisions,
// creation fails with EEXIST.
constexpr int kMaxNameAttempts = 16;

bool IsForbiddenComponent(const char* begin, size_t length) {
  // An empty component comes from a doubled or trailing slash, as in "a//b" or "a/", and is
  // refused.
  if (length == 0) return true;
  if (length == 1 && begin[0] == '.') return true;
  return length == 2 && begin[0] == '.' && begin[1] == '.';
}

void CloseQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// Opens the sub-folder `name` of `folder`, creating it when missing. A
// symbolic link is refused (ELOOP or ENOTDIR), whatever it points to.
int OpenSubFolder(int folder, const char* name, Error& error) {
  // EEXIST is accepted so an existing folder is reused; if that entry is a link or not a folder,
  // the openat below fails instead.
  if (::mkdirat(folder, name, 0777) != 0 && errno != EEXIST) {
    error = LastError("mkdirat");
    return -1;
  }
  int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) error = LastError("openat");
  return fd;
}

// A new, unpredictable name in the folder, opened exclusively.
int CreateTemporary(int folder, char (&name)[64], Error& error) {
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    unsigned char random[8];
    if (::getrandom(random, sizeof(random), 0) != ssize_t(sizeof(random))) {
      error = LastError("getrandom");
      return -1;
    }
    // Eight random bytes give sixteen hex digits, which keeps the whole name well within the
    // 64-byte buffer.
    std::snprintf(name, sizeof(name), ".vxarc-%02x%02x%02x%02x%02x%02x%02x%02x.tmp", random[0],
                  random[1], random[2], random[3], random[4], random[5], random[6], random[7]);
    int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      error = LastError("openat");
      return -1;
    }
  }
  error = Error{EEXIST, "openat"};
  return -1;
}

}  // namespace

Error CreateConfinedFile(const char* root, const char* relativePath, ConfinedFile& out) {
  out = ConfinedFile();
  // A leading slash would ignore the root, so it is refused before anything is opened.
  if (relativePath[0] == '/') return Error{EINVAL, "CreateConfinedFile"};

  int folder = ::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return LastError("open");

  Error error;
  const char* component = relativePath;
  for (;;) {
    const char* slash = std::strchr(component, '/');
    size_t length = slash ? size_t(slash - component) : std::strlen(component);
    if (IsForbiddenComponent(component, length)) {
      CloseQuietly(folder);
      return Error{EINVAL, "CreateConfinedFile"};
    }
    // The name buffer needs one byte more than the component for the terminating zero.
    if (length >= kConfinedNameCapacity) {
      CloseQuietly(folder);
      return Error{ENAMETOOLONG, "CreateConfinedFile"};
    }
    char name[kConfinedNameCapacity];
    std::memcpy(name, component, length);
    name[length] = 0;
    // The last component is only recorded here; it gets its file at commit, through the rename.
    if (!slash) {
      std::memcpy(out.finalName, name, length + 1);
      break;
    }
    int next = OpenSubFolder(folder, name, error);
    // Each parent folder is closed once the child is open, so only one folder descriptor is held,
    // and after the loop that one belongs to out.
    CloseQuietly(folder);
    if (next < 0) return error;
    folder = next;
    component = slash + 1;
  }

  int file = CreateTemporary(folder, out.temporaryName, error);
  if (file < 0) {
    CloseQuietly(folder);
    // Leaves out empty, so a failed creation has nothing to commit or abandon.
    out = ConfinedFile();
    return error;
  }
  out.file = file;
  out.folder = folder;
  return Error::Ok();
}

Error CommitConfinedFile(ConfinedFile& file) {
  Error error;
  // A close error is checked before the rename, so data that failed to reach the file never takes
  // the final name.
  if (::close(int(file.file)) != 0) error = LastError("close");
  file.file = kInvalidFile;
  // renameat replaces a link at the target by the new file; it never writes
  // through it.
  if (!error.Failed() &&
      ::renameat(int(file.folder), file.temporaryName, int(file.folder), file.finalName) != 0) {
    error = LastError("renameat");
  }
  // On any failure the temporary file is removed, so no partial file is left behind.
  if (error.Failed()) ::unlinkat(int(file.folder), file.temporaryName, 0);
  CloseQuietly(int(file.folder));
  file = ConfinedFile();
  return error;
}

void AbandonConfinedFile(ConfinedFile& file) {
  CloseQuietly(int(file.file));
  // Without a folder descriptor there is no temporary file to remove, and only the reset follows.
  if (file.folder != kInvalidFile) {
    ::unlinkat(int(file.folder), file.temporaryName, 0);
    CloseQuietly(int(file.folder));
  }
  file = ConfinedFile();
}

}  // namespace Platform
