/*
 * Splits text by walking it with String::FindFirst: each match closes a field that began where the
 * previous match ended, and the tail after the last match becomes the final field. AddField drops
 * empty fields when asked.
 */
#include "Core/Lib/Text/StringUtils.h"

namespace {

void AddField(const StringRef& text, int32 begin, int32 end, bool removeEmpty,
              Array<String>& out) {
  if (begin == end && removeEmpty) return;
  String* field = out.AddSlot();
  field->Assign(StringRef(text.Data() + begin, end - begin));
}

}  // namespace

void Split(const StringRef& text, const StringRef& separator, Array<String>& out,
           SplitOptions options) {
  out.Clear();
  if (text.IsEmpty()) return;
  VX_ASSERT(!separator.IsEmpty(), "separator cannot be empty");

  StringCompare mode = HasOption(options, SplitOptions::kCaseSensitive)
                           ? StringCompare::kCaseSensitive
                           : StringCompare::kCaseInsensitive;
  bool removeEmpty = HasOption(options, SplitOptions::kRemoveEmpty);
  int32 separatorLength = separator.Length();
  int32 index = 0;
  for (;;) {
    int32 hit = String::FindFirst(separator, text, mode, index);
    if (hit < 0) break;
    AddField(text, index, hit, removeEmpty, out);
    // Resuming past the whole separator means matches never overlap; for ",," split by "," this
    // gives three empty fields.
    index = hit + separatorLength;
  }
  AddField(text, index, text.Length(), removeEmpty, out);
}
