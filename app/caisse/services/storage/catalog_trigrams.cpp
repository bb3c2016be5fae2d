/*
 * Turns search texts into runs of three code points and keeps, for each run, the ascending list of
 * the text positions holding it. Building goes from codePoints() to keysOf(), then to postingsOf()
 * for plain lists or encodedPostingsOf() for compact blobs made over several threads. Reading goes
 * the other way: decode() restores a list from its bytes and intersect() keeps the positions
 * common to several. The delta encoding and the intersection both count on ascending lists.
 */
#include "caisse/services/storage/catalog_trigrams.h"

#include "core/utils/exceptions.h"
#include "core/utils/parallel_slices.h"

#include <QString>

#include <algorithm>

namespace catalog_trigrams {

namespace {

// Three fields of 21 bits fill bits 0 to 62, so the sign bit stays clear and the negative keys
// remain free for the index's own rows. Each code point must be under 2^21, which the mask in
// codePoints() ensures.
Key keyOf(char32_t a, char32_t b, char32_t c) { return (Key(a) << 42) | (Key(b) << 21) | Key(c); }

[[noreturn]] void unreadableIndex()
{
    throw FormatException(QStringLiteral("Enregistrement illisible dans la base locale de la caisse."));
}

} // namespace

std::vector<char32_t> codePoints(const std::string& utf8)
{
    std::vector<char32_t> points;
    points.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t size = utf8.size();
    for (size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        // The lead byte tells how many bytes follow. For "é" (C3 A9), C3 gives extra 1 and the
        // bits 3, then (3 << 6) | 0x29 = 0xE9.
        int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t point = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
        ++i;
        for (; extra > 0 && i < size; --extra, ++i)
            point = (point << 6) | (bytes[i] & 0x3F);
        points.push_back(point & 0x1FFFFF);
    }
    return points;
}

std::vector<Key> keysOf(const std::string& utf8)
{
    const std::vector<char32_t> points = codePoints(utf8);
    std::vector<Key> keys;
    // Besides having no run, a shorter text would make size() - 2 below wrap around.
    if (points.size() < 3)
        return keys;
    keys.reserve(points.size() - 2);
    for (size_t i = 0; i + 2 < points.size(); ++i)
        keys.push_back(keyOf(points[i], points[i + 1], points[i + 2]));
    // unique() only drops neighbours, hence the sort. "aaaa" has two equal runs and yields one
    // key, so a position enters a run's list once.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

std::unordered_map<Key, std::vector<std::uint32_t>> postingsOf(const std::vector<const std::string*>& sortedTexts)
{
    std::unordered_map<Key, std::vector<std::uint32_t>> postings;
    postings.reserve(8192);
    for (std::uint32_t position = 0; position < sortedTexts.size(); ++position)
        for (const Key key : keysOf(*sortedTexts[position]))
            postings[key].push_back(position);
    return postings;
}

namespace {

template <typename List>
std::string encodeAscending(const List& ascending)
{
    std::string bytes;
    bytes.reserve(ascending.size() * 2);
    std::uint64_t previous = 0;
    // Each value is stored as its distance from the one before, the first from 0, seven bits a
    // byte with the low bits first and the high bit set while more follow. {3, 200} gives 03, then
    // 197 as C5 01.
    for (const auto value : ascending) {
        std::uint64_t delta = std::uint64_t(value) - previous;
        previous = std::uint64_t(value);
        while (delta >= 0x80) {
            bytes.push_back(char((delta & 0x7F) | 0x80));
            delta >>= 7;
        }
        bytes.push_back(char(delta));
    }
    return bytes;
}

} // namespace

std::vector<std::pair<Key, std::string>> encodedPostingsOf(const std::vector<const std::string*>& sortedTexts)
{
    // Each slice a run of consecutive positions: joined in slice order, the
    // lists stay ascending.
    constexpr size_t kSlice = 2048;
    std::vector<size_t> starts;
    for (size_t start = 0; start < sortedTexts.size(); start += kSlice)
        starts.push_back(start);
    std::vector<std::unordered_map<Key, std::vector<std::uint32_t>>> slices(starts.size());
    // Each call fills its own element of slices, so the threads share no map and need no lock.
    // 5000 texts make slices starting at 0, 2048 and 4096.
    parallel::forEach(qsizetype(starts.size()), [&](qsizetype at) {
        const size_t start = starts[size_t(at)];
        std::unordered_map<Key, std::vector<std::uint32_t>>& postings = slices[start / kSlice];
        postings.reserve(4096);
        const size_t end = std::min(sortedTexts.size(), start + kSlice);
        for (size_t position = start; position < end; ++position)
            for (const Key key : keysOf(*sortedTexts[position]))
                postings[key].push_back(std::uint32_t(position));
    });
    // Holds pointers into slices, which must stay unchanged until the blobs are encoded.
    std::unordered_map<Key, std::vector<const std::vector<std::uint32_t>*>> parts;
    parts.reserve(8192);
    for (const auto& slice : slices)
        for (const auto& [key, positions] : slice)
            parts[key].push_back(&positions);
    std::vector<std::pair<Key, std::string>> encoded;
    encoded.reserve(parts.size());
    for (const auto& entry : parts)
        encoded.emplace_back(entry.first, std::string());
    // The entries are all created and sorted before the threads start: each call then fills one
    // blob in place, and parts is only read.
    std::sort(encoded.begin(), encoded.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    parallel::forEach(qsizetype(encoded.size()), [&parts, &encoded](qsizetype at) {
        std::pair<Key, std::string>& entry = encoded[size_t(at)];
        std::string& bytes = entry.second;
        // previous runs on across the slices, so the joined lists encode to the same bytes as one
        // list would.
        std::uint64_t previous = 0;
        for (const std::vector<std::uint32_t>* positions : parts.at(entry.first))
            for (const std::uint32_t value : *positions) {
                std::uint64_t delta = value - previous;
                previous = value;
                while (delta >= 0x80) {
                    bytes.push_back(char((delta & 0x7F) | 0x80));
                    delta >>= 7;
                }
                bytes.push_back(char(delta));
            }
    });
    return encoded;
}

std::string encode(const std::vector<std::uint64_t>& ascending) { return encodeAscending(ascending); }
std::string encodePositions(const std::vector<std::uint32_t>& ascending) { return encodeAscending(ascending); }

std::vector<std::uint64_t> decode(const void* data, int size)
{
    std::vector<std::uint64_t> values;
    values.reserve(size_t(std::max(size, 0)));
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint64_t previous = 0;
    for (int i = 0; i < size;) {
        std::uint64_t delta = 0;
        int shift = 0;
        for (;;) {
            // Stops at a value cut off by the end of the data, and at one longer than ten bytes,
            // whose shift would pass 63.
            if (i >= size || shift > 63)
                unreadableIndex();
            const unsigned char byte = bytes[i++];
            delta |= std::uint64_t(byte & 0x7F) << shift;
            shift += 7;
            if (!(byte & 0x80))
                break;
        }
        previous += delta;
        values.push_back(previous);
    }
    return values;
}

std::vector<std::uint64_t> intersect(std::vector<std::vector<std::uint64_t>> lists)
{
    if (lists.empty())
        return {};
    // The shortest first: each step can only shrink it.
    std::sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    std::vector<std::uint64_t> kept = std::move(lists.front());
    for (size_t l = 1; l < lists.size() && !kept.empty(); ++l) {
        const std::vector<std::uint64_t>& other = lists[l];
        std::vector<std::uint64_t> both;
        both.reserve(kept.size());
        auto from = other.begin();
        for (const std::uint64_t value : kept) {
            // Both lists ascend, so the search resumes where the last one ended. {3, 9, 40}
            // against {1, 3, 8, 9, 12} keeps 3 and 9 and stops at 40, past the end.
            from = std::lower_bound(from, other.end(), value);
            if (from == other.end())
                break;
            if (*from == value)
                both.push_back(value);
        }
        kept = std::move(both);
    }
    return kept;
}

} // namespace catalog_trigrams
