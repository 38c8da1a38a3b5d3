#pragma once
// Where the crash database's gateway listens. The setting DROPVANE_GATEWAY
// (the environment, else the member "DROPVANE_GATEWAY" or "gateway" of
// S3Dropvane.json beside the executable) is the gateway's base URL,
// "http://host:8030" for example: without a scheme it is http, without a
// port 8030, and "/Mongo/Insert" is appended to its path. Unset, no document
// is ever sent and nothing is printed about it.
//
// The address is read once, when the framework starts, and forgotten when it
// stops, so that reports made outside that window send nothing.
#include "Core/Lib/Text/String.h"

// Reads the setting (Framework_Init, once output works). A value that is not
// a usable URL is named in an error line, never shown, and leaves no gateway.
void Gateway_Start();
// Forgets the address (Framework_Shutdown).
void Gateway_Stop();
// Uses `baseUrl` (empty: no gateway) in place of the setting, for programs
// that configure themselves and for tests. Same rules as the setting.
void Gateway_Use(const StringRef& baseUrl);

// Whether a gateway is set.
bool Gateway_IsConfigured();
// The full insert address, or empty when no gateway is set.
String Gateway_InsertUrl();

// The insert address made from a base URL; false when the text is not an
// http or https URL of a host, or carries a user name, password, query or
// fragment (the address is printed when a request fails, so it must hold no
// secret).
bool Gateway_MakeInsertUrl(const StringRef& baseUrl, String& insertUrl);
