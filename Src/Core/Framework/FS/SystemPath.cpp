#include "Core/Framework/FS/SystemPath.h"

#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Lib/Text/Utf8.h"

SystemPath::SystemPath(const StringRef& path) {
  // Separators are swapped in the framework's text, where a backslash that
  // came from a listed name is still told apart from one that separates.
  ScratchString native(path);
  FS_ToNativeSeparators(native);
  ToUtf8 bytes(native, TextForm::kSystemName);
  text.Append(bytes.Ref());
}

String FS_TextFromSystem(const NarrowStringRef& bytes) {
  FromUtf8 text(bytes, TextForm::kSystemName);
  return String(text.Ref());
}

String FS_ShownName(const StringRef& name) {
  static const char kHex[] = "0123456789ABCDEF";
  String shown;
  for (int32 i = 0; i < name.Length(); ++i) {
    tchar unit = name[i];
    if (unit == Utf8::kEscapedBackslash) {
      shown += u'\\';
    } else if (Utf8::IsEscapedByte(unit)) {
      tchar escaped[4] = {u'\\', u'x', tchar(kHex[(unit >> 4) & 0xF]), tchar(kHex[unit & 0xF])};
      shown.Append(StringRef(escaped, 4));
    } else {
      shown += unit;
    }
  }
  return shown;
}

void FS_ReportNotRegularFile(const StringRef& path) {
  Output_Error(Format(_("'{0}' is not a regular file (a FIFO, socket or device): it is not read"))
               << FS_ShownName(path));
}
