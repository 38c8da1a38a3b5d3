/*
 * Serializes the document to JSON in memory and posts it, as multipart form fields, to the
 * gateway's insert address with short timeouts. Every outcome, whether a sent request, a failed
 * one or an unreadable reply, becomes a reply document whose "error" member is printed. The
 * address is fetched once per call.
 */
#include "Core/Framework/Net/InsertDocument.h"

#include <climits>

#include "Core/Framework/Assert.h"
#include "Core/Framework/Net/GatewayAddress.h"
#include "Core/Framework/Net/Stream_HTTP.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Lib/Serialization/Stream_Memory.h"

namespace {

constexpr tchar kErrorMember[] = u"error";

void PrintGatewayError(const JsonValue& error) {
  if (error.IsString()) {
    Output_Error(error.GetString());
  } else {
    Output_Error(_("InsertDocument: the gateway reported an error"));
  }
}

}  // namespace

void InsertDocument(const JsonDocument& document, const StringRef& arrayKey,
                    const StringRef& database, const StringRef& collection, JsonDocument* result) {
  // Cleared first, so a caller without a gateway finds an empty result.
  if (result) result->Clear();
  String url = Gateway_InsertUrl();
  if (url.IsEmpty()) return;

  Stream_Memory body(Endian::kLittle, _("InsertDocument_Mem"));
  Json_WriteDocument(body, document, JsonWriteOptions{0, 0, true}, false);
  int64 length = body.Tell();
  // The form-data call takes an int32 length.
  VX_ASSERT(length >= 0 && length <= INT32_MAX, "Number out of range");

  Stream_HTTP request(url, _("InsertDocument"));
  request.SetTimeouts(kInsertConnectSeconds, kInsertLowSpeedBytesPerSecond,
                      kInsertLowSpeedSeconds);
  request.AddFormField(_("db"), database);
  request.AddFormField(_("collection"), collection);
  request.AddFormData(_("insert"), body.Data(), int32(length));
  request.AddFormField(_("format"), _("JavaScript"));
  if (!arrayKey.IsEmpty()) request.AddFormField(_("arrayKey"), arrayKey);
  bool sent = request.Perform(_("POST"));

  // The reply is read even when the caller wants none: a gateway that
  // refuses a document says so in it, and that must not go unseen.
  JsonDocument reply;
  if (sent) {
    String text = request.GetResponseString();
    // The parse is silent, so an unreadable reply yields only the single error line below and not
    // the parser's own output.
    if (!reply.Parse(text.Data(), text.Length(), JsonDocument::Reports::kSilent)) {
      reply.Clear();
      reply.Set(kErrorMember, _("InsertDocument: the gateway's reply is not a JSON document"));
    }
  } else {
    reply.Set(kErrorMember, request.GetErrorMessage());
  }
  if (JsonValue* error = reply.Get(kErrorMember)) PrintGatewayError(*error);
  // The caller gets the whole reply, including any error member already printed.
  if (result) *result = reply;
}
