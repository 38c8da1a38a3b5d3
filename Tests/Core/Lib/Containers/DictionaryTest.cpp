/*
 * Tests a dictionary that keeps entries in insertion order and matches wide and narrow text keys
 * without regard to case, alongside integer keys. The helper walks iteration, At and Find
 * together, so each test checks that all three agree after inserts, overwrites, removals, copies,
 * moves and Clear. Set returns the entry and, through an optional flag, reports whether the key
 * already existed. Indexing an absent key inserts a default value and returns it.
 */
#include <gtest/gtest.h>

#include "Core/Lib/Containers/Dictionary.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Lib/Text/String.h"

namespace {

typedef Dictionary<String, String> TextDictionary;

// Every key still finds its own entry, and iteration matches `order`.
void ExpectOrder(const TextDictionary& dictionary, std::initializer_list<const char16_t*> order) {
  ASSERT_EQ(dictionary.Count(), int32(order.size()));
  int32 position = 0;
  for (const TextDictionary::Entry& entry : dictionary) {
    const char16_t* expected = order.begin()[position];
    EXPECT_TRUE(entry.key == expected) << "position " << position;
    // At must return the very object that iteration yields, so the two are compared by address.
    EXPECT_EQ(&dictionary.At(position), &entry);
    const TextDictionary::Entry* found = dictionary.Find(StringRef(expected));
    // Looking up the stored spelling must land on this exact entry, which ties the lookup path to
    // the entry's current position.
    EXPECT_EQ(found, &entry) << "key at position " << position << " finds another entry";
    ++position;
  }
}

TEST(Dictionary, TextKeysMatchWithoutCase) {
  TextDictionary dictionary;
  EXPECT_TRUE(dictionary.IsEmpty());
  // The flag starts true, so the check below proves that Set wrote false.
  bool existed = true;
  dictionary.Set(_("key"), String(_("value")), &existed);
  EXPECT_FALSE(existed);
  for (StringRef spelling : {_("key"), _("Key"), _("KEY")}) EXPECT_TRUE(dictionary.Contains(spelling));
  EXPECT_FALSE(dictionary.Contains(_("keys")));
  // Only case is ignored: a longer key or a prefix does not match.
  EXPECT_FALSE(dictionary.Contains(_("ke")));
  EXPECT_TRUE(dictionary[_("kEy")] == u"value");

  // A different spelling of the same key overwrites the existing entry instead of adding a new
  // one.
  TextDictionary::Entry* entry = dictionary.Set(_("KEY"), String(_("newValue")), &existed);
  EXPECT_TRUE(existed);
  EXPECT_EQ(dictionary.Count(), 1);
  EXPECT_TRUE(entry->value == u"newValue");
  // The key keeps the spelling it was first stored with.
  EXPECT_TRUE(entry->key == u"key");

  EXPECT_FALSE(dictionary.Remove(_("notkey")));
  EXPECT_TRUE(dictionary.Remove(_("Key")));
  EXPECT_TRUE(dictionary.IsEmpty());
  EXPECT_EQ(dictionary.Find(_("key")), nullptr);
}

TEST(Dictionary, NarrowKeysMatchWithoutCase) {
  Dictionary<NarrowString, int32> dictionary;
  dictionary.Set(NarrowStringRef("Content-Type"), 1);
  EXPECT_TRUE(dictionary.Contains(NarrowStringRef("content-type")));
  EXPECT_EQ(dictionary[NarrowStringRef("CONTENT-TYPE")], 1);
  EXPECT_EQ(dictionary.Count(), 1);
}

TEST(Dictionary, IntegerKeys) {
  Dictionary<int32, int32> dictionary;
  EXPECT_FALSE(dictionary.Contains(1));
  dictionary.Set(1, 2);
  EXPECT_TRUE(dictionary.Contains(1));
  EXPECT_EQ(dictionary.Find(1)->value, 2);
  dictionary[1] = 3;
  EXPECT_EQ(dictionary[1], 3);
  EXPECT_EQ(dictionary[-7], 0);  // indexing an absent key inserts a default
  EXPECT_EQ(dictionary.Count(), 2);
  EXPECT_FALSE(dictionary.Remove(2));
  EXPECT_TRUE(dictionary.Remove(1));
  EXPECT_FALSE(dictionary.Contains(1));
  // Once key 1 is removed, the inserted -7 moves up to index 0.
  EXPECT_EQ(dictionary.At(0).key, -7);
}

TEST(Dictionary, IterationKeepsInsertionOrderNotSortOrder) {
  TextDictionary dictionary;
  for (const char16_t* key : {u"zeta", u"Alpha", u"mid", u"beta"}) dictionary.Set(StringRef(key), String(key));
  ExpectOrder(dictionary, {u"zeta", u"Alpha", u"mid", u"beta"});
  // Overwriting does not move an entry.
  dictionary.Set(_("ALPHA"), String(_("again")));
  ExpectOrder(dictionary, {u"zeta", u"Alpha", u"mid", u"beta"});
}

TEST(Dictionary, RemovalKeepsTheOthersReachableAndInOrder) {
  struct Case {
    const char16_t* removed;
    std::initializer_list<const char16_t*> left;
  } cases[] = {
      {u"one", {u"two", u"three"}},
      {u"TWO", {u"one", u"three"}},
      {u"three", {u"one", u"two"}},
  };
  for (const Case& c : cases) {
    TextDictionary dictionary;
    for (const char16_t* key : {u"one", u"two", u"three"}) dictionary.Set(StringRef(key), String(key));
    EXPECT_TRUE(dictionary.Remove(StringRef(c.removed)));
    ExpectOrder(dictionary, c.left);
    // A new key goes to the end and is found at its new position.
    dictionary.Set(_("four"), String(_("4")));
    // Two keys remain after the removal, so the new key lands at index 2.
    EXPECT_TRUE(dictionary.At(2).key == u"four");
    EXPECT_EQ(dictionary.Find(_("FOUR")), &dictionary.At(2));
  }
}

TEST(Dictionary, CopyIsDeepAndInTheSameOrder) {
  TextDictionary original;
  for (const char16_t* key : {u"c", u"a", u"b"}) original.Set(StringRef(key), String(key));
  TextDictionary copy(original);
  ExpectOrder(copy, {u"c", u"a", u"b"});
  // Changing and removing in the copy must leave the original's values and order untouched.
  copy[_("a")] = String(_("changed"));
  copy.Remove(_("c"));
  EXPECT_TRUE(original[_("a")] == u"a");
  ExpectOrder(original, {u"c", u"a", u"b"});

  TextDictionary assigned;
  assigned.Set(_("old"), String());
  // Assignment replaces the contents, so "old" must not survive.
  assigned = copy;
  ExpectOrder(assigned, {u"a", u"b"});
  TextDictionary moved(static_cast<TextDictionary&&>(assigned));
  ExpectOrder(moved, {u"a", u"b"});
  // The moved-from dictionary is left empty.
  EXPECT_TRUE(assigned.IsEmpty());
}

TEST(Dictionary, ClearEmptiesAndAllowsReuse) {
  TextDictionary dictionary;
  // Inserts k0 to k39 through operator[], each creating a new entry.
  for (int32 i = 0; i < 40; ++i) dictionary[String(Format(_("k{0}")) << i)] = String(_("v"));
  EXPECT_EQ(dictionary.Count(), 40);
  dictionary.Clear();
  EXPECT_TRUE(dictionary.IsEmpty());
  EXPECT_FALSE(dictionary.Contains(_("k1")));
  dictionary.Set(_("k1"), String(_("again")));
  // After Clear, a new key starts again at position 0 and is still found.
  ExpectOrder(dictionary, {u"k1"});
}

}  // namespace
