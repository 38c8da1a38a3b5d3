#pragma once
// S3's reply to a refused request: an XML document whose root element is
// "Error", with a code, a message and, for a refused signature, the string S3
// signed as space-separated hexadecimal bytes, so that it can be set beside
// ours. The body comes from the server as it is: anything at all, which
// yields empty members.
#include "Core/Lib/Text/String.h"

struct S3ErrorReply {
  String code;
  String message;
  String stringToSignBytes;
};

// Fills the members the body has as text; the others stay empty. False when
// the body is no XML document with an "Error" element.
bool S3ErrorReply_Parse(const StringRef& body, S3ErrorReply& reply);
