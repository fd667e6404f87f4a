#pragma once

#include <QByteArray>

#include <optional>
#include <utility>
#include <vector>

// Where the items of a CBOR file lie in its bytes, found without decoding
// them, so that the index cache's reader can hand each element of a large
// array to a thread of its own.
namespace velmora::MuseumIndexCacheFile::spans {

// The header of the CBOR item at `at`: its major type, its count or value,
// and where its content starts; none when the bytes end first or the header
// is one no item has.
struct Head {
    int major = 0;
    quint64 value = 0;
    bool indefinite = false;
    qint64 next = 0;
};

std::optional<Head> headAt(const QByteArray& bytes, qint64 at);

// Where the CBOR item at `at` ends, or -1 when it is cut short or has a
// header no item has. Only its shape: a reader checks the item itself.
qint64 itemEnd(const QByteArray& bytes, qint64 at, int depth = 0);

// The spans of the elements of the array or map (keys and values in turn)
// at `at`; none when it is neither or is cut short.
std::optional<std::vector<std::pair<qint64, qint64>>> elementSpans(
    const QByteArray& bytes, qint64 at, int major);

} // namespace velmora::MuseumIndexCacheFile::spans
