// Checks of the string type and its utilities: the behaviour at the edges
// that the rest of the framework relies on.
#include <initializer_list>

#include "Core/Lib/Text/StringSelfTest.h"
#include "Core/Lib/Text/StringUtils.h"

namespace {

// True only when fields has exactly as many entries as expected and each matches in order under
// case-sensitive String::Compare; the count check comes first, so the index never runs past
// fields.
bool FieldsAre(const Array<String>& fields, std::initializer_list<const tchar*> expected) {
  if (fields.Count() != int32(expected.size())) return false;
  int32 i = 0;
  for (const tchar* text : expected)
    if (String::Compare(fields[i++], StringRef(text)) != 0) return false;
  return true;
}

// "string1" and "string2" first differ at index 6, so comparisons limited to 6 units see only
// "string" and report equal unless the case differs.
void CheckCompare(TestCounters& counters) {
  const StringRef string1 = _("string1");
  const StringRef string2 = _("string2");
  const StringRef String1 = _("String1");
  VX_TEST(counters, String::Length( String::EmptyStr ) == 0);
  VX_TEST(counters, String::Length( string1 ) == 7);
  VX_TEST(counters, String::Compare( String::EmptyStr, String::EmptyStr ) == 0);
  VX_TEST(counters, String::Compare( string1, String::EmptyStr ) != 0);
  VX_TEST(counters, String::Compare( string1, string2 ) < 0);
  VX_TEST(counters, String::Compare( string2, string1 ) > 0);
  VX_TEST(counters, String::Compare( string1, String1 ) != 0);
  VX_TEST(counters, String::ICompare( string1, String1 ) == 0);
  VX_TEST(counters, String::NCompare( string1, string2, 6 ) == 0);
  VX_TEST(counters, String::NCompare( string1, String1, 6 ) != 0);
  VX_TEST(counters, String::INCompare( string1, String1, 6 ) == 0);
  // A null view reads as the shared empty text, so it compares equal to EmptyStr.
  VX_TEST(counters, String::Compare( StringRef( nullptr ), String::EmptyStr ) == 0);
}

void CheckBuilding(TestCounters& counters) {
  const StringRef string1 = _("string1");
  const StringRef string2 = _("string2");
  String limited;
  // The count limits how many units of string1 are taken: 6 of its 7 gives "string".
  limited.Append( string1, 6 );
  VX_TEST(counters, limited == _("string"));
  String joined = String( string1 ) + string2;
  VX_TEST(counters, joined == _("string1string2"));

  String inserted(_("a"));
  inserted.Insert( _("b"), 0 );
  VX_TEST(counters, inserted == _("ba"));
  // An insert position of -1 is expected to mean the end: "ba" becomes "bab".
  inserted.Insert( _("b"), -1 );
  VX_TEST(counters, inserted == _("bab"));
  inserted.Insert( _("y"), 1 );
  VX_TEST(counters, inserted == _("byab"));

  String removed(_("abc"));
  removed.Remove( 0, 1 );
  VX_TEST(counters, removed == _("bc"));
  removed.Remove( 1, 1 );
  VX_TEST(counters, removed == _("b"));
  // A count of -1 removes through the end.
  removed.Remove( 0, -1 );
  VX_TEST(counters, removed.IsEmpty());

  String digits(_("012345"));
  // The second argument is an end index, not a count: Substring(1, 4) yields units 1 to 3, "1234",
  // and (5, 6) yields just "5".
  VX_TEST(counters, digits.Substring( 0, 6 ) == _("012345"));
  VX_TEST(counters, digits.Substring( 1, 5 ) == _("12345"));
  VX_TEST(counters, digits.Substring( 1, 4 ) == _("1234"));
  VX_TEST(counters, digits.Substring( 0, 0 ).IsEmpty());
  VX_TEST(counters, digits.Substring( 1, 1 ) == _("1"));
  VX_TEST(counters, digits.Substring( 1, 6 ) == _("12345"));
  VX_TEST(counters, digits.Substring( 5, 6 ) == _("5"));

  // Ten code units fit inline; the eleventh moves to one heap step.
  String growing(_("0123456789"));
  // A negative Capacity marks inline storage; after the eleventh unit the test expects exactly 16.
  VX_TEST(counters, growing.Capacity() < 0);
  growing.Append( _c('a') );
  VX_TEST(counters, growing.Capacity() == 16);
  String doubled(_("abcdefghijkl"));
  // The source is the very string being appended to, and the 24-unit result no longer fits inline.
  doubled.Append( doubled );
  VX_TEST(counters, doubled == _("abcdefghijklabcdefghijkl"));
}

void CheckReplace(TestCounters& counters) {
  String text(_("string1string2"));
  text.Replace( _("string1"), _("string3") );
  VX_TEST(counters, text == _("string3string2"));
  text.Assign( _("string1string2") );
  text.Replace( _("string1"), String::EmptyStr );
  VX_TEST(counters, text == _("string2"));
  text.Assign( _("string1string2string1") );
  text.Replace( _("string1"), _("stringer1") );
  VX_TEST(counters, text == _("stringer1string2stringer1"));

  String halving(_("aaaaaaaa"));
  // Matches are taken left to right without overlap and the output is not rescanned: eight a's
  // make four pairs, so each call only halves the run.
  halving.Replace( _("aa"), _("a") );
  VX_TEST(counters, halving == _("aaaa"));
  halving.Replace( _("aa"), _("a") );
  VX_TEST(counters, halving == _("aa"));
  halving.Replace( _("aa"), _("a") );
  VX_TEST(counters, halving == _("a"));
  // Replace reports false when the pattern never occurs.
  VX_TEST(counters, !halving.Replace( _("b"), _("c") ));

  String path(_("\\path\\another"));
  // The replacement contains the pattern, yet each backslash is doubled just once, so scanning
  // resumes after the inserted text.
  path.Replace( _("\\"), _("\\\\") );
  VX_TEST(counters, path == _("\\\\path\\\\another"));
}

void CheckStrip(TestCounters& counters) {
  VX_TEST(counters, String( _("prefixSuffix") ).StripLeading( _("prefix") ) == _("Suffix"));
  // Only an exact prefix is removed; "xS" occurs inside the text, not at its start, so nothing
  // changes.
  VX_TEST(counters, String( _("prefixSuffix") ).StripLeading( _("xS") ) == _("prefixSuffix"));
  VX_TEST(counters, String( _("prefixSuffix") ).StripTrailing( _("Suffix") ) == _("prefix"));
  VX_TEST(counters, String( _("prefixSuffix") ).StripTrailing( _("xS") ) == _("prefixSuffix"));

  VX_TEST(counters, String( _("\"Quoted") ).StripQuotes() == _("Quoted"));
  VX_TEST(counters, String( _("Quoted\"") ).StripQuotes() == _("Quoted"));
  VX_TEST(counters, String( _("\"Quoted\"") ).StripQuotes() == _("Quoted"));
  // Double and single quotes are removed from each end as a run, whatever their mix; a text made
  // only of quotes ends empty.
  VX_TEST(counters, String( _("\"\"Quoted\"\"") ).StripQuotes() == _("Quoted"));
  VX_TEST(counters, String( _("\"'Quoted\"'") ).StripQuotes() == _("Quoted"));
  VX_TEST(counters, String( _("\"'\"") ).StripQuotes().IsEmpty());

  VX_TEST(counters, String( _("Quoted") ).ToUpper() == _("QUOTED"));
  VX_TEST(counters, String( _("Quoted") ).ToLower() == _("quoted"));
}

void CheckFind(TestCounters& counters) {
  // Each escaped backslash is one unit, giving 18: backslashes at 0 and 5, "filename" from 6 to
  // 13, "ext" from 15 to 17.
  const StringRef path = _("\\path\\filename.ext");
  const StringCompare sensitive = StringCompare::kCaseSensitive;
  const StringCompare insensitive = StringCompare::kCaseInsensitive;
  VX_TEST(counters, String::Length( path ) == 18);
  VX_TEST(counters, String::FindFirst( _c('\\'), path ) == 0);
  // The fourth argument is the start index; starting at 1 skips the leading backslash and finds
  // the one at 5.
  VX_TEST(counters, String::FindFirst( _c('\\'), path, insensitive, 1 ) == 5);
  VX_TEST(counters, String::FindFirst( _c('F'), path, sensitive, 1 ) == -1);
  VX_TEST(counters, String::FindFirst( _c('F'), path, insensitive, 1 ) == 6);
  VX_TEST(counters, String::FindLast( _c('\\'), path, insensitive, 1 ) == 5);
  VX_TEST(counters, String::FindLast( _c('T'), path, insensitive ) == 17);
  VX_TEST(counters, String::FindLast( _c('T'), path, sensitive ) == -1);
  // The fifth argument is an exclusive upper bound: with 6 the backslash at 5 is found, with 5
  // only the one at 0.
  VX_TEST(counters, String::FindLast( _c('\\'), path, insensitive, 0, 6 ) == 5);
  VX_TEST(counters, String::FindLast( _c('\\'), path, insensitive, 0, 5 ) == 0);
  // Case-insensitive "NAME" matches the "name" inside "filename", which begins at 10.
  VX_TEST(counters, String::FindFirst( _("NAME"), path, insensitive, 0 ) == 10);
  VX_TEST(counters, String::FindFirst( _("NAME"), path, sensitive, 0 ) == -1);
  // An empty needle is found at the start index itself.
  VX_TEST(counters, String::FindFirst( String::EmptyStr, path, sensitive, 3 ) == 3);
}

void CheckSplit(TestCounters& counters) {
  Array<String> fields;
  const SplitOptions removeEmpty = SplitOptions::kRemoveEmpty;
  Split( String::EmptyStr, _(","), fields );
  VX_TEST(counters, fields.Count() == 0);
  // One separator with nothing around it gives two empty fields.
  Split( _(","), _(","), fields );
  VX_TEST(counters, FieldsAre( fields, { u"", u"" } ));
  Split( _("String1,String2,String3,"), _(","), fields );
  VX_TEST(counters, FieldsAre( fields, { u"String1", u"String2", u"String3", u"" } ));
  Split( _("String1,String2,String3,"), _(","), fields, removeEmpty );
  VX_TEST(counters, FieldsAre( fields, { u"String1", u"String2", u"String3" } ));
  Split( _("String1,,String2,,String3"), _(","), fields );
  VX_TEST(counters, FieldsAre( fields, { u"String1", u"", u"String2", u"", u"String3" } ));
  Split( _("String1, String2, String3, "), _(", "), fields );
  VX_TEST(counters, FieldsAre( fields, { u"String1", u"String2", u"String3", u"" } ));
  Split( _("String1, String2, String3, "), _(", "), fields, removeEmpty );
  VX_TEST(counters, FieldsAre( fields, { u"String1", u"String2", u"String3" } ));
  // Case-sensitive, only "SEP" splits, so "Sep" stays inside each field; in the default mode below
  // "Sep" also matches, so each "SepSEP" pair yields an empty field and the trailing "Sep" a final
  // one.
  Split( _("String1SepSEPString2SepSEPString3Sep"), _("SEP"), fields,
         SplitOptions::kCaseSensitive | removeEmpty );
  VX_TEST(counters, FieldsAre( fields, { u"String1Sep", u"String2Sep", u"String3Sep" } ));
  Split( _("String1SepSEPString2SepSEPString3Sep"), _("Sep"), fields );
  VX_TEST(counters, FieldsAre( fields, { u"String1", u"", u"String2", u"", u"String3", u"" } ));
}

}  // namespace

// All groups add to the same counters, in this fixed order.
void String_RunSelfTest(TestCounters& counters) {
  CheckCompare(counters);
  CheckBuilding(counters);
  CheckReplace(counters);
  CheckStrip(counters);
  CheckFind(counters);
  CheckSplit(counters);
}
