#include "Core/Lib/Serialization/JsonWriter.h"

#include <cmath>

#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/Stream_FileOnDisk.h"
#include "Core/Framework/Assert.h"
#include "Core/Platform/File.h"
#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Lib/Serialization/JsonEscape.h"
#include "Core/Lib/Serialization/Stream_Memory.h"
#include "Core/Lib/Text/Format.h"

namespace {

// Collects the outcome of every write, so one failure marks the whole text.
class JsonOut {
 public:
  explicit JsonOut(Stream& stream) : stream(stream) {}

  void Text(const NarrowStringRef& text) { ok = stream.WriteText(text) && ok; }
  void Text(const StringRef& text) {
    ToUtf8 utf8(text);
    Text(utf8.Ref());
  }
  void Tabs(int32 count) {
    static constexpr char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    constexpr int32 kRun = int32(sizeof(kTabs)) - 1;
    for (; count > 0; count -= kRun) Text(NarrowStringRef(kTabs, count < kRun ? count : kRun));
  }

  Stream& stream;
  bool ok = true;
};

void WriteDocument(JsonOut& out, const JsonDocument& document, JsonWriteOptions options,
                   bool inArray);

void WriteValue(JsonOut& out, const JsonValue& value, JsonWriteOptions options, bool inArray) {
  switch (value.GetScalarType()) {
    case JsonValueType::kInt:
      out.Text(NarrowFormat(_n("{0}")) << value.GetInt());
      break;
    case JsonValueType::kFloat: {
      // JSON has no infinity nor NaN; readers of the text would refuse it.
      double real = value.GetFloat();
      if (std::isfinite(real)) {
        out.Text(NarrowFormat(_n("{0}")) << real);
      } else {
        out.Text(_n("null"));
      }
      break;
    }
    case JsonValueType::kString:
      out.Text(value.GetEscapedString());
      break;
    case JsonValueType::kDateTime:
      out.Text(NarrowFormat(_n("new Date({0})")) << value.GetDateTime());
      break;
    case JsonValueType::kNull:
      out.Text(_n("null"));
      break;
    case JsonValueType::kBool:
      out.Text(value.GetBool() ? _n("true") : _n("false"));
      break;
    case JsonValueType::kDocument:
      // A nested document never indents its opening brace nor ends a line.
      WriteDocument(out, value.GetDocument(),
                    JsonWriteOptions{options.format, options.depth, false}, inArray);
      break;
    case JsonValueType::kArray: {
      bool pretty = options.format == JsonWriteOptions::kPretty;
      bool documents = value.GetArrayType() == JsonValueType::kDocument;
      int32 count = value.Count();
      out.Text(_n("["));
      for (int32 i = 0; i < count; ++i) {
        if (pretty && documents && i > 0) out.Text(_n("\n"));
        WriteValue(out, value[i], options, true);
        if (i + 1 < count) out.Text(_n(","));
        if (!options.indentOpen) out.Text(_n("\n"));
      }
      out.Text(_n("]"));
      break;
    }
    default:
      break;
  }
}

void WriteDocument(JsonOut& out, const JsonDocument& document, JsonWriteOptions options,
                   bool inArray) {
  bool pretty = options.format == JsonWriteOptions::kPretty;
  if (pretty) {
    out.Tabs(options.indentOpen ? options.depth : 0);
    out.Text(_n("{\n"));
  } else {
    out.Text(_n("{"));
  }
  int32 count = document.Count();
  JsonWriteOptions memberOptions{options.format, options.depth + 1, options.indentOpen};
  for (int32 i = 0; i < count; ++i) {
    if (pretty) out.Tabs(options.depth + 1);
    // Names are written as they are; only what would break the quoting is
    // escaped.
    String key;
    key.Append(_c('"'));
    Json_Escape(document.KeyAt(i), key, false);
    key.Append(pretty ? _("\": ") : _("\":"));
    out.Text(key.ToRef());
    WriteValue(out, document.ValueAt(i), memberOptions, false);
    if (i + 1 < count) out.Text(_n(","));
    if (pretty) out.Text(_n("\n"));
  }
  if (!pretty) {
    out.Text(_n("}"));
    return;
  }
  out.Tabs(options.depth);
  out.Text(options.indentOpen && !inArray ? _n("}\n") : _n("}"));
}

}  // namespace

bool Json_WriteDocument(Stream& stream, const JsonDocument& document, JsonWriteOptions options,
                        bool inArray) {
  JsonOut out(stream);
  WriteDocument(out, document, options, inArray);
  return out.ok;
}

bool Json_WriteValue(Stream& stream, const JsonValue& value, JsonWriteOptions options,
                     bool inArray) {
  JsonOut out(stream);
  WriteValue(out, value, options, inArray);
  return out.ok;
}

String JsonDocument::ToString(JsonWriteOptions options) const {
  Stream_Memory stream(Endian::kLittle, _("ToString"));
  Json_WriteDocument(stream, *this, options, false);
  FromUtf8 text(reinterpret_cast<const char*>(stream.Data()), Text_CheckedInt32(stream.Tell()));
  return String(text.Ref());
}

// Written beside the file and renamed over it once whole and on the device:
// a save that fails (a full disk) or is cut short leaves the earlier document
// as it was, never half of it.
bool JsonDocument::WriteToFile(const StringRef& path) const {
  String saving(path);
  saving += _(".saving");
  File* file = FS_Core::OpenFileWrite(saving);
  if (!file) return false;
  bool written;
  {
    Stream_FileOnDisk stream(file, Endian::kLittle);
    written = Json_WriteDocument(stream, *this, JsonWriteOptions::Pretty(), false);
  }
  if (written) {
    Platform::Error error = Platform::FlushFile(file->platform.file);
    if (error.Failed()) {
      Framework_ReportWin32Error(uint32(error.code), "FlushFileBuffers");
      written = false;
    }
  }
  // The name as opened: resolved, and redirected like the target.
  String savedName(file->name);
  String target(savedName);
  target.StripTrailing(_(".saving"));
  // A failing close is reported by the file-system layer.
  FS_Core::CloseFile(file);
  if (!written) {
    FS_Core::RemoveFile(savedName, true);
    return false;
  }
  if (FS_Core::RenameFile(savedName, target)) return true;
  FS_Core::RemoveFile(savedName, true);
  return false;
}
