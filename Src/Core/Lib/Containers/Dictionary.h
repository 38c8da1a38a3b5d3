#pragma once
// Keyed collection that remembers insertion order. Entries live one by one on
// the container heap and are listed in an Array in the order they were added;
// a balanced tree maps each key to its entry's position, so lookups are
// logarithmic while iteration needs no sorting. Text keys match without
// regard to case.
#include <map>
#include <type_traits>

#include "Core/Framework/Assert.h"
#include "Core/Framework/Mem/Mem.h"
#include "Core/Lib/Containers/Array.h"
#include "Core/Lib/Text/String.h"

namespace DictionaryDetail {

template <typename K, typename = void>
struct KeyTraits {
  // Integer (and other ordered value) keys: the key is its own view.
  typedef K Arg;
  static const K& View(const K& key) { return key; }
  struct Less {
    bool operator()(const K& a, const K& b) const { return a < b; }
  };
};

// Text keys: views of the entry's own key text, compared case-insensitively.
template <typename K>
struct KeyTraits<K, std::void_t<typename K::CharType, typename K::Ref>> {
  typedef typename K::Ref Arg;
  typedef typename K::CharType C;
  static Arg View(const K& key) { return Arg(key.Data(), key.Length()); }
  struct Less {
    bool operator()(const Arg& a, const Arg& b) const {
      return StringT<C, 12, 16>::ICompare(a, b) < 0;
    }
  };
};

}  // namespace DictionaryDetail

template <typename K, typename V>
class Dictionary {
  typedef DictionaryDetail::KeyTraits<K> Traits;

 public:
  struct Entry {
    // Spelled out: compilers without parenthesised aggregate initialisation
    // (clang before 16) cannot make an entry from (key, value) otherwise.
    Entry() = default;
    Entry(const K& entryKey, const V& entryValue) : key(entryKey), value(entryValue) {}
    K key;
    V value;
  };
  // StringRef for String keys, NarrowStringRef for NarrowString keys, K for
  // integer keys.
  typedef typename Traits::Arg KeyArg;

  // Iterates Entry& in insertion order.
  template <typename E, typename Slot>
  class IteratorT {
   public:
    explicit IteratorT(Slot* at) : at(at) {}
    E& operator*() const { return **at; }
    E* operator->() const { return *at; }
    IteratorT& operator++() {
      ++at;
      return *this;
    }
    bool operator==(const IteratorT& other) const { return at == other.at; }
    bool operator!=(const IteratorT& other) const { return at != other.at; }

   private:
    Slot* at;
  };
  typedef IteratorT<Entry, Entry* const> Iterator;
  typedef IteratorT<const Entry, Entry* const> ConstIterator;

  Dictionary() = default;
  Dictionary(const Dictionary& other) { CopyFrom(other); }
  Dictionary(Dictionary&& other) noexcept
      : entries(static_cast<Array<Entry*>&&>(other.entries)),
        index(static_cast<Index&&>(other.index)) {
    other.index.clear();
  }
  Dictionary& operator=(const Dictionary& other) {
    if (this != &other) {
      Clear();
      CopyFrom(other);
    }
    return *this;
  }
  Dictionary& operator=(Dictionary&& other) noexcept {
    if (this != &other) {
      Clear();
      entries = static_cast<Array<Entry*>&&>(other.entries);
      index = static_cast<Index&&>(other.index);
      other.index.clear();
    }
    return *this;
  }
  ~Dictionary() { Clear(); }

  int32 Count() const { return entries.Count(); }
  bool IsEmpty() const { return entries.IsEmpty(); }

  bool Contains(const KeyArg& key) const { return index.find(key) != index.end(); }

  // nullptr when the key is absent.
  Entry* Find(const KeyArg& key) {
    auto found = index.find(key);
    return found == index.end() ? nullptr : entries[found->second];
  }
  const Entry* Find(const KeyArg& key) const {
    auto found = index.find(key);
    return found == index.end() ? nullptr : entries[found->second];
  }

  // Overwrites the value of an existing key, or appends a new entry.
  Entry* Set(const KeyArg& key, const V& value, bool* existed = nullptr) {
    auto found = index.find(key);
    if (existed) *existed = found != index.end();
    if (found != index.end()) {
      Entry* entry = entries[found->second];
      entry->value = value;
      return entry;
    }
    return Append(key, value);
  }

  // The value of key; a default value is inserted when the key is absent.
  V& operator[](const KeyArg& key) {
    auto found = index.find(key);
    if (found != index.end()) return entries[found->second]->value;
    return Append(key, V())->value;
  }

  // False when the key is absent. Later entries keep their relative order.
  bool Remove(const KeyArg& key) {
    auto found = index.find(key);
    if (found == index.end()) return false;
    int32 position = found->second;
    // The node's view points into the entry: drop it before the entry.
    index.erase(found);
    VX_DELETE(Mem::kHeapCont, entries[position]);
    entries.RemoveAt(position);
    for (auto& node : index)
      if (node.second > position) --node.second;
    return true;
  }

  // The entry at a position in insertion order.
  Entry& At(int32 position) { return *entries[position]; }
  const Entry& At(int32 position) const { return *entries[position]; }

  Iterator begin() { return Iterator(entries.begin()); }
  Iterator end() { return Iterator(entries.end()); }
  ConstIterator begin() const { return ConstIterator(entries.begin()); }
  ConstIterator end() const { return ConstIterator(entries.end()); }

  // Destroys every entry, empties the index and frees the entry list.
  void Clear() {
    index.clear();
    for (Entry* entry : entries) VX_DELETE(Mem::kHeapCont, entry);
    entries.Clear();
  }

 private:
  typedef std::map<KeyArg, int32, typename Traits::Less> Index;

  Entry* Append(const KeyArg& key, const V& value) {
    Entry* entry = VX_NEW(Mem::kHeapCont, Entry, K(key), value);
    int32 position = entries.Add(entry);
    index.emplace(Traits::View(entry->key), position);
    return entry;
  }

  void CopyFrom(const Dictionary& other) {
    entries.Preallocate(other.Count());
    for (const Entry* entry : other.entries) Append(Traits::View(entry->key), entry->value);
  }

  Array<Entry*> entries;
  Index index;
};
