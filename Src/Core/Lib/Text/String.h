/*
 * Defines StringT, a text buffer parametrized by code unit type, inline size N and growth
 * granularity G, together with case mapping, comparison and prefix and suffix helpers. The sign of
 * capacity records where the text lives: negative means the inline buffer of N units, and
 * non-negative means a block from the string heap. Methods that lengthen the text go through
 * EnsureCapacity to move to or grow that block. Each method that changes the length writes a
 * terminator at data[length]. Sources pointing into the string's own text are copied first,
 * because growing may free the memory they point at.
 */
#pragma once
// The framework's text type: UTF-16 (or 8-bit at the edges), zero-terminated,
// with an inline buffer for short texts and granular growth on the string heap.
#include <climits>
#include <cstring>
#include <type_traits>

#include "Core/Framework/Assert.h"
#include "Core/Framework/Mem/Mem.h"
#include "Core/Lib/Text/Conversions.h"
#include "Core/Lib/Text/StringRef.h"

// Case-insensitive comparisons lower-case both sides with Text_ToLower, while FindFirst and
// FindLast upper-case with Text_ToUpper.
enum class StringCompare : int32 { kCaseSensitive = 0, kCaseInsensitive = 1 };

// Case mapping per code unit, as the platform's wide case mapping does it.
tchar Text_ToUpperWide(tchar ch);
tchar Text_ToLowerWide(tchar ch);
// ASCII is mapped inline without a call, and only units from 0x80 up reach the platform; 'a'..'z'
// minus 32 gives 'A'..'Z'.
inline tchar Text_ToUpper(tchar ch) {
  if (ch < 0x80) return (ch >= u'a' && ch <= u'z') ? tchar(ch - 32) : ch;
  return Text_ToUpperWide(ch);
}
inline tchar Text_ToLower(tchar ch) {
  if (ch < 0x80) return (ch >= u'A' && ch <= u'Z') ? tchar(ch + 32) : ch;
  return Text_ToLowerWide(ch);
}
// The 8-bit overloads map ASCII letters only; other bytes, including parts of UTF-8 sequences,
// pass through unchanged.
inline char Text_ToUpper(char ch) { return (ch >= 'a' && ch <= 'z') ? char(ch - 32) : ch; }
inline char Text_ToLower(char ch) { return (ch >= 'A' && ch <= 'Z') ? char(ch + 32) : ch; }

// N is the inline buffer size in units, terminator slot included. G is the rounding unit for heap
// blocks, and G = 0 makes any growth trip the assert in EnsureCapacity.
template <typename C, int32 N, int32 G>
class StringT {
 public:
  typedef C CharType;
  typedef StringRefT<C> Ref;
  // The other width: char for tchar strings and tchar for char strings, used by the converting
  // constructor and AppendConverted.
  typedef std::conditional_t<std::is_same_v<C, tchar>, char, tchar> OtherChar;
  typedef StringRefT<OtherChar> OtherRef;

  static constexpr C Terminator = 0;
  // Arrays of strings keep their storage on the string heap.
  static constexpr int32 kArrayHeap = Mem::kHeapStr;
  static inline const Ref EmptyStr{StringRefTraits<C>::kEmpty, 0};

  StringT() { ResetInline(); }
  StringT(const Ref& text) { ResetInline(); Append(text); }
  StringT(const C* text) { ResetInline(); Append(Ref(text)); }
  StringT(const StringT& other) { ResetInline(); Append(other.ToRef()); }
  template <int32 N2, int32 G2>
  StringT(const StringT<C, N2, G2>& other) { ResetInline(); Append(other.ToRef()); }
  // Built from the other width: converted between UTF-8 and UTF-16.
  explicit StringT(const OtherRef& text) { ResetInline(); AppendConverted(text); }
  // A heap block is taken over and the source reset to empty inline. An inline text is copied,
  // because its buffer lives inside the source object.
  StringT(StringT&& other) noexcept {
    ResetInline();
    if (other.capacity >= 0) {
      data = other.data;
      length = other.length;
      capacity = other.capacity;
      granularity = other.granularity;
      other.ResetInline();
    } else {
      Append(other.ToRef());
    }
  }
  ~StringT() { Clear(); }

  StringT& operator=(const StringT& other) { return Assign(other.ToRef()); }
  // Self-move does nothing. Otherwise the move-constructor rule applies, with this string's own
  // block freed first by Clear.
  StringT& operator=(StringT&& other) noexcept {
    if (this == &other) return *this;
    if (other.capacity >= 0) {
      Clear();
      data = other.data;
      length = other.length;
      capacity = other.capacity;
      granularity = other.granularity;
      other.ResetInline();
      return *this;
    }
    return Assign(other.ToRef());
  }
  StringT& operator=(const Ref& text) { return Assign(text); }
  StringT& operator=(const C* text) { return Assign(Ref(text)); }

  operator Ref() const { return ToRef(); }
  Ref ToRef() const { return Ref(data, length); }

  const C* Data() const { return data; }
  C* Data() { return data; }
  int32 Length() const { return length; }
  bool IsEmpty() const { return length == 0; }
  int32 Capacity() const { return capacity; }
  int32 Granularity() const { return granularity; }
  // There is no bounds check; an index equal to Length() reads the terminator.
  C operator[](int32 index) const { return data[index]; }
  C& operator[](int32 index) { return data[index]; }
  const C* begin() const { return data; }
  const C* end() const { return data + length; }

  // Returns a heap block to the string heap and goes back to the empty inline
  // state with the default granularity.
  void Clear() {
    // Only a heap block is freed; the data != inlineBuffer test keeps the inline buffer away from
    // Mem::Free.
    if (capacity >= 0 && data != inlineBuffer) Mem::Free(Mem::kHeapStr, data, __FILE__, __LINE__);
    ResetInline();
  }

  // Takes effect on the next growth; Clear resets it to G.
  void SetGranularity(int32 value) { granularity = value; }

  // Makes room for newLength code units plus the terminator.
  void EnsureCapacity(int32 newLength) {
    // current is the size in units of whichever buffer is in use, and the text plus terminator
    // must need strictly fewer. So a String (N = 12) keeps at most 10 units inline, and a
    // PathString (N = 261, G = 0) holds at most 259 before the granularity assert fires.
    int32 needed = newLength + 1;
    int32 current = capacity < 0 ? -capacity : capacity;
    if (needed < current) return;
    VX_ASSERT(granularity > 0, "Cannot reallocate this string");
    // Rounds up to a multiple of granularity: 13 units needed with granularity 16 gives 16, and 17
    // gives 32.
    int64 rounded = (int64(needed) + granularity - 1) / granularity * granularity;
    VX_ASSERT(rounded <= INT32_MAX, "Number out of range");
    C* newData = static_cast<C*>(
        Mem::Alloc(Mem::kHeapStr, size_t(rounded) * sizeof(C), 0, __FILE__, __LINE__));
    // Copies length + 1 units so the terminator comes along; the assert checks that it was in
    // place.
    std::memcpy(newData, data, size_t(length + 1) * sizeof(C));
    VX_ASSERT(newData[length] == Terminator, "String data corrupted");
    // The old block is freed only if it came from the heap; the inline buffer simply stops being
    // used.
    if (capacity >= 0) Mem::Free(Mem::kHeapStr, data, __FILE__, __LINE__);
    data = newData;
    capacity = int32(rounded);
  }
  void Reserve(int32 newLength) { EnsureCapacity(newLength); }

  // Sets the length directly (after writing into Data()); grows as needed.
  void Resize(int32 newLength) {
    // Shrinking never reallocates. Growing only makes room; units past the old text are not set
    // here, so the caller writes them through Data().
    if (newLength > length) EnsureCapacity(newLength);
    length = newLength;
    data[length] = Terminator;
  }

  StringT& Assign(const Ref& text) {
    const C* src = text.Data();
    // A view that starts at this string's own data can only keep a prefix: a shorter one
    // truncates, and one of equal or greater length leaves the text as is.
    if (src == data) {
      if (text.Length() < length) Resize(text.Length());
      return *this;
    }
    // A view into the middle of the text is copied first, because clearing and appending would
    // overwrite the units being read.
    if (Inside(src)) {
      StringT copy(text);
      return Assign(copy.ToRef());
    }
    length = 0;
    data[0] = Terminator;
    return Append(text);
  }

  // maxCount caps how many units of text are taken; a zero or negative count appends nothing.
  StringT& Append(const Ref& text, int32 maxCount = INT32_MAX) {
    const C* src = text.Data();
    // A source inside this string is copied first, since EnsureCapacity may free the block it
    // points into.
    if (Inside(src)) {
      StringT copy(text);
      return Append(copy.ToRef(), maxCount);
    }
    int32 count = text.Length();
    if (maxCount < count) count = maxCount;
    if (count <= 0) return *this;
    EnsureCapacity(length + count);
    std::memcpy(data + length, src, size_t(count) * sizeof(C));
    length += count;
    data[length] = Terminator;
    return *this;
  }
  StringT& Append(C ch) { return Append(Ref(&ch, 1)); }
  StringT& Append(const C* text) { return Append(Ref(text)); }
  StringT& Append(const OtherRef& text) { return AppendConverted(text); }
  StringT& operator+=(const Ref& text) { return Append(text); }
  StringT& operator+=(const StringT& text) { return Append(text.ToRef()); }
  StringT& operator+=(C ch) { return Append(ch); }

  // Appends text of the other width, converted between UTF-8 and UTF-16.
  StringT& AppendConverted(const OtherRef& text) {
    if (text.IsEmpty()) return *this;
    if constexpr (std::is_same_v<C, tchar>) {
      FromUtf8 converted(text);
      return Append(Ref(converted.Data(), converted.Length()));
    } else {
      ToUtf8 converted(text);
      return Append(Ref(converted.Data(), converted.Length()));
    }
  }

  // Inserts before index; an index outside [0, length] appends.
  void Insert(const Ref& text, int32 index) {
    int32 count = text.Length();
    if (count == 0) return;
    if (Inside(text.Data())) {
      StringT copy(text);
      Insert(copy.ToRef(), index);
      return;
    }
    // Inserting "xy" at 1 in "abc" shifts "bc" right by two and then writes "xy", giving "axybc".
    if (index < 0 || index > length) index = length;
    EnsureCapacity(length + count);
    // memmove, because the old and new positions of the tail overlap.
    std::memmove(data + index + count, data + index, size_t(length - index) * sizeof(C));
    std::memcpy(data + index, text.Data(), size_t(count) * sizeof(C));
    length += count;
    data[length] = Terminator;
  }

  // Removes count code units from start (a negative count: to the end).
  int32 Remove(int32 start, int32 count) {
    // start is asserted non-negative, but a start past the end is clamped and removes nothing.
    // Remove(1, -1) on "abcd" leaves "a" and returns 3.
    VX_ASSERT(start >= 0, "Invalid start index");
    if (count == 0) return 0;
    if (start > length) start = length;
    if (count < 0 || count > length - start) count = length - start;
    std::memmove(data + start, data + start + count, size_t(length - start - count) * sizeof(C));
    length -= count;
    data[length] = Terminator;
    return count;
  }

  // start and count are clamped to the text, and a zero or negative count gives an empty string;
  // Substring(2, 10) of "abcde" gives "cde".
  StringT Substring(int32 start, int32 count) const {
    StringT result;
    if (start < 0) start = 0;
    if (start > length) start = length;
    if (count > length - start) count = length - start;
    if (count > 0) result.Append(Ref(data + start, count));
    return result;
  }

  // Replaces every non-overlapping occurrence of find; true when any was.
  bool Replace(const Ref& find, const Ref& with) {
    int32 findLength = find.Length();
    if (length == 0 || findLength == 0) return false;
    StringT findCopy, withCopy;
    const C* f = find.Data();
    const C* w = with.Data();
    int32 withLength = with.Length();
    // find and with are copied when they point into this text, because the replacements below
    // shift it and may reallocate it.
    if (Inside(f)) { findCopy.Append(find); f = findCopy.data; }
    if (Inside(w)) { withCopy.Append(with); w = withCopy.data; }
    bool replaced = false;
    int32 i = 0;
    while (i < length) {
      if (length - i >= findLength &&
          std::memcmp(data + i, f, size_t(findLength) * sizeof(C)) == 0) {
        if (withLength != findLength) {
          if (withLength > findLength) EnsureCapacity(length + withLength - findLength);
          std::memmove(data + i + withLength, data + i + findLength,
                       size_t(length - i - findLength) * sizeof(C));
          length += withLength - findLength;
        }
        std::memcpy(data + i, w, size_t(withLength) * sizeof(C));
        data[length] = Terminator;
        // Scanning resumes after the inserted text, so it is never searched again: in "aaa",
        // replacing "aa" with "b" gives "ba".
        i += withLength;
        replaced = true;
      } else {
        ++i;
      }
    }
    return replaced;
  }

  // Removes the prefix once, and only if the whole prefix matches ordinally; an empty prefix
  // changes nothing.
  StringT& StripLeading(const Ref& prefix) {
    int32 n = prefix.Length();
    if (n > 0 && n <= length && std::memcmp(data, prefix.Data(), size_t(n) * sizeof(C)) == 0)
      Remove(0, n);
    return *this;
  }
  // Same rule at the end; Resize shortens in place.
  StringT& StripTrailing(const Ref& suffix) {
    int32 n = suffix.Length();
    if (n > 0 && n <= length &&
        std::memcmp(data + length - n, suffix.Data(), size_t(n) * sizeof(C)) == 0)
      Resize(length - n);
    return *this;
  }
  // Removes every leading, then every trailing, double quote and apostrophe.
  StringT& StripQuotes() {
    // The trailing pass works on what the leading pass left, so a text made only of quotes becomes
    // empty.
    int32 first = 0;
    while (first < length && IsQuote(data[first])) ++first;
    Remove(0, first);
    int32 last = length;
    while (last > 0 && IsQuote(data[last - 1])) --last;
    Resize(last);
    return *this;
  }
  // The mapping is per unit and never changes the length, so the terminator stays where it was.
  StringT& ToUpper() {
    for (int32 i = 0; i < length; ++i) data[i] = Text_ToUpper(data[i]);
    return *this;
  }
  StringT& ToLower() {
    for (int32 i = 0; i < length; ++i) data[i] = Text_ToLower(data[i]);
    return *this;
  }

  // --- comparison and search over views ---

  static int32 Length(const Ref& text) { return text.Length(); }

  static int32 Compare(const Ref& a, const Ref& b) { return CompareRange(a, b, INT32_MAX, false); }
  static int32 ICompare(const Ref& a, const Ref& b) { return CompareRange(a, b, INT32_MAX, true); }
  static int32 NCompare(const Ref& a, const Ref& b, int32 n) { return CompareRange(a, b, n, false); }
  static int32 INCompare(const Ref& a, const Ref& b, int32 n) { return CompareRange(a, b, n, true); }

  static int32 FindFirst(C ch, const Ref& text, StringCompare mode = StringCompare::kCaseSensitive,
                         int32 start = 0) {
    int32 begin = start;
    VX_ASSERT(begin >= 0, "Invalid start location");
    const C* d = text.Data();
    int32 n = text.Length();
    bool insensitive = mode == StringCompare::kCaseInsensitive;
    // A case-insensitive search upper-cases both the key and each unit it looks at.
    C key = insensitive ? Text_ToUpper(ch) : ch;
    for (int32 i = begin; i < n; ++i)
      if ((insensitive ? Text_ToUpper(d[i]) : d[i]) == key) return i;
    return -1;
  }

  static int32 FindFirst(const Ref& needle, const Ref& text,
                         StringCompare mode = StringCompare::kCaseSensitive, int32 start = 0) {
    int32 begin = start;
    VX_ASSERT(begin >= 0, "Invalid start location");
    int32 n = text.Length();
    int32 m = needle.Length();
    // An empty needle matches at start itself when start is within the text, including start ==
    // length.
    if (m == 0) return begin <= n ? begin : -1;
    const C* d = text.Data();
    const C* k = needle.Data();
    bool insensitive = mode == StringCompare::kCaseInsensitive;
    // The loop stops at n - m so a match never reads past the text; a needle longer than the text
    // finds nothing.
    for (int32 i = begin; i <= n - m; ++i) {
      int32 j = 0;
      if (insensitive) {
        while (j < m && Text_ToUpper(d[i + j]) == Text_ToUpper(k[j])) ++j;
      } else {
        while (j < m && d[i + j] == k[j]) ++j;
      }
      if (j == m) return i;
    }
    return -1;
  }

  // The last ch in [start, end), searching backwards; end < 0 means the length.
  static int32 FindLast(C ch, const Ref& text, StringCompare mode = StringCompare::kCaseSensitive,
                        int32 start = 0, int32 end = -1) {
    // Searches [start, end) from its end: FindLast('a', "abca") gives 3, and with end = 3 it gives
    // 0.
    int32 begin = start;
    VX_ASSERT(begin >= 0, "Invalid start location");
    int32 n = text.Length();
    if (end < 0 || end > n) end = n;
    const C* d = text.Data();
    bool insensitive = mode == StringCompare::kCaseInsensitive;
    C key = insensitive ? Text_ToUpper(ch) : ch;
    for (int32 i = end - 1; i >= begin; --i)
      if ((insensitive ? Text_ToUpper(d[i]) : d[i]) == key) return i;
    return -1;
  }

 private:
  template <typename, int32, int32>
  friend class StringT;

  static bool IsQuote(C ch) { return ch == C('"') || ch == C('\''); }

  // True for a pointer into [data, data + length). The terminator slot and any pointer into an
  // empty string never count, so such sources are not copied.
  bool Inside(const C* p) const { return p >= data && p < data + length; }

  // capacity = -N marks the inline buffer, and its magnitude is the size EnsureCapacity checks
  // against.
  void ResetInline() {
    data = inlineBuffer;
    length = 0;
    inlineBuffer[0] = Terminator;
    capacity = -N;
    granularity = G;
  }

  // Ordinal by unsigned code unit; case-insensitive lower-cases both sides.
  static int32 CompareRange(const Ref& a, const Ref& b, int32 n, bool insensitive) {
    const C* x = a.Data();
    const C* y = b.Data();
    int32 la = a.Length(), lb = b.Length();
    int32 limit = la < lb ? la : lb;
    if (limit > n) limit = n;
    typedef std::make_unsigned_t<C> U;
    for (int32 i = 0; i < limit; ++i) {
      U cx = U(insensitive ? Text_ToLower(x[i]) : x[i]);
      U cy = U(insensitive ? Text_ToLower(y[i]) : y[i]);
      if (cx != cy) return cx < cy ? -1 : 1;
    }
    // All compared units were equal. When the limit was n, the texts count as equal even if their
    // lengths differ: NCompare("ab", "abc", 2) is 0, but NCompare("ab", "abc", 5) is -1 by length.
    if (limit == n) return 0;
    return la == lb ? 0 : (la < lb ? -1 : 1);
  }

  C* data;
  int32 length;
  C inlineBuffer[N];
  // Negative means the inline buffer of -capacity units; zero or more is the size in units of a
  // block from Mem::kHeapStr.
  int32 capacity;
  int32 granularity;
};

// Inline limits in use: String keeps 10 units, PathString 259 with no heap growth, NarrowString
// 22, and the scratch types 2046 before growing.
typedef StringT<tchar, 12, 16> String;
typedef StringT<tchar, 261, 0> PathString;
typedef StringT<char, 24, 16> NarrowString;
typedef StringT<tchar, 2048, 16> ScratchString;
typedef StringT<char, 2048, 16> ScratchNarrowString;

// 12 tchar units and 24 chars both take 24 bytes when tchar is a 16-bit unit, so the two inline
// buffers, and with them the two types, are the same size.
static_assert(sizeof(String) == sizeof(NarrowString));

// Copies a and appends b; the result keeps a's N and G.
template <typename C, int32 N, int32 G>
StringT<C, N, G> operator+(const StringT<C, N, G>& a, const StringRefT<C>& b) {
  StringT<C, N, G> result(a);
  result.Append(b);
  return result;
}

// Equality goes through Compare, so it is ordinal and length-sensitive.
template <typename C, int32 N, int32 G>
bool operator==(const StringT<C, N, G>& a, const StringRefT<C>& b) {
  return StringT<C, N, G>::Compare(a, b) == 0;
}
template <typename C, int32 N, int32 G, int32 N2, int32 G2>
bool operator==(const StringT<C, N, G>& a, const StringT<C, N2, G2>& b) {
  return StringT<C, N, G>::Compare(a, b.ToRef()) == 0;
}
template <typename C, int32 N, int32 G>
bool operator==(const StringT<C, N, G>& a, const C* b) {
  return StringT<C, N, G>::Compare(a, StringRefT<C>(b)) == 0;
}

// Whole-prefix and whole-suffix tests.
template <typename C>
bool StartsWith(const StringRefT<C>& prefix, const StringRefT<C>& text,
                StringCompare mode = StringCompare::kCaseSensitive) {
  // The prefix comes first, then the text. A prefix longer than the text fails before comparing;
  // otherwise its first n units are compared in the given case mode.
  int32 n = prefix.Length();
  if (n > text.Length()) return false;
  typedef StringT<C, 12, 16> S;
  return mode == StringCompare::kCaseSensitive ? S::NCompare(prefix, text, n) == 0
                                               : S::INCompare(prefix, text, n) == 0;
}
template <typename C>
bool EndsWith(const StringRefT<C>& suffix, const StringRefT<C>& text,
              StringCompare mode = StringCompare::kCaseSensitive) {
  int32 n = suffix.Length();
  int32 t = text.Length();
  if (n > t) return false;
  // The suffix is compared against a view of the text's last n units.
  StringRefT<C> tail(text.Data() + t - n, n);
  typedef StringT<C, 12, 16> S;
  return mode == StringCompare::kCaseSensitive ? S::Compare(suffix, tail) == 0
                                               : S::ICompare(suffix, tail) == 0;
}
inline bool StartsWith(const StringRef& prefix, const StringRef& text,
                       StringCompare mode = StringCompare::kCaseSensitive) {
  return StartsWith<tchar>(prefix, text, mode);
}
inline bool EndsWith(const StringRef& suffix, const StringRef& text,
                     StringCompare mode = StringCompare::kCaseSensitive) {
  return EndsWith<tchar>(suffix, text, mode);
}
inline bool StartsWith(const NarrowStringRef& prefix, const NarrowStringRef& text,
                       StringCompare mode = StringCompare::kCaseSensitive) {
  return StartsWith<char>(prefix, text, mode);
}
inline bool EndsWith(const NarrowStringRef& suffix, const NarrowStringRef& text,
                     StringCompare mode = StringCompare::kCaseSensitive) {
  return EndsWith<char>(suffix, text, mode);
}
