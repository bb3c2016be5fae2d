#pragma once

// The catalog's search index, private to the storage files: for each run of
// three characters (code points) of the search texts, the positions of the
// rows holding it, in the order of the search text. A query of three
// characters or more only looks at the rows holding all of its runs; every
// candidate is still checked by the same LIKE as the plain scan, so the
// index narrows the rows read and never decides a result alone.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace catalog_trigrams {

// Three code points in one integer, 21 bits each: exact, no collisions.
using Key = std::int64_t;

// The key under which a scope's index describes itself (never a run's key:
// those are not negative).
constexpr Key kHeaderKey = -1;
// Format 1: the rows lie in search order, the position is the rowid's
// offset. Format 2: the rows lie in key order (scope, uuid), and the row
// under kOrderKey gives each position's rowid offset, four bytes little
// endian each.
constexpr std::uint64_t kSearchOrderFormat = 1;
constexpr std::uint64_t kFormat = 2;
constexpr Key kOrderKey = -2;
// The category tree of the scope's products (caisse::CountedCategories
// without their product lists), and each category's products by position,
// in list order and in the catalog's product order, four bytes little
// endian each, under the keys below.
constexpr Key kCategoriesKey = -3;
constexpr Key categoryListedKey(int category) { return -16 - 2 * Key(category); }
constexpr Key categoryOrderedKey(int category) { return -17 - 2 * Key(category); }

// The code points of valid UTF-8 text (what QString::toUtf8 gives).
std::vector<char32_t> codePoints(const std::string& utf8);

// The distinct runs of a text, ascending; none under three code points.
std::vector<Key> keysOf(const std::string& utf8);

// Positions (0-based, ascending) by run, from texts already in search order.
std::unordered_map<Key, std::vector<std::uint32_t>> postingsOf(const std::vector<const std::string*>& sortedTexts);
// The same, as encoded blobs by ascending run, read in slices over the
// pool's threads.
std::vector<std::pair<Key, std::string>> encodedPostingsOf(const std::vector<const std::string*>& sortedTexts);

// Ascending integers as deltas in LEB128 varints, and back.
std::string encode(const std::vector<std::uint64_t>& ascending);
std::string encodePositions(const std::vector<std::uint32_t>& ascending);
std::vector<std::uint64_t> decode(const void* bytes, int size);

// The values present in every list; each list ascending.
std::vector<std::uint64_t> intersect(std::vector<std::vector<std::uint64_t>> lists);

} // namespace catalog_trigrams
