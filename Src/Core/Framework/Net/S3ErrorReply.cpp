/*
 * Reads the XML body into a JSON document and copies three text members of its "Error" element
 * into the reply; a member that is absent or not a string becomes empty.
 */
#include "Core/Framework/Net/S3ErrorReply.h"

#include "Core/Lib/Serialization/JsonDocument.h"

namespace {

String TextMember(const JsonDocument& error, const StringRef& name) {
  JsonValue* value = error.Get(name);
  // A non-string value, such as a nested element, gives empty text.
  if (!value || value->GetType() != JsonValueType::kString) return String();
  return value->GetString();
}

}  // namespace

bool S3ErrorReply_Parse(const StringRef& body, S3ErrorReply& reply) {
  // The reply is reset first, so every false return leaves all members empty.
  reply = S3ErrorReply();
  JsonDocument document;
  if (!document.ParseFromXML(body)) return false;
  JsonValue* errorValue = document.Get(_("Error"));
  if (!errorValue || errorValue->GetType() != JsonValueType::kDocument) return false;
  JsonDocument error = errorValue->GetDocument();
  reply.code = TextMember(error, _("Code"));
  reply.message = TextMember(error, _("Message"));
  reply.stringToSignBytes = TextMember(error, _("StringToSignBytes"));
  return true;
}
