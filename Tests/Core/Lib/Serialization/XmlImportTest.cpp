// XML import: S3 error replies, repeated elements as arrays, typed element
// text, entities, attributes, and the errors of text outside the grammar.
#include <gtest/gtest.h>

#include <string>

#include "JsonTestSupport.h"

using JsonTest::CapturedOutput;
using JsonTest::ParseXml;
using JsonTest::Text;
using JsonTest::U8;

namespace {

TEST(XmlImport, S3ErrorReply) {
  const char* reply =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Error><Code>SignatureDoesNotMatch</Code><Message>The request signature we calculated "
      "does not match the signature you provided. Check your key and signing method.</Message>"
      "<StringToSign>PUT\n\napplication/octet-stream\nThu, 05 Apr 2013 08:09:00 GMT\n/bucket/key"
      "</StringToSign><StringToSignBytes>50 55 54 0a 0a 61 70 70</StringToSignBytes>"
      "<RequestId>4442587FB7D0A2F9</RequestId><HostId>x-amz/id+2=</HostId></Error>\n";
  // The document starts with a member, so the count below shows that parsing replaces earlier
  // contents instead of adding to them.
  JsonDocument document;
  document.SetInt(_("stale"), 1);
  ASSERT_TRUE(ParseXml(document, reply));
  ASSERT_EQ(document.Count(), 1);
  const JsonValue* error = document.Get(_("Error"));
  ASSERT_NE(error, nullptr);
  // The root element becomes one member named after it, whose value is a document of its children.
  ASSERT_EQ(error->GetType(), JsonValueType::kDocument);
  JsonDocument fields = error->GetDocument();
  EXPECT_EQ(Text(fields, _("Code")), "SignatureDoesNotMatch");
  EXPECT_EQ(Text(fields, _("Message")),
            "The request signature we calculated does not match the signature you provided. "
            "Check your key and signing method.");
  // Newlines inside element text are kept as they stand.
  EXPECT_EQ(Text(fields, _("StringToSign")),
            "PUT\n\napplication/octet-stream\nThu, 05 Apr 2013 08:09:00 GMT\n/bucket/key");
  EXPECT_EQ(Text(fields, _("StringToSignBytes")), "50 55 54 0a 0a 61 70 70");
  EXPECT_EQ(Text(fields, _("RequestId")), "4442587FB7D0A2F9");
  EXPECT_EQ(Text(fields, _("HostId")), "x-amz/id+2=");
}

// Text is typed: whole numbers become kInt, decimals kFloat, true or false in any case kBool, and
// a full timestamp kDateTime; anything else, including a number with a tail or a year too large to
// convert, stays a string with entities decoded once, so '&amp;lt;' gives '&lt;'.
TEST(XmlImport, ElementTextBecomesTypedValues) {
  int64 seconds = 0;
  ASSERT_TRUE(Text_ReadDate(_("2013-04-05T08:09:00.000Z"), seconds));
  struct Case {
    const char* text;
    JsonValueType type;
    const char* string;  // for kString
  } cases[] = {
      {"42", JsonValueType::kInt, nullptr},
      {"-7", JsonValueType::kInt, nullptr},
      {"1.5", JsonValueType::kFloat, nullptr},
      {"true", JsonValueType::kBool, nullptr},
      {"FALSE", JsonValueType::kBool, nullptr},
      {"2013-04-05T08:09:00.000Z", JsonValueType::kDateTime, nullptr},
      {"12abc", JsonValueType::kString, "12abc"},
      {"999999999-01-01T00:00:00.000Z", JsonValueType::kString, "999999999-01-01T00:00:00.000Z"},
      {"&lt;b&gt;", JsonValueType::kString, "<b>"},
      {"&quot;q&quot; &apos;a&apos; &amp;", JsonValueType::kString, "\"q\" 'a' &"},
      {"&amp;lt;", JsonValueType::kString, "&lt;"},
      {"It's \"quoted\" C:\\dir\\", JsonValueType::kString, "It's \"quoted\" C:\\dir\\"},
      {"  spaced  \n text ", JsonValueType::kString, "  spaced  \n text "},
      // Text is taken as it stands: a quote need not close on its line.
      {"\"quoted over\ntwo lines\"", JsonValueType::kString, "\"quoted over\ntwo lines\""},
      {" 'open quote\nand more", JsonValueType::kString, " 'open quote\nand more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JsonDocument document;
    CapturedOutput output;
    // Each case is wrapped as <R><V>text</V></R>, so its value sits one level down.
    ASSERT_TRUE(ParseXml(document, std::string("<R><V>") + c.text + "</V></R>"));
    // A successful import prints nothing.
    EXPECT_EQ(output.Text(), "");
    JsonDocument r = document.Get(_("R"))->GetDocument();
    const JsonValue* v = r.Get(_("V"));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetType(), c.type);
    if (c.string) {
      EXPECT_EQ(U8(v->GetString()), c.string);
    }
  }
  JsonDocument document;
  ASSERT_TRUE(ParseXml(document, "<R><V>42</V><W>1.5</W><D>2013-04-05T08:09:00.000Z</D></R>"));
  JsonDocument r = document.Get(_("R"))->GetDocument();
  EXPECT_EQ(r.Get(_("V"))->GetInt(), 42);
  EXPECT_EQ(r.Get(_("W"))->GetFloat(), 1.5);
  // Date-times are stored in milliseconds: the seconds Text_ReadDate gives, times 1000.
  EXPECT_EQ(r.Get(_("D"))->GetDateTime(), seconds * 1000);
}

// Same-named siblings gather into one array whose element type is fixed by the first; whitespace
// between elements is ignored, and empty elements still go into an array of strings.
TEST(XmlImport, RepeatedElementsBecomeArraysOfOneType) {
  JsonDocument document;
  ASSERT_TRUE(ParseXml(document,
                       "<List>\n  <Item>1</Item>\n  <Item>2</Item>\n  <Entry><K>a</K></Entry>"
                       "<Entry><K>b</K></Entry><Empty></Empty><Empty> </Empty>\n</List>"));
  JsonDocument list = document.Get(_("List"))->GetDocument();
  const JsonValue& items = *list.Get(_("Item"));
  ASSERT_TRUE(items.IsArray());
  ASSERT_EQ(items.Count(), 2);
  EXPECT_EQ(items.GetArrayType(), JsonValueType::kInt);
  EXPECT_EQ(items[1].GetInt(), 2);
  const JsonValue& entries = *list.Get(_("Entry"));
  ASSERT_EQ(entries.Count(), 2);
  EXPECT_EQ(Text(entries[1].GetDocument(), _("K")), "b");
  const JsonValue& empties = *list.Get(_("Empty"));
  ASSERT_EQ(empties.Count(), 2);
  EXPECT_EQ(U8(empties[0].GetString()), "");

  CapturedOutput output;
  // The third Item holds a string for an array of kInt; the column, 44, is where its closing tag
  // begins: 6 for <List>, 14 for each of two Items, 6 for <Item> and 3 for abc.
  EXPECT_FALSE(
      ParseXml(document, "<List><Item>1</Item><Item>2</Item><Item>abc</Item></List>"));
  EXPECT_NE(output.Text().find("JsonDocument::ParseFromXML Line 1 (44): Trying to add an element "
                               "of type String to an array of type Int\n"),
            std::string::npos)
      << output.Text();
}

// With attributes on the root, its attributes and children are read straight from the document,
// not from a member named after it; entities in single-quoted attribute values are decoded.
TEST(XmlImport, AttributesOfTheRootJoinItsMembers) {
  JsonDocument document;
  ASSERT_TRUE(ParseXml(document,
                       "<?xml version=\"1.0\"?><ListBucketResult "
                       "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\" note='a &amp; b'>"
                       "<Name>bucket</Name></ListBucketResult>"));
  EXPECT_EQ(Text(document, _("xmlns")), "http://s3.amazonaws.com/doc/2006-03-01/");
  EXPECT_EQ(Text(document, _("note")), "a & b");
  EXPECT_EQ(Text(document, _("Name")), "bucket");

  CapturedOutput output;
  // An attribute given twice fails the import with a report.
  EXPECT_FALSE(ParseXml(document, "<R a=\"1\" a=\"2\"></R>"));
  EXPECT_NE(output.Text().find("'a' is already set"), std::string::npos);
}

// A report echoes only the line where parsing stopped, then a caret under the one-based column
// given in parentheses, then the message: in '<a>1</b>' six spaces put the caret under column 7,
// the 'b'.
TEST(XmlImport, ErrorsAreReportedWithLineAndCaret) {
  // Comment markup is outside the grammar, so the last case fails at column 4 of '<!--'.
  struct Case {
    const char* text;
    const char* report;
  } cases[] = {
      {"<a>1</b>", "<a>1</b>\n      ^\nJsonDocument::ParseFromXML Line 1 (7): Expected 'a'\n"},
      {"<a>\n<b>1</b>\n</c>",
       "</c>\n   ^\nJsonDocument::ParseFromXML Line 3 (4): Mismatched closing tag\n"},
      {"text", "text\n^\nJsonDocument::ParseFromXML Line 1 (1): Expected '<'\n"},
      {"<!-- note --><a>1</a>",
       "<!-- note --><a>1</a>\n   ^\nJsonDocument::ParseFromXML Line 1 (4): Expected '='\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CapturedOutput output;
    JsonDocument document;
    EXPECT_FALSE(ParseXml(document, c.text));
    EXPECT_EQ(output.Text(), c.report);
  }
}

// Each text must make ParseXml return false within this same process: empty and blank input,
// unclosed tags, self-closing tags, CDATA, an unclosed declaration, a prefixed name, an attribute
// with no value, a stray closing tag and two top-level elements.
TEST(XmlImport, MalformedInputFailsWithoutEndingTheProcess) {
  const char* failing[] = {
      "",
      "   \n ",
      "<",
      "<a>",
      "<a>1",
      "<a>1</a",
      "<a><b>",
      "<a/>",
      "<a x=\"1\"/>",
      "<a><![CDATA[x]]></a>",
      "<?xml version=\"1.0\"",
      "<ns:a>1</ns:a>",
      "<a b>1</a>",
      "<a><b>1</b><b><c>2</c></b></a>",
      "</a>",
      "<a>1</a><a>x</a>",
  };
  for (const char* text : failing) {
    SCOPED_TRACE(text);
    // Collects whatever the failed imports print.
    CapturedOutput output;
    JsonDocument document;
    EXPECT_FALSE(ParseXml(document, text));
  }
}

TEST(XmlImport, DeepNestingIsRefusedNotOverflowed) {
  std::string deep;
  // 100000 levels of '<a>' must be refused with a report rather than recursed into until the stack
  // runs out.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  CapturedOutput output;
  JsonDocument document;
  EXPECT_FALSE(ParseXml(document, deep));
  EXPECT_NE(output.Text().find("Nesting too deep"), std::string::npos);
}

}  // namespace
