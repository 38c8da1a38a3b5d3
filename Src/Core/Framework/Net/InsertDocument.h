#pragma once
// The crash database: a document database behind a small HTTP gateway. One
// multipart form POST to the gateway's "/Mongo/Insert" stores one document
// in a named collection of a named database (GatewayAddress.h says where the
// gateway is).
#include "Core/Lib/Text/StringRef.h"

class JsonDocument;

// Connect within this many seconds, and give up once the transfer has been
// slower than the low-speed limit for the low-speed time: a report must not
// hold a failing program. A report is a few kilobytes, so a gateway that
// works is far above the limit; one that has taken the request and stays
// silent is dropped some five seconds later.
constexpr int32 kInsertConnectSeconds = 2;
constexpr int32 kInsertLowSpeedBytesPerSecond = 1024;
constexpr int32 kInsertLowSpeedSeconds = 5;

// Sends `document` (with a non-empty `arrayKey`, the gateway stores each
// element of that array member instead). Nothing is returned: a failed
// request and an "error" in the gateway's reply are printed as error lines,
// and with `result` the reply, or {"error": <the request's error>}, is kept
// there. Without a gateway nothing is sent, nothing printed and `result` is
// left empty.
void InsertDocument(const JsonDocument& document, const StringRef& arrayKey,
                    const StringRef& database, const StringRef& collection,
                    JsonDocument* result = nullptr);
