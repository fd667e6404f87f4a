/*
 * Decodes a compressed CBOR cache into a Content, or tells why it can't. The byte spans of the
 * root map's pairs are found first, then each known value is read from its own span: sources,
 * short recordings and topics element by element on several threads, the rest on one thread beside
 * them. Two flags run through everything, one for content of the wrong shape and one for broken
 * CBOR, and broken CBOR decides the answer when both are set. Excerpts and cache entries carry
 * only source ids while being read, and are linked to the sources after the threads have joined.
 */
#include "VelmoraTrovik/museum/store/MuseumIndexCacheFile.h"
#include "VelmoraTrovik/museum/store/MuseumIndexCacheFields.h"
#include "VelmoraTrovik/museum/store/MuseumIndexCacheSpans.h"

#include "VelmoraBase/concurrency/ParallelIndices.h"
#include "VelmoraBase/files/CompressedCbor.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUrl>
#include <QVarLengthArray>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora::MuseumIndexCacheFile {

namespace {

using MuseumStore::DefaultTitle;
using MuseumStore::RecordCache;
using MuseumStore::SessionCache;
using MuseumStore::Stamp;
using fields::Fields;
using fields::readDefaultTitle;
using fields::readInsight;
using fields::readKeyword;
using fields::readPurpose;
using fields::readRules;
using fields::readStamp;
using spans::elementSpans;
using spans::headAt;
using spans::itemEnd;

// Reads the CBOR as it streams by, for the bulk of the file (the sources and
// the topics' excerpts), so that no tree of it is built first; smaller parts
// are read as one value each and checked as before. Every item is consumed
// whether it is used, skipped or refused, so a damaged stream still shows in
// the reader's error at the end.
class Stream {
public:
    // `scratch`, when given, holds each string's bytes on their way, so that
    // a reader of many strings allocates room for them once.
    Stream(QCborStreamReader& reader, bool& failed, QByteArray* scratch = nullptr)
        : m_reader(reader), m_failed(failed), m_scratch(scratch)
    {
    }

    // Tells of the stream's state only, not of refused content. The loops below test this and not
    // the failed flag, so a wrong kind doesn't stop them and the remaining bytes are still
    // checked.
    bool ok() const { return m_reader.lastError() == QCborError::NoError; }
    void fail() { m_failed = true; }
    bool& failed() { return m_failed; }
    void skip() { m_reader.next(); }
    // Null and undefined count as absent, as for the fields of a map value.
    bool isAbsent() const { return m_reader.isNull() || m_reader.isUndefined(); }

    // Consumes one whole item of whatever kind. A kind the caller didn't want is the caller's to
    // refuse; broken CBOR shows in the reader's error.
    QCborValue value() { return QCborValue::fromCbor(m_reader); }

    // The raw UTF-8 decoded in one pass: much faster than the reader's own
    // string reading, and as strict (malformed UTF-8 damages the stream).
    QString string()
    {
        if (!m_reader.isString()) {
            fail();
            skip();
            return {};
        }
        QByteArray own;
        // The decoded QString has its own storage, so the shared buffer may be overwritten by the
        // next string.
        QByteArray& utf8 = m_scratch ? *m_scratch : own;
        if (!rawUtf8(utf8))
            return {};
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(utf8);
        // Bad UTF-8 sets both flags: the string is refused, and malformed() lets the caller report
        // a damaged stream, which the reader itself doesn't notice when handing out raw chunks.
        if (decoder.hasError()) {
            m_malformed = true;
            fail();
        }
        return text;
    }
    // The bytes of the text string at the reader, unchecked.
    template <typename Bytes> bool rawUtf8(Bytes& bytes)
    {
        qsizetype total = 0;
        // CBOR strings may come in chunks, so the buffer grows by the size of the chunk ahead and
        // the bytes are appended at `total`. Chunks of 3 and 5 bytes move it from 0 to 3 to 8. The
        // loop has to run until EndOfString, since only then has the reader moved past the string.
        for (;;) {
            // A chunk size that can't be told comes back negative; clamping it to 0 keeps resize()
            // valid and leaves the error to be reported by the read itself.
            const qsizetype wanted = std::max<qsizetype>(m_reader.currentStringChunkSize(), 0);
            bytes.resize(total + wanted);
            const auto chunk = m_reader.readStringChunk(bytes.data() + total, wanted);
            if (chunk.status == QCborStreamReader::Error) {
                fail();
                return false;
            }
            if (chunk.status == QCborStreamReader::EndOfString)
                break;
            total += chunk.data;
        }
        bytes.resize(total);
        return true;
    }
    // The byte string at the reader as little-endian 64-bit words, read
    // straight into them; a length that is not whole words fails.
    QList<quint64> words()
    {
        if (!m_reader.isByteArray()) {
            fail();
            skip();
            return {};
        }
        QList<quint64> words;
        qsizetype total = 0;
        for (;;) {
            const qsizetype wanted = std::max<qsizetype>(m_reader.currentStringChunkSize(), 0);
            // Checked for each chunk, since the bytes go straight into the word array: 16 bytes
            // make two words, 12 are refused, and so are two chunks of 4 although they add up to
            // one word.
            if (wanted % qsizetype(sizeof(quint64)) != 0) {
                fail();
                (void)m_reader.readByteArray();
                return {};
            }
            words.resize((total + wanted) / qsizetype(sizeof(quint64)));
            const auto chunk
                = m_reader.readStringChunk(reinterpret_cast<char*>(words.data()) + total, wanted);
            if (chunk.status == QCborStreamReader::Error) {
                fail();
                return {};
            }
            if (chunk.status == QCborStreamReader::EndOfString)
                break;
            total += chunk.data;
        }
        // `total` counts bytes while the list counts words, hence the division. The byte order is
        // converted afterwards in place, which changes nothing on a little-endian machine.
        words.resize(total / qsizetype(sizeof(quint64)));
        for (quint64& word : words)
            word = qFromLittleEndian(word);
        return words;
    }
    // Malformed UTF-8 in a text string: the stream itself is damaged.
    bool malformed() const { return m_malformed; }
    // For a caller that finds bad UTF-8 by its own means and needs it reported as damage.
    void markMalformed() { m_malformed = true; }
    std::optional<QString> optionalString()
    {
        // The null itself has to be consumed, or the next read would start on it. A present value
        // that is no string goes to string() and fails there.
        if (isAbsent()) {
            skip();
            return std::nullopt;
        }
        return string();
    }
    qint64 integer()
    {
        // CBOR integers reach beyond qint64, so the magnitude is compared before converting.
        // 9223372036854775807 is taken and 9223372036854775808 fails, while -9223372036854775808
        // is taken because a negative magnitude may be one larger. A refused item returns 0 and is
        // consumed like the others.
        qint64 read = 0;
        if (m_reader.isUnsignedInteger() && m_reader.toUnsignedInteger() <= quint64(INT64_MAX))
            read = static_cast<qint64>(m_reader.toUnsignedInteger());
        else if (m_reader.isNegativeInteger()
            && quint64(m_reader.toNegativeInteger()) <= quint64(INT64_MAX) + 1)
            read = m_reader.toInteger();
        else
            fail();
        skip();
        return read;
    }
    int smallInteger()
    {
        const qint64 read = integer();
        // The flag is set before narrowing, so a number such as 2147483648 refuses the content and
        // its truncated value goes unused.
        if (read < std::numeric_limits<int>::min() || read > std::numeric_limits<int>::max())
            fail();
        return static_cast<int>(read);
    }
    bool boolean()
    {
        bool read = false;
        if (m_reader.isBool())
            read = m_reader.toBool();
        else
            fail();
        skip();
        return read;
    }
    QDateTime date()
    {
        // A date as written here, a tagged string, is read in one pass; any
        // other form as a value, with the value's checks.
        if (m_reader.isTag() && m_reader.toTag() == QCborTag(QCborKnownTags::DateTimeString)) {
            // Stepping over the tag leaves the reader on the tagged item. If that is no string it
            // is skipped as well, so that the next read starts at the following item, unless the
            // stream has already broken.
            m_reader.next();
            if (!ok() || !m_reader.isString()) {
                fail();
                if (ok())
                    skip();
                return {};
            }
            const QDateTime read = QDateTime::fromString(string(), Qt::ISODateWithMs);
            if (!read.isValid())
                fail();
            return read;
        }
        const QCborValue found = value();
        if (!found.isDateTime() || !found.toDateTime().isValid())
            fail();
        return found.toDateTime();
    }

    // Calls item() once per element, which must consume it.
    template <typename Item> void array(Item item)
    {
        if (!m_reader.isArray()) {
            fail();
            skip();
            return;
        }
        // If the container can't be entered, the reader holds the error, so the flag needs no
        // setting here.
        if (!m_reader.enterContainer())
            return;
        // Testing ok() on each round ends the loop at the first stream error. When it ends without
        // one, the reader stands at the container's end, which leaveContainer() requires.
        while (ok() && m_reader.hasNext())
            item();
        if (ok())
            m_reader.leaveContainer();
    }

    // Calls field(index) for the first occurrence of each key of `keys`,
    // which must consume its value; other keys and repeats are skipped, as
    // a lookup in a map value would see only the first. Marks every key of
    // `required` (a bit per index) that is missing.
    template <std::size_t N, typename Field>
    void map(const std::array<std::string_view, N>& keys, quint32 required, Field field)
    {
        // One bit of a quint32 stands for each key, in `seen` as in `required`, so more than 32
        // keys would not fit.
        static_assert(N <= 32);
        if (!m_reader.isMap()) {
            fail();
            skip();
            return;
        }
        if (!m_reader.enterContainer())
            return;
        quint32 seen = 0;
        while (ok() && m_reader.hasNext()) {
            // A key that is no string can't match: the first skip drops the key, the second its
            // value, keeping the pairs in step.
            if (!m_reader.isString()) {
                skip();
                skip();
                continue;
            }
            // Keys are compared as raw bytes in a buffer that needs no allocation up to 64 bytes,
            // which avoids building a QString for every key of every element.
            QVarLengthArray<char, 64> key;
            if (!rawUtf8(key) || !ok()) {
                fail();
                break;
            }
            const std::string_view text(key.constData(), static_cast<std::size_t>(key.size()));
            // Bytes below 0x80 are valid UTF-8 by themselves, so only a key with a higher byte is
            // decoded, and only to learn whether it is malformed. Such a key is still compared
            // afterwards like the rest.
            if (std::any_of(text.cbegin(), text.cend(), [](char c) { return (c & 0x80) != 0; })) {
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                (void)decoder.decode(QByteArrayView(key.constData(), key.size()));
                m_malformed = m_malformed || decoder.hasError();
            }
            const auto at = std::find(keys.cbegin(), keys.cend(), text);
            const auto index = static_cast<std::size_t>(at - keys.cbegin());
            if (at == keys.cend() || (seen & (quint32(1) << index))) {
                skip();
                continue;
            }
            // Marked before the value is read, so the key counts as present even if its value is
            // then refused; that refusal comes from the reader of the value.
            seen |= quint32(1) << index;
            field(index);
        }
        if (ok())
            m_reader.leaveContainer();
        // With `required` 0b11 and only key 0 found, the masked result is 0b01 and the map fails.
        // A map left early because of a broken key ends up here too.
        if ((seen & required) != required)
            fail();
    }

private:
    QCborStreamReader& m_reader;
    bool& m_failed;
    QByteArray* m_scratch = nullptr;
    // Kept apart from m_failed because it means damage rather than unwanted content, and because
    // the reader's lastError() doesn't show it. It belongs to this Stream alone, so whoever makes
    // one must ask malformed() at the end.
    bool m_malformed = false;
};

// A key's position is both its case number in streamSource() and its bit in the mask below, so the
// three must change together. sessionDirectory, fileURL and overview stand at 4, 5 and 9, the bits
// that are clear.
constexpr std::array<std::string_view, 13> kSourceKeys { "id", "title", "text", "date", "sessionDirectory",
    "fileURL", "folder", "readingInsights", "usesDefaultTitle", "overview", "isManualNote",
    "isUnorganizedRawTranscript", "hasCompletedEmptyExtraction" };
// All but sessionDirectory, fileURL and overview.
constexpr quint32 kSourceRequired = 0b1'1101'1100'1111;

// Reads one source map. Members that are absent keep the value MuseumSource starts with, and a
// refused member doesn't stop the others from being read; the flag behind `in` tells whether the
// result may be used.
MuseumSource streamSource(Stream& in)
{
    MuseumSource source;
    in.map(kSourceKeys, kSourceRequired, [&](std::size_t field) {
        switch (field) {
        case 0:
            source.id = in.string();
            break;
        case 1:
            source.title = in.string();
            break;
        case 2:
            source.text = in.string();
            break;
        case 3:
            source.date = in.date();
            break;
        case 4:
            // Null leaves the directory as constructed, as a missing key does; the same goes for
            // the file URL below.
            if (const auto url = in.optionalString())
                source.sessionDirectory = QUrl(*url);
            break;
        case 5:
            if (const auto url = in.optionalString())
                source.fileURL = QUrl(*url);
            break;
        case 6:
            source.folder = in.string();
            break;
        case 7:
            // Each insight is taken as a whole value because its decoder works on JSON. Passing
            // in.failed() makes a refused insight refuse the source.
            in.array([&] { source.readingInsights.append(readInsight(in.value(), in.failed())); });
            break;
        case 8:
            source.usesDefaultTitle = in.boolean();
            break;
        case 9:
            source.overview = in.optionalString();
            break;
        case 10:
            source.isManualNote = in.boolean();
            break;
        case 11:
            source.isUnorganizedRawTranscript = in.boolean();
            break;
        default:
            source.hasCompletedEmptyExtraction = in.boolean();
            break;
        }
    });
    return source;
}

// The elements of the array in `span`, each one CBOR item, read on several
// threads from their own bytes and kept in their order, with the same checks
// as a reading in place: `failed` for a missing key or a wrong kind, `damaged`
// for malformed CBOR.
template <typename T, typename ReadOne>
QList<T> parallelElements(
    const QByteArray& plain, std::pair<qint64, qint64> span, bool& failed, bool& damaged, ReadOne readOne)
{
    // The 4 is CBOR's major type for arrays. Without spans there is nothing to share out, so the
    // part is refused with an empty list.
    const auto found = elementSpans(plain, span.first, 4);
    if (!found) {
        failed = true;
        return {};
    }
    const std::vector<std::pair<qint64, qint64>>& spans = *found;
    // One slot per element, with flags of its own: a worker writes only to the slot of the index
    // it was given, so no lock is needed, and the order of the file survives whichever worker
    // finishes first. The vector gets its full size beforehand, so the slots don't move while
    // threads write.
    struct Slot {
        T value;
        bool failed = false;
        bool damaged = false;
    };
    std::vector<Slot> slots(spans.size());
    const auto count = static_cast<qsizetype>(spans.size());
    ParallelIndices::run(count, ParallelIndices::threadCount(count), [&] {
        // Each call of the outer lambda makes a worker with its own scratch buffer. It is reused
        // from one element to the next, but not shared between workers.
        return [&, scratch = QByteArray()](qsizetype at) mutable {
            const auto [start, end] = spans[static_cast<std::size_t>(at)];
            // A view, not a copy: `plain` must stay alive and unchanged until the run is over.
            // Offsets in this reader start at 0, so a full read ends at end - start.
            QCborStreamReader part(QByteArray::fromRawData(plain.constData() + start, end - start));
            Slot& slot = slots[static_cast<std::size_t>(at)];
            Stream one(part, slot.failed, &scratch);
            slot.value = readOne(one);
            // Three signs of damage: an error in the reader, malformed UTF-8, and an element that
            // stopped short of its span. The last one matters because a reader may end without an
            // error before using up its bytes.
            slot.damaged = part.lastError() != QCborError::NoError || one.malformed()
                || part.currentOffset() != end - start;
        };
    });
    QList<T> result;
    result.reserve(count);
    // The shared flags are touched only here, after the run, when a single thread is left; one bad
    // element is enough to set them for the whole list.
    for (Slot& slot : slots) {
        failed = failed || slot.failed;
        damaged = damaged || slot.damaged;
        result.append(std::move(slot.value));
    }
    return result;
}

QList<MuseumSource> streamSources(
    const QByteArray& plain, std::pair<qint64, qint64> span, bool& failed, bool& damaged)
{
    return parallelElements<MuseumSource>(
        plain, span, failed, damaged, [](Stream& one) { return streamSource(one); });
}

// An excerpt as read, its source still to be found by id.
struct PendingExcerpt {
    // Held as an id because sources and topics are separate parts of the file and the source list
    // is complete only once both have been read; decode() does the lookup.
    QString sourceID;
    MuseumExcerpt excerpt;
};

struct PendingTopic {
    MuseumKeyword keyword;
    QList<PendingExcerpt> excerpts;
};

// Positions tie these names to the cases of streamExcerpt() and to the mask below, whose clear bit
// 4 is hitRanges.
constexpr std::array<std::string_view, 8> kExcerptKeys { "sourceID", "count", "contexts", "excluded",
    "hitRanges", "matchedInsightIndices", "isUnorganizedFallback", "isBroadAliasOnly" };
// All but hitRanges.
constexpr quint32 kExcerptRequired = 0b1110'1111;
constexpr std::array<std::string_view, 2> kRangeKeys { "location", "length" };

// The id goes beside the excerpt, not into it; the excerpt's own source stays unset until decode()
// links it.
PendingExcerpt streamExcerpt(Stream& in)
{
    PendingExcerpt pending;
    MuseumExcerpt& excerpt = pending.excerpt;
    in.map(kExcerptKeys, kExcerptRequired, [&](std::size_t field) {
        switch (field) {
        case 0:
            pending.sourceID = in.string();
            break;
        case 1:
            excerpt.count = in.smallInteger();
            break;
        case 2:
            in.array([&] { excerpt.contexts.append(in.string()); });
            break;
        case 3:
            excerpt.excluded = in.boolean();
            break;
        case 4: {
            // Null is consumed and leaves hitRanges as constructed, whereas an empty array assigns
            // an empty list.
            if (in.isAbsent()) {
                in.skip();
                break;
            }
            QList<TextRange> ranges;
            in.array([&] {
                TextRange range;
                // Both members are required, so a range with only a location refuses the content.
                // Part 0 is the location, following kRangeKeys.
                in.map(kRangeKeys, 0b11,
                    [&](std::size_t part) { (part == 0 ? range.location : range.length) = in.integer(); });
                ranges.append(range);
            });
            excerpt.hitRanges = std::move(ranges);
            break;
        }
        case 5:
            in.array([&] { excerpt.matchedInsightIndices.append(static_cast<int>(in.integer())); });
            break;
        case 6:
            excerpt.isUnorganizedFallback = in.boolean();
            break;
        default:
            excerpt.isBroadAliasOnly = in.boolean();
            break;
        }
    });
    return pending;
}

// Both keys are required by the 0b11 in streamTopic(): a topic without excerpts needs an empty
// array, not a missing key.
constexpr std::array<std::string_view, 2> kTopicKeys { "keyword", "excerpts" };

PendingTopic streamTopic(Stream& in)
{
    PendingTopic topic;
    in.map(kTopicKeys, 0b11, [&](std::size_t field) {
        // The keyword is small and read as one value; the excerpts are streamed, so that no tree
        // is built for them.
        if (field == 0)
            topic.keyword = readKeyword(in.value(), in.failed());
        else
            in.array([&] { topic.excerpts.append(streamExcerpt(in)); });
    });
    return topic;
}

QList<PendingTopic> streamTopics(
    const QByteArray& plain, std::pair<qint64, qint64> span, bool& failed, bool& damaged)
{
    return parallelElements<PendingTopic>(
        plain, span, failed, damaged, [](Stream& one) { return streamTopic(one); });
}

// The positions serve as Part::field in decode(), both in the switch and where 5, 6 and 11 pick
// out sources, shortRecordings and topics. In the mask below bit 2 is clear for libraryPath, and
// bit 15, searchForms, lies beyond its highest set bit.
constexpr std::array<std::string_view, 16> kRootKeys { "version", "basePath", "libraryPath", "rulesStamp",
    "rules", "sources", "shortRecordings", "folders", "skippedCount", "includesInstructions",
    "hiddenShortCount", "topics", "sessionCache", "recordCache", "sessionPurposeByID", "searchForms" };
// All but libraryPath and searchForms (absent from a file of an earlier
// version, which the caller refuses by its version).
constexpr quint32 kRootRequired = 0b111'1111'1111'1011;

// In the order of the cases in streamSearchForm(), which requires all five.
constexpr std::array<std::string_view, 5> kFormKeys { "sketch", "insightSketch", "lost", "complete",
    "inert" };
// The ranges under the second key are one flat list of numbers, not maps as in an excerpt.
constexpr std::array<std::string_view, 2> kLostKeys { "keywordID", "ranges" };

// A sketch is empty or a power of two of words.
QList<quint64> streamSketch(Stream& in)
{
    // A power of two shares no bit with the number below it: 8 & 7 is 0 and passes, 6 & 5 is 4 and
    // fails. The empty list is let through first.
    QList<quint64> sketch = in.words();
    if (!sketch.isEmpty() && (sketch.size() & (sketch.size() - 1)) != 0)
        in.fail();
    return sketch;
}

MuseumIndex::SearchForm streamSearchForm(Stream& in)
{
    MuseumIndex::SearchForm form;
    in.map(kFormKeys, 0b11111, [&](std::size_t field) {
        switch (field) {
        case 0:
            form.sketch = streamSketch(in);
            break;
        case 1:
            form.insightSketch = streamSketch(in);
            break;
        case 2:
            in.array([&] {
                MuseumIndex::LostHits hits;
                in.map(kLostKeys, 0b11, [&](std::size_t key) {
                    if (key == 0) {
                        hits.keywordID = in.string();
                        return;
                    }
                    QList<qint64> numbers;
                    in.array([&] { numbers.append(in.integer()); });
                    // The numbers come as location and length in turn, so 3, 5, 10, 2 means the
                    // ranges (3, 5) and (10, 2). An odd count fails, and the loop condition leaves
                    // out the number without a partner.
                    if (numbers.size() % 2 != 0)
                        in.fail();
                    for (qsizetype i = 0; i + 1 < numbers.size(); i += 2) {
                        // Negative numbers are well-formed CBOR and pass integer(), so they have
                        // to be refused here.
                        if (numbers[i] < 0 || numbers[i + 1] < 0)
                            in.fail();
                        hits.ranges.append(TextRange { qsizetype(numbers[i]), qsizetype(numbers[i + 1]) });
                    }
                });
                form.lost.append(std::move(hits));
            });
            break;
        case 3:
            form.complete = in.boolean();
            break;
        default:
            form.inert = in.boolean();
            break;
        }
    });
    return form;
}

// The search forms by source id.
MuseumIndex::SearchForms streamSearchForms(Stream& in, QCborStreamReader& reader)
{
    // The keys are source ids and not a fixed set, so Stream::map() can't serve and the walk is
    // done by hand. `reader` must be the one that `in` wraps, as both move the same position.
    MuseumIndex::SearchForms forms;
    if (!reader.isMap()) {
        in.fail();
        in.skip();
        return forms;
    }
    if (!reader.enterContainer())
        return forms;
    while (in.ok() && reader.hasNext()) {
        // Read in a statement of its own: C++ doesn't fix the order in which arguments are
        // evaluated, and the key must leave the stream before its form does.
        const QString id = in.string();
        forms.insert(id, streamSearchForm(in));
    }
    if (in.ok())
        reader.leaveContainer();
    return forms;
}

} // namespace

// Returns a Content only when every part passed. notACacheFile stands for data that can't be
// decompressed or is broken CBOR; badContent for sound CBOR with a missing key, a wrong kind or a
// repeated source id. The version number is read but not judged.
std::expected<Content, DecodeFailure> decode(const QByteArray& bytes)
{
    const auto plain = CompressedCbor::decompressFrame(
        bytes, CompressedCbor::kDefaultMaxDecodedBytes, ParallelIndices::threadCount(4));
    if (!plain)
        return std::unexpected(DecodeFailure::notACacheFile);
    // Every span and raw view below points into these bytes, so they must live until the last
    // reader, on either thread, is done.
    const QByteArray& data = *plain;
    // The shape of the whole stream first, so that the parts can be read
    // from their own bytes; a reader checks each part in full. The root's
    // pairs end where the stream does, or the whole is walked to tell a
    // damaged stream from one that holds no map.
    const auto pairs = elementSpans(data, 0, 5);
    const auto root = headAt(data, 0);
    // The end of the last value, or of the map's head when it holds no pairs, plus one byte for
    // the break that closes a map of indefinite length. An empty indefinite map is two bytes: the
    // head ends at 1, and the break makes it 2. The -1 equals no size and so leads to the full
    // walk.
    const qint64 rootEnd = pairs && root
        ? (pairs->empty() ? root->next : pairs->back().second) + (root->indefinite ? 1 : 0)
        : -1;
    // The full walk runs only if the cheap sum doesn't match. Bytes left over after the root item
    // are refused as well.
    if (rootEnd != data.size() && itemEnd(data, 0) != data.size())
        return std::unexpected(DecodeFailure::notACacheFile);
    // The item fills the data but gave no pairs. It is parsed only for its error and the value is
    // dropped: a lone integer, for instance, parses well and is badContent.
    if (!pairs) {
        QCborStreamReader whole(data);
        (void)QCborValue::fromCbor(whole);
        return std::unexpected(whole.lastError() != QCborError::NoError ? DecodeFailure::notACacheFile
                                                                        : DecodeFailure::badContent);
    }
    bool failed = false;
    bool damaged = false;
    Content content;
    QList<PendingTopic> topics;
    QCborValue sessionsValue;
    QCborValue recordsValue;
    QCborValue purposesValue;
    quint32 seen = 0;
    // The views it returns copy nothing, and their offsets count from the start of the span.
    const auto partReader = [&](std::pair<qint64, qint64> span) {
        return QByteArray::fromRawData(data.constData() + span.first, span.second - span.first);
    };
    // The first value of each known key, to be read below.
    struct Part {
        std::size_t field = 0;
        std::pair<qint64, qint64> span;
    };
    std::vector<Part> parts;
    // Keys and values alternate in the list, so two entries give four spans: 0 with 1, and 2 with
    // 3.
    for (std::size_t pair = 0; pair + 1 < pairs->size(); pair += 2) {
        const std::pair<qint64, qint64> keySpan = (*pairs)[pair];
        const std::pair<qint64, qint64> span = (*pairs)[pair + 1];
        std::optional<std::size_t> field;
        {
            QCborStreamReader keyReader(partReader(keySpan));
            if (keyReader.isString()) {
                bool keyFailed = false;
                Stream key(keyReader, keyFailed);
                const QByteArray name = key.string().toUtf8();
                // keyFailed counts as damage here, not as bad content: the key is already known to
                // be a text string, so only broken chunks or bad UTF-8 can set it.
                damaged = damaged || keyFailed || key.malformed();
                const auto at = std::find(kRootKeys.cbegin(), kRootKeys.cend(),
                    std::string_view(name.constData(), static_cast<std::size_t>(name.size())));
                if (at != kRootKeys.cend())
                    field = static_cast<std::size_t>(at - kRootKeys.cbegin());
            } else {
                (void)QCborValue::fromCbor(keyReader);
            }
            damaged = damaged || keyReader.lastError() != QCborError::NoError
                || keyReader.currentOffset() != keySpan.second - keySpan.first;
        }
        // Only the first value of a known key is kept, as in Stream::map(). Reading waits until
        // all keys are known, so that the parts can be divided between threads.
        if (field && !(seen & (quint32(1) << *field))) {
            seen |= quint32(1) << *field;
            parts.push_back(Part { *field, span });
            continue;
        }
        // Values of unknown or repeated keys aren't used but are still parsed, because damage
        // anywhere must refuse the file. Their kind doesn't matter, so `failed` stays as it was.
        QCborStreamReader valueReader(partReader(span));
        Stream in(valueReader, failed);
        (void)in.value();
        damaged = damaged || in.malformed() || valueReader.lastError() != QCborError::NoError
            || valueReader.currentOffset() != span.second - span.first;
    }
    if ((seen & kRootRequired) != kRootRequired)
        failed = true;

    // Reads one part into its own member of what is decoded.
    const auto readPart = [&](const Part& part, bool& partFailed, bool& partDamaged) {
        const std::pair<qint64, qint64> span = part.span;
        QCborStreamReader valueReader(partReader(span));
        Stream in(valueReader, partFailed);
        // Set when a part was read through readers made for its elements. valueReader then still
        // stands at the start of the span, so its offset and error say nothing and are left out of
        // the check at the end.
        bool elsewhere = false;
        // Looks at the head without moving valueReader, so the kind is known before choosing how
        // to read the part.
        const auto head = headAt(data, span.first);
        const bool isArray = head && head->major == 4;
        switch (part.field) {
        case 0:
            content.version = in.smallInteger();
            break;
        case 1:
            content.basePath = in.string();
            break;
        case 2:
            content.libraryPath = in.optionalString();
            break;
        case 3: {
            const QCborValue stamp = in.value();
            if (!stamp.isMap())
                in.fail();
            content.rulesStamp = readStamp(stamp, partFailed);
            break;
        }
        case 4:
            content.rules = readRules(in.value(), partFailed);
            break;
        case 5:
            if (isArray) {
                content.sources = streamSources(data, span, partFailed, partDamaged);
                elsewhere = true;
            } else {
                // Refused for its kind, but parsed all the same, so that broken bytes inside are
                // reported as damage.
                in.fail();
                (void)in.value();
            }
            break;
        case 6:
            if (isArray) {
                content.shortRecordings = streamSources(data, span, partFailed, partDamaged);
                elsewhere = true;
            } else {
                in.fail();
                (void)in.value();
            }
            break;
        case 7:
            in.array([&] { content.folders.append(in.string()); });
            break;
        case 8:
            content.skippedCount = in.smallInteger();
            break;
        case 9:
            content.includesInstructions = in.boolean();
            break;
        case 10:
            content.hiddenShortCount = in.smallInteger();
            break;
        case 11:
            if (isArray) {
                // Kept outside `content`, since the excerpts still lack their sources.
                topics = streamTopics(data, span, partFailed, partDamaged);
                elsewhere = true;
            } else {
                in.fail();
                (void)in.value();
            }
            break;
        case 12:
            // Sessions, records and purposes are only parsed here; their kind and members are
            // checked in readCaches(), which runs after all the parts of its thread.
            sessionsValue = in.value();
            break;
        case 13:
            recordsValue = in.value();
            break;
        case 14:
            purposesValue = in.value();
            break;
        default:
            // Only index 15, searchForms, gets here, because a Part is made from positions in
            // kRootKeys alone.
            content.searchForms = streamSearchForms(in, valueReader);
            break;
        }
        partDamaged = partDamaged || in.malformed()
            || (!elsewhere
                && (valueReader.lastError() != QCborError::NoError
                    || valueReader.currentOffset() != span.second - span.first));
    };

    // The cache entries as read, each with the ids of its sources, which
    // are found once the sources are read.
    struct SourceRef {
        // Points into an entry already placed in one of the caches in `content`. Those entries
        // must stay where they are until the loop at the end of decode() has filled the slots.
        std::optional<MuseumSource>* slot = nullptr;
        QString id;
    };
    std::vector<SourceRef> sourceRefs;
    const auto readCaches = [&](bool& cachesFailed) {
        const auto refer = [&](std::optional<MuseumSource>& slot, const std::optional<QString>& id) {
            if (id)
                sourceRefs.push_back(SourceRef { &slot, *id });
        };
        // An absent key leaves the value undefined, which is no map either. toMap() then gives an
        // empty map, and the loop below has nothing to do.
        if (!sessionsValue.isMap())
            cachesFailed = true;
        const QCborMap sessions = sessionsValue.toMap();
        for (auto it = sessions.constBegin(); it != sessions.constEnd(); ++it) {
            const Fields fields(it.value(), cachesFailed);
            SessionCache entry;
            for (const QCborValue& stamp : fields.array(u"stamps"))
                entry.stamps.append(readStamp(stamp, cachesFailed));
            entry.linkedRecord = fields.optionalString(u"linkedRecord");
            entry.libraryPath = fields.optionalString(u"libraryPath");
            entry.value.id = fields.string(u"id");
            // Only the id is known here: the sources may still be being read on the other thread,
            // so content.sources must not be looked at.
            const std::optional<QString> sourceID = fields.optionalString(u"sourceID");
            entry.value.pending = fields.boolean(u"pending");
            entry.value.stale = fields.boolean(u"stale");
            entry.value.deleted = fields.boolean(u"deleted");
            entry.value.defaultTitle = readDefaultTitle(fields, u"defaultTitle");
            // A session without a purpose is accepted, one with an unknown purpose fails.
            if (const auto purpose = fields.optionalString(u"purpose"))
                entry.value.purpose = readPurpose(*purpose, cachesFailed);
            // Placed first, referred to second: the slot's address has to be that of the stored
            // entry, not of the local one that was moved from. If the key is already taken, the
            // earlier entry stays and no reference is made.
            const auto placed = content.sessionCache.emplace(it.key().toString(), std::move(entry));
            if (placed.second)
                refer(placed.first->second.value.source, sourceID);
        }

        if (!recordsValue.isMap())
            cachesFailed = true;
        const QCborMap records = recordsValue.toMap();
        for (auto it = records.constBegin(); it != records.constEnd(); ++it) {
            const Fields fields(it.value(), cachesFailed);
            RecordCache entry;
            // The stamp map itself is required, even though each member inside it may be absent.
            entry.stamp = readStamp(fields.checked(fields.value(u"stamp"), QCborValue::Map), cachesFailed);
            entry.libraryPath = fields.string(u"libraryPath");
            entry.id = fields.string(u"id");
            const std::optional<QString> localID = fields.optionalString(u"localSourceID");
            entry.defaultTitle = readDefaultTitle(fields, u"defaultTitle");
            entry.pending = fields.boolean(u"pending");
            entry.stale = fields.boolean(u"stale");
            const std::optional<QString> sourceID = fields.optionalString(u"sourceID");
            const auto placed = content.recordCache.emplace(it.key().toString(), std::move(entry));
            if (placed.second) {
                // A record can name two sources, resolved independently, so one may be found while
                // the other is not.
                refer(placed.first->second.localSource, localID);
                refer(placed.first->second.source, sourceID);
            }
        }

        if (!purposesValue.isMap())
            cachesFailed = true;
        const QCborMap purposes = purposesValue.toMap();
        for (auto it = purposes.constBegin(); it != purposes.constEnd(); ++it) {
            const QCborValue raw = it.value();
            if (!raw.isString())
                cachesFailed = true;
            const auto purpose = readPurpose(raw.toString(), cachesFailed);
            // An unknown purpose has already set the flag in readPurpose(); there is simply
            // nothing to store.
            if (purpose)
                content.sessionPurposeByID.emplace(it.key().toString(), *purpose);
        }
    };

    // The sources and the topics, the bulk of the file, are read here, each
    // on several threads; the rest meanwhile on a thread of its own. Each
    // part is read into a member of its own.
    bool otherFailed = false;
    // Flags of its own for the other thread, as both threads writing to `failed` and `damaged`
    // would be a data race. They are merged after the join.
    bool otherDamaged = false;
    // Until join() this thread alone touches the three raw values, the caches, sourceRefs and the
    // smaller members. No return may be put before the join: the thread works on locals of
    // decode(), and destroying a std::thread that is still joinable ends the program.
    std::thread others([&] {
        for (const Part& part : parts) {
            if (part.field != 5 && part.field != 6 && part.field != 11)
                readPart(part, otherFailed, otherDamaged);
        }
        // Comes after the loop because the three values may stand anywhere in the file. With
        // damage found the answer is already settled, so the caches aren't worth reading.
        if (!otherDamaged)
            readCaches(otherFailed);
    });
    // These parts are taken one after another, each spreading its elements over several threads.
    for (const Part& part : parts) {
        if (part.field == 5 || part.field == 6 || part.field == 11)
            readPart(part, failed, damaged);
    }
    others.join();
    failed = failed || otherFailed;
    damaged = damaged || otherDamaged;
    // Damage is tested first because it often sets the other flag too; malformed UTF-8, for one,
    // sets both and must come out as notACacheFile.
    if (damaged)
        return std::unexpected(DecodeFailure::notACacheFile);
    if (failed)
        return std::unexpected(DecodeFailure::badContent);

    // Maps each id to its position in content.sources, which must not be reordered from here on.
    // Ids have to be unique or a reference would be ambiguous, so a repeated one refuses the file.
    // Short recordings aren't entered, so an id found only among them resolves to nothing.
    QHash<QString, qsizetype> byID;
    for (qsizetype i = 0; i < content.sources.size(); ++i) {
        if (byID.contains(content.sources[i].id))
            return std::unexpected(DecodeFailure::badContent);
        byID.insert(content.sources[i].id, i);
    }

    content.topics.reserve(topics.size());
    for (PendingTopic& pending : topics) {
        MuseumTopic topic;
        topic.keyword = std::move(pending.keyword);
        topic.excerpts.reserve(pending.excerpts.size());
        for (PendingExcerpt& excerpt : pending.excerpts) {
            const auto source = byID.constFind(excerpt.sourceID);
            // An excerpt whose source isn't in the list is dropped without refusing the file. Its
            // topic stays, even if no excerpt is left.
            if (source == byID.cend())
                continue;
            excerpt.excerpt.source = content.sources[*source];
            topic.excerpts.append(std::move(excerpt.excerpt));
        }
        content.topics.append(std::move(topic));
    }
    for (const SourceRef& ref : sourceRefs) {
        // An id that isn't found leaves the slot as it was, which is no failure either.
        const auto found = byID.constFind(ref.id);
        if (found != byID.cend())
            *ref.slot = content.sources[*found];
    }
    // The forms of sources not in the file go.
    content.searchForms.removeIf([&](const auto& entry) { return !byID.contains(entry.key()); });
    return content;
}

} // namespace velmora::MuseumIndexCacheFile
