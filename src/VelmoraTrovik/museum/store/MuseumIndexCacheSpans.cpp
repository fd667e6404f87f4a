/*
 * Finds where CBOR items begin and end by reading their headers alone, without building any
 * values. elementSpans opens an array or map and calls itemEnd once per element; itemEnd reads
 * each header through headAt and calls itself for whatever is nested inside. A failure at any
 * depth travels back up as -1, which elementSpans turns into an empty optional. Nothing is shared
 * between calls, and every position is an offset from the start of the same byte array.
 */
#include "VelmoraTrovik/museum/store/MuseumIndexCacheSpans.h"

namespace velmora::MuseumIndexCacheFile::spans {

namespace {

// Bounds the recursion of itemEnd, so deeply nested bytes fail with -1 before they can exhaust the
// stack.
constexpr int kMaxNesting = 1024;

} // namespace

// The top three bits of the first byte are the major type, the low five either the value itself or
// how many bytes hold it. The bytes 19 01 00 (hex) give major 0 and extra 25, so two bytes follow,
// the value is 256 and next is at + 3.
std::optional<Head> headAt(const QByteArray& bytes, qint64 at)
{
    if (at < 0 || at >= bytes.size())
        return std::nullopt;
    const auto first = static_cast<unsigned char>(bytes[at]);
    Head head;
    head.major = first >> 5;
    const int extra = first & 0x1f;
    if (extra < 24) {
        head.value = static_cast<quint64>(extra);
        head.next = at + 1;
    } else if (extra <= 27) {
        const qint64 size = qint64(1) << (extra - 24);
        // Guards the loop below, and keeps next within the bytes, which itemEnd relies on when it
        // subtracts.
        if (bytes.size() - at - 1 < size)
            return std::nullopt;
        for (qint64 i = 0; i < size; ++i)
            head.value = head.value << 8 | static_cast<unsigned char>(bytes[at + 1 + i]);
        head.next = at + 1 + size;
    } else if (extra == 31 && head.major >= 2 && head.major <= 5) {
        head.indefinite = true;
        head.next = at + 1;
    } else {
        return std::nullopt;
    }
    return head;
}

qint64 itemEnd(const QByteArray& bytes, qint64 at, int depth)
{
    const auto head = headAt(bytes, at);
    if (!head || depth > kMaxNesting)
        return -1;
    const auto isBreak = [&](qint64 position) {
        return position < bytes.size() && static_cast<unsigned char>(bytes[position]) == 0xff;
    };
    switch (head->major) {
    case 0:
    case 1:
    case 7:
        // Integers, simple values and floats live wholly in the header, whose following bytes
        // headAt has already passed.
        return head->next;
    case 2:
    case 3: {
        if (!head->indefinite) {
            // Compared as unsigned before the cast, so a huge length cannot turn negative and move
            // the position backwards.
            if (head->value > static_cast<quint64>(bytes.size() - head->next))
                return -1;
            return head->next + static_cast<qint64>(head->value);
        }
        qint64 position = head->next;
        while (!isBreak(position)) {
            const auto chunk = headAt(bytes, position);
            // Chunks of an open-ended string must be strings of the same major with a stated
            // length.
            if (!chunk || chunk->major != head->major || chunk->indefinite)
                return -1;
            position = itemEnd(bytes, position, depth + 1);
            if (position < 0)
                return -1;
        }
        return position + 1;
    }
    case 6:
        return itemEnd(bytes, head->next, depth + 1);
    default: {
        qint64 position = head->next;
        if (head->indefinite) {
            while (!isBreak(position)) {
                // If the bytes run out before the break, headAt finds no item here and the walk
                // ends in -1.
                position = itemEnd(bytes, position, depth + 1);
                if (position < 0)
                    return -1;
            }
            return position + 1;
        }
        const quint64 items = head->major == 5 ? head->value * 2 : head->value;
        // An element takes at least one byte, so a larger count cannot be met. This also keeps the
        // doubled count of a map from wrapping once the loop starts.
        if (head->value > static_cast<quint64>(bytes.size()))
            return -1;
        for (quint64 i = 0; i < items; ++i) {
            position = itemEnd(bytes, position, depth + 1);
            if (position < 0)
                return -1;
        }
        return position;
    }
    }
}

std::optional<std::vector<std::pair<qint64, qint64>>> elementSpans(
    const QByteArray& bytes, qint64 at, int major)
{
    const auto head = headAt(bytes, at);
    if (!head || head->major != major)
        return std::nullopt;
    std::vector<std::pair<qint64, qint64>> spans;
    qint64 position = head->next;
    const quint64 items = head->indefinite ? 0 : (major == 5 ? head->value * 2 : head->value);
    if (!head->indefinite && head->value > static_cast<quint64>(bytes.size()))
        return std::nullopt;
    for (quint64 i = 0;
         head->indefinite ? position < bytes.size() && static_cast<unsigned char>(bytes[position]) != 0xff
                          : i < items;
         ++i) {
        const qint64 end = itemEnd(bytes, position);
        if (end < 0)
            return std::nullopt;
        // Half-open, so each span starts where the one before ended. A map header a2 (hex) states
        // two pairs and yields four spans: key, value, key, value.
        spans.emplace_back(position, end);
        position = end;
    }
    return spans;
}

} // namespace velmora::MuseumIndexCacheFile::spans
