/*
 * Takes path texts apart and joins them without touching the file system, reading both '\' and '/'
 * as separators. Combine and GetDirectory first rewrite Platform::kOtherPathSeparator to the
 * native separator. The file-name and extension lookups scan the text as given for either
 * separator. The extension helpers share ExtensionDot, which looks only inside the final
 * component.
 */
#include "Core/Lib/Text/Path.h"

#include "Core/Lib/Text/Format.h"
#include "Core/Platform/PathSeparator.h"

namespace Path {
namespace {

bool IsSeparator(tchar ch) { return ch == u'\\' || ch == u'/'; }

void ToNativeSeparators(PathString& path) {
  for (int32 i = 0; i < path.Length(); ++i)
    if (path[i] == Platform::kOtherPathSeparator) path[i] = Platform::kPathSeparator;
}

// Returns the index of the last '\' or '/', or -1. Callers add one to get where the final
// component starts, which is 0 when there is no separator.
int32 LastSeparator(const StringRef& path) {
  for (int32 i = path.Length() - 1; i >= 0; --i)
    if (IsSeparator(path[i])) return i;
  return -1;
}

// The last '.' of the final component, or -1. Dots in folder names are not
// extensions: "dir.d/file" has none.
int32 ExtensionDot(const StringRef& path) {
  int32 finalStart = LastSeparator(path) + 1;
  for (int32 i = path.Length() - 1; i >= finalStart; --i)
    if (path[i] == u'.') return i;
  return -1;
}

}  // namespace

// Rooted: starts with a separator or ':', or names a drive ("c:"). A
// separator in the second position does not count: on a system whose
// separator is '/', "a/b" is an ordinary relative path under folder "a".
bool IsPathRooted(const StringRef& path) {
  auto isRootMarker = [](tchar ch) { return ch == u'\\' || ch == u'/' || ch == u':'; };
  int32 length = path.Length();
  // In "c:file" the second unit makes the path rooted; for an empty path neither test runs and the
  // result is false.
  return (length >= 1 && isRootMarker(path[0])) || (length >= 2 && path[1] == u':');
}

// With '/' native: Combine("a", "b") gives "a/b", Combine("a/", "b") gives "a/b", and Combine("",
// "b") gives "b" with no separator added. An empty second part returns first with its separators
// converted.
PathString Combine(const StringRef& first, const StringRef& second) {
  PathString result(first);
  ToNativeSeparators(result);
  if (second.IsEmpty()) return result;
  if (IsPathRooted(second))
    Framework_FatalError(Format(_("Cannot combine '{0}' with rooted path '{1}'")) << first << second);

  PathString converted(second);
  ToNativeSeparators(converted);
  bool endsWithSep = !result.IsEmpty() && result[result.Length() - 1] == Platform::kPathSeparator;
  // second is not empty here (checked above), so converted[0] is in range.
  bool startsWithSep = converted[0] == Platform::kPathSeparator;
  if (endsWithSep && startsWithSep) {
    result.Append(StringRef(converted.Data() + 1, converted.Length() - 1));
  } else if (endsWithSep) {
    result.Append(converted.ToRef());
  } else if (!startsWithSep && !result.IsEmpty()) {
    result.Append(Platform::kPathSeparator);
    result.Append(converted.ToRef());
  } else {
    result.Append(converted.ToRef());
  }
  return result;
}

PathString GetFileName(const StringRef& path) {
  int32 start = LastSeparator(path) + 1;
  return PathString(StringRef(path.Data() + start, path.Length() - start));
}

// A copy is converted before searching so the result uses native separators: "a\b/c" gives "a/b"
// where '/' is native. A separator at index 0, as in "/file", also yields an empty directory.
PathString GetDirectory(const StringRef& path) {
  PathString copy(path);
  ToNativeSeparators(copy);
  int32 separator = LastSeparator(copy);
  if (separator < 0) return PathString();
  copy.Resize(separator);
  return copy;
}

// "archive.tar.gz" gives "gz" and ".profile" gives "profile", while "dir.d/file" and "name." give
// empty.
PathString GetExtension(const StringRef& path) {
  int32 length = path.Length();
  // A trailing '.' leaves the name without an extension.
  if (length == 0 || path[length - 1] == u'.') return PathString();
  int32 dot = ExtensionDot(path);
  if (dot < 0) return PathString();
  return PathString(StringRef(path.Data() + dot + 1, length - dot - 1));
}

// "dir/a.b.c" gives "a.b"; ".profile" gives empty, since its only dot is at the start of the name.
PathString GetFileNameWithoutExtension(const StringRef& path) {
  int32 start = LastSeparator(path) + 1;
  int32 end = ExtensionDot(path);
  if (end < 0) end = path.Length();
  if (start >= end) return PathString();
  return PathString(StringRef(path.Data() + start, end - start));
}

// ("a.txt", "md") and ("a.txt", ".md") both give "a.md", and ("a.txt", "") gives "a". ("a.", "md")
// drops the lone dot first and also gives "a.md". Separators are left as written.
PathString ChangeExtension(const StringRef& path, const StringRef& extension) {
  PathString result(path);
  int32 dot = ExtensionDot(path);
  if (dot >= 0) result.Resize(dot);
  if (!extension.IsEmpty()) {
    if (extension[0] != u'.') result.Append(u'.');
    result.Append(extension);
  }
  return result;
}

// The comparison ignores case, so "File.TXT" has "txt". An extension passed with its '.' never
// matches, because GetExtension drops the dot.
bool HasExtension(const StringRef& path, const StringRef& extension) {
  PathString own = GetExtension(path);
  return !own.IsEmpty() && String::ICompare(own, extension) == 0;
}

}  // namespace Path
