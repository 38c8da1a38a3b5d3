/*
 * Declares the message builder. Each operator<< appends a typed FormatData record to arguments in
 * call order, so "{0}" refers to the first value streamed in; ToString, Data, Length and the Ref
 * conversion all run the formatter on first use and return the kept result afterwards. Format_Hex
 * and RepeatedChar produce values the builder takes like any other. Format works on wide text,
 * NarrowFormat on char text.
 */
#pragma once
// The message builder: "{0}" placeholders with optional printf specs
// ("{0%08}"), typed arguments, formatted lazily on first read.
#include "Core/Lib/Containers/Array.h"
#include "Core/Lib/Text/String.h"

// The type picks which union member or string holds the value; kNone marks a record with no value
// yet.
enum class FormatDataId : int32 {
  kNone = 0,
  kInt32 = 1,
  kUInt32 = 2,
  kInt64 = 3,
  kUInt64 = 4,
  kFloat = 5,
  kDouble = 6,
  kNarrowString = 7,
  kString = 8
};

// PrintArgument reads the subtype only for the unsigned integer kinds.
enum class FormatDataSubType : int32 { kNone = 0, kHex = 1 };

struct FormatData {
  static constexpr int32 kArrayHeap = Mem::kHeapStr;
  FormatDataId type = FormatDataId::kNone;
  FormatDataSubType subType = FormatDataSubType::kNone;
  // Only the member named by type is meaningful; Add clears the whole union first.
  union {
    int32 i32;
    uint32 u32;
    int64 i64;
    uint64 u64;
    float f;
    double d;
  } value{};
  // Filled only for the string kinds; a FormatArg's strings are copied into the slot with it.
  NarrowString narrow;
  String wide;
};

// An explicit argument record, e.g. a hexadecimal number.
struct FormatArg {
  FormatData data;
};
FormatArg Format_Hex(uint32 value);
FormatArg Format_Hex(uint64 value);
// Signed values print as their unsigned bit pattern: Format_Hex(int32(-1)) gives "ffffffff".
inline FormatArg Format_Hex(int32 value) { return Format_Hex(uint32(value)); }
inline FormatArg Format_Hex(int64 value) { return Format_Hex(uint64(value)); }

// `count` copies of a character, inserted as one text argument.
struct RepeatedChar {
  RepeatedChar(int32 count, tchar ch = u' ');
  int32 count;
  tchar ch;
  String buffer;
};

template <typename C>
class FormatT {
 public:
  typedef StringT<C, (std::is_same_v<C, char> ? 24 : 12), 16> Text;
  typedef StringRefT<C> Ref;

  explicit FormatT(const Ref& pattern);
  FormatT(const FormatT&) = delete;
  FormatT& operator=(const FormatT&) = delete;

  FormatT& operator<<(int32 value);
  FormatT& operator<<(uint32 value);
  FormatT& operator<<(long value);
  FormatT& operator<<(unsigned long value);
  FormatT& operator<<(long long value);
  FormatT& operator<<(unsigned long long value);
  FormatT& operator<<(float value);
  FormatT& operator<<(double value);
  FormatT& operator<<(const NarrowStringRef& text);
  FormatT& operator<<(const StringRef& text);
  FormatT& operator<<(const NarrowString& text) { return *this << text.ToRef(); }
  FormatT& operator<<(const String& text) { return *this << text.ToRef(); }
  template <int32 N, int32 G>
  FormatT& operator<<(const StringT<tchar, N, G>& text) { return *this << text.ToRef(); }
  template <int32 N, int32 G>
  FormatT& operator<<(const StringT<char, N, G>& text) { return *this << text.ToRef(); }
  FormatT& operator<<(const char* text) { return *this << NarrowStringRef(text); }
  FormatT& operator<<(const tchar* text) { return *this << StringRef(text); }
  FormatT& operator<<(const RepeatedChar& repeated);
  FormatT& operator<<(const FormatArg& arg);

  // The formatted text; formats on first access.
  Ref ToString();
  const C* Data() { return ToString().Data(); }
  int32 Length() { return ToString().Length(); }
  // Lets a Format stand wherever a Ref is taken, such as a message passed to a report call,
  // formatting on the way.
  operator Ref() { return ToString(); }

 private:
  void Run();
  // An index names no argument: reports it and leaves the pattern as result.
  void FailIndex();
  void PrintArgument(const FormatData& arg, const Text& spec);
  FormatData& Add(FormatDataId type);

  // A value's position in this array is its placeholder index.
  Array<FormatData> arguments;
  Text result;
  Text pattern;
  // Set by Run; once true, ToString returns result without reading arguments again.
  bool formatted = false;
};

typedef FormatT<tchar> Format;
typedef FormatT<char> NarrowFormat;
