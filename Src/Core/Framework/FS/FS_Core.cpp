// Start-up of the file-system layer and the path resolution every operation
// shares.
#include "Core/Framework/FS/FS_Core.h"

#include "Core/Framework/Assert.h"
#include "Core/Framework/FS/SystemPath.h"
#include "Core/Lib/Text/Path.h"
#include "Core/Platform/Folder.h"

namespace {

// Written only by FS_Init/FS_Shutdown, before and after other threads run.
struct Settings {
  PathString basePath;
  PathString redirectFrom;
  PathString redirectTo;
  int32 verbosity = 0;
  bool initialized = false;
};
Settings settings;

bool IsOption(const StringRef& argument, const StringRef& name) {
  return String::ICompare(argument, name) == 0;
}

bool IsBlank(tchar ch) { return ch == u' ' || (ch >= 9 && ch <= 13); }

// The working directory now, when it fits a path; otherwise empty, which
// leaves relative paths to the system's own working directory.
void ReadWorkingDirectory(PathString& out) {
  char buffer[4096];
  if (Platform::CurrentFolder(buffer, sizeof(buffer)).Failed()) return;
  // A name from the system: a backslash in it is no separator.
  FromUtf8 folder{NarrowStringRef(buffer), TextForm::kSystemName};
  if (folder.Length() < Path::MaxPath) out = folder.Ref();
}

void TidyBasePath(PathString& path) {
  int32 begin = 0;
  int32 end = path.Length();
  while (begin < end && IsBlank(path[begin])) ++begin;
  while (end > begin && IsBlank(path[end - 1])) --end;
  // A trailing separator would double up when names are joined on. The root
  // itself ("/") keeps its separator: without it every path would turn
  // relative.
  while (end - begin > 1 && FS_IsSeparator(path[end - 1])) --end;
  PathString trimmed(StringRef(path.Data() + begin, end - begin));
  path = trimmed;
}

// Removes one of the pieces "../", "./" or a lone separator from the front.
bool DropLeadingPiece(StringRef& rest) {
  const tchar* d = rest.Data();
  int32 n = rest.Length();
  if (n >= 3 && d[0] == u'.' && d[1] == u'.' && FS_IsSeparator(d[2])) {
    rest = StringRef(d + 3, n - 3);
    return true;
  }
  if (n >= 2 && d[0] == u'.' && FS_IsSeparator(d[1])) {
    rest = StringRef(d + 2, n - 2);
    return true;
  }
  if (n >= 1 && FS_IsSeparator(d[0])) {
    rest = StringRef(d + 1, n - 1);
    return true;
  }
  return false;
}

}  // namespace

void FS_Init(int32 argc, const tchar* const* argv) {
  VX_ASSERT(!settings.initialized, "Already initialized");
  for (int32 i = 1; i + 1 < argc; ++i) {
    StringRef name(argv[i]);
    StringRef value(argv[i + 1]);
    if (IsOption(name, _("-basePath"))) {
      VX_ASSERT(value.Length() < Path::MaxPath, "Path is too long");
      settings.basePath = value;
      FS_ToNativeSeparators(settings.basePath);
      settings.basePath.StripQuotes();
      ++i;
    } else if (IsOption(name, _("-fsRedirectFrom"))) {
      settings.redirectFrom = value;
      FS_ToNativeSeparators(settings.redirectFrom);
      ++i;
    } else if (IsOption(name, _("-fsRedirectTo"))) {
      settings.redirectTo = value;
      FS_ToNativeSeparators(settings.redirectTo);
      ++i;
    } else if (IsOption(name, _("-fsVerbose"))) {
      settings.verbosity = Text_ToInt32(value);
      ++i;
    }
  }
  if (settings.basePath.IsEmpty()) ReadWorkingDirectory(settings.basePath);
  TidyBasePath(settings.basePath);
  settings.initialized = true;
}

void FS_Shutdown() {
  VX_ASSERT(settings.initialized, "Not initialized");
  settings.basePath.Clear();
  settings.redirectFrom.Clear();
  settings.redirectTo.Clear();
  settings.verbosity = 0;
  settings.initialized = false;
}

bool FS_IsInitialized() { return settings.initialized; }

namespace FS_Core {

StringRef GetBasePath() { return settings.basePath; }
StringRef GetRedirectFrom() { return settings.redirectFrom; }
StringRef GetRedirectTo() { return settings.redirectTo; }
int32 GetVerbosity() { return settings.verbosity; }

String MakeAbsolutePath(const StringRef& path, const StringRef& root) {
  if (Path::IsPathRooted(path)) return String(path);
  if (!root.IsEmpty()) return String(Path::Combine(root, path).ToRef());
  if (settings.initialized) return String(Path::Combine(settings.basePath, path).ToRef());
  // Before start-up (tools, tests) the working directory is the base path,
  // so names still come out whole.
  PathString workingDirectory;
  ReadWorkingDirectory(workingDirectory);
  return String(Path::Combine(workingDirectory, path).ToRef());
}

String MakeRelativePath(const StringRef& path, const StringRef& root) {
  StringRef base = root.IsEmpty() ? StringRef(settings.basePath) : root;
  if (!Path::IsPathRooted(path) || !StartsWith(base, path, StringCompare::kCaseInsensitive))
    return String(path);
  // The root must end at a folder boundary: "/tmp/ab" is no root of
  // "/tmp/abc/x", whose name would otherwise come out as "c/x".
  int32 baseLength = base.Length();
  if (baseLength > 0 && baseLength < path.Length() && !FS_IsSeparator(base[baseLength - 1]) &&
      !FS_IsSeparator(path[baseLength]))
    return String(path);
  StringRef rest(path.Data() + baseLength, path.Length() - baseLength);
  while (DropLeadingPiece(rest)) {
  }
  return String(rest);
}

String GetParentFolder(const StringRef& path) {
  String copy(path);
  FS_ToNativeSeparators(copy);
  int32 last = String::FindLast(Platform::kPathSeparator, copy);
  if (last < 0) return String();
  copy.Resize(last);
  return copy;
}

}  // namespace FS_Core
