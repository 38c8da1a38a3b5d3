/*
 * Reads small text files under a root folder through fixed buffers. JoinPath builds
 * "<root>/<relative>", LineReader pulls lines through its 4096-byte buffer, and the split helpers
 * cut a line in place into trimmed key and value. ReadValue combines these to return the first
 * line of a file. Key, value and line pointers point into the reader's buffer, so they last only
 * until the next Next or Open on that reader.
 */
#include "Core/Platform/Posix/SystemSources.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {
namespace SystemSources {

namespace {

bool IsSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

Error OpenSource(const char* root, const char* relative, int& fd) {
  char path[4096];
  if (!JoinPath(root, relative, path, sizeof(path))) return Error{ENAMETOOLONG, "open"};
  // open is retried when a signal interrupts it; O_CLOEXEC keeps the descriptor from passing to
  // programs started with exec.
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return LastError("open");
  return Error::Ok();
}

// Removes one level of shell quoting: "..." with \" \\ \$ \` escapes, or '...'.
void Unquote(char* value) {
  size_t length = std::strlen(value);
  if (length < 2) return;
  char quote = value[0];
  // Only a value that starts and ends with the same quote character is changed; "abc" stays as it
  // is, and so does a lone quote of length 1.
  if ((quote != '"' && quote != '\'') || value[length - 1] != quote) return;
  char* out = value;
  // Example: "a\"b" becomes a"b. Inside double quotes only \", \\, \$ and \` lose their backslash;
  // other backslashes are kept, and single-quoted text is copied unchanged. The i + 2 < length
  // test stops the closing quote from being taken as an escaped character.
  for (size_t i = 1; i + 1 < length; ++i) {
    char ch = value[i];
    if (quote == '"' && ch == '\\' && i + 2 < length &&
        std::strchr("\"\\$`", value[i + 1]) != nullptr)
      ch = value[++i];
    *out++ = ch;
  }
  *out = 0;
}

}  // namespace

// Trailing slashes of root and leading slashes of relative are dropped so exactly one slash joins
// them: "/" with "proc/cpuinfo" gives "/proc/cpuinfo", and "/mnt/x/" with "/etc" gives
// "/mnt/x/etc". An empty root gives "/" plus relative.
bool JoinPath(const char* root, const char* relative, char* out, size_t size) {
  size_t rootLength = std::strlen(root);
  while (rootLength > 0 && root[rootLength - 1] == '/') --rootLength;
  while (*relative == '/') ++relative;
  size_t relativeLength = std::strlen(relative);
  // The size counts the joining slash and the terminator.
  if (rootLength + 1 + relativeLength + 1 > size) return false;
  std::memcpy(out, root, rootLength);
  out[rootLength] = '/';
  std::memcpy(out + rootLength + 1, relative, relativeLength + 1);
  return true;
}

Error ReadValue(const char* root, const char* relative, char* buffer, size_t size) {
  LineReader reader;
  Error error = reader.Open(root, relative);
  if (error.Failed()) return error;
  char empty[1] = {0};
  char* line = empty;
  // An empty file still succeeds, with an empty value.
  if (!reader.Next(line)) line = empty;
  CopyText(buffer, size, Trim(line));
  return Error::Ok();
}

bool Exists(const char* root, const char* relative) {
  char path[4096];
  struct stat info;
  return JoinPath(root, relative, path, sizeof(path)) && ::stat(path, &info) == 0;
}

LineReader::~LineReader() {
  if (fd >= 0) ::close(fd);
}

Error LineReader::Open(const char* root, const char* relative) {
  if (fd >= 0) ::close(fd);
  fd = -1;
  begin = end = 0;
  endOfFile = false;
  skipping = false;
  return OpenSource(root, relative, fd);
}

bool LineReader::Fill() {
  // Moves the unread bytes to the front so the next read has room after them.
  if (begin > 0) {
    std::memmove(buffer, buffer + begin, end - begin);
    end -= begin;
    begin = 0;
  }
  // Reads until a newline arrives or the buffer is full. One byte is always kept free for the
  // terminator that Next writes at buffer[end].
  while (!endOfFile && end < sizeof(buffer) - 1) {
    ssize_t got = ::read(fd, buffer + end, sizeof(buffer) - 1 - end);
    if (got < 0 && errno == EINTR) continue;
    // A read error ends the file: what was read so far still counts.
    if (got <= 0) {
      endOfFile = true;
      break;
    }
    end += size_t(got);
    if (std::memchr(buffer + end - size_t(got), '\n', size_t(got))) break;
  }
  // True while unread bytes remain, including a last line without a newline.
  return end > begin;
}

bool LineReader::Next(char*& line) {
  if (fd < 0) return false;
  // The rest of a line that was handed out cut.
  while (skipping) {
    begin = end = 0;
    if (!Fill()) return false;
    char* rest = static_cast<char*>(std::memchr(buffer, '\n', end));
    if (rest) {
      begin = size_t(rest - buffer) + 1;
      skipping = false;
    } else {
      begin = end;
    }
  }
  // Refills only when the buffered text holds no complete line.
  char* newline = static_cast<char*>(std::memchr(buffer + begin, '\n', end - begin));
  if (!newline) {
    if (!Fill()) return false;
    newline = static_cast<char*>(std::memchr(buffer + begin, '\n', end - begin));
  }
  line = buffer + begin;
  if (newline) {
    *newline = 0;
    begin = size_t(newline - buffer) + 1;
    return true;
  }
  // No line end: the file's last line, or a line longer than the buffer.
  buffer[end] = 0;
  // Skipping starts only when more of the file remains, so a last line without a newline does not
  // swallow anything.
  begin = end;
  skipping = !endOfFile;
  return true;
}

bool SplitColonField(char* line, char*& key, char*& value) {
  // Splits at the first colon, so a value may itself contain colons.
  char* colon = std::strchr(line, ':');
  if (!colon) return false;
  *colon = 0;
  key = Trim(line);
  value = Trim(colon + 1);
  return true;
}

bool SplitAssignment(char* line, char*& key, char*& value) {
  char* start = Trim(line);
  // Only lines whose first non-blank character is '#' count as comments; a '#' later in the line
  // stays in the value.
  if (*start == '#' || *start == 0) return false;
  char* equals = std::strchr(start, '=');
  if (!equals) return false;
  *equals = 0;
  key = Trim(start);
  value = Trim(equals + 1);
  Unquote(value);
  return true;
}

// Writes terminators into the caller's text, so it works only on writable buffers.
char* Trim(char* text) {
  while (IsSpace(*text)) ++text;
  size_t length = std::strlen(text);
  while (length > 0 && IsSpace(text[length - 1])) text[--length] = 0;
  return text;
}

// Copies at most size - 1 bytes and always terminates when size is above 0; a size of 0 leaves out
// untouched.
void CopyText(char* out, size_t size, const char* text) {
  if (size == 0) return;
  size_t length = std::strlen(text);
  if (length > size - 1) length = size - 1;
  std::memcpy(out, text, length);
  out[length] = 0;
}

bool SameText(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

bool ParseNumber(const char* text, int base, unsigned long long& out) {
  if (!text || !*text) return false;
  char* stop = nullptr;
  errno = 0;
  out = std::strtoull(text, &stop, base);
  // Trailing white space is accepted: "12 " parses, while "12x", "" and a value too big for the
  // type (errno set to ERANGE) give false.
  return errno == 0 && stop != text && *Trim(stop) == 0;
}

}  // namespace SystemSources
}  // namespace Platform
