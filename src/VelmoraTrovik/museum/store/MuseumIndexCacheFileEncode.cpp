/*
 * Turns a Content into the compressed bytes of the cache file in two stages. First `encode`
 * gathers a root map: most parts go in as finished values, while the sources, short recordings and
 * search forms get empty placeholders. Then the `write` lambda walks that map in order and streams
 * it, putting the output of writeSources and writeSearchForms where the placeholders stand.
 * Excerpts and cache entries carry source ids instead of sources, so a reader must match them up
 * again by id. The streaming code announces the length of a map or array before its items, so a
 * change to what is written has to change the count with it.
 */
#include "VelmoraTrovik/museum/store/MuseumIndexCacheFile.h"

#include "VelmoraBase/concurrency/ParallelIndices.h"
#include "VelmoraBase/files/CompressedCbor.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/text/CodePointOrder.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <vector>

// Writing the cache file: one CBOR value, built source by source and topic
// by topic on worker threads and put together in order.

namespace velmora::MuseumIndexCacheFile {

namespace {

using MuseumStore::DefaultTitle;
using MuseumStore::RecordCache;
using MuseumStore::SessionCache;
using MuseumStore::Stamp;

QCborArray strings(const QStringList& list)
{
    QCborArray array;
    for (const QString& item : list)
        array.append(item);
    return array;
}

// Goes through Qt's JSON type because Qt converts that to CBOR itself; a number without a
// fraction, such as 3.0, comes out as a CBOR integer.
QCborValue cborOf(const JsonValue& json)
{
    return QCborValue::fromJsonValue(json.toQJsonValue());
}

// A field without a value leaves its key out instead of writing a null, so "unknown" stays
// distinct from zero: a stamp with just a size of 0 becomes {"size": 0}, and one with nothing set
// becomes an empty map.
QCborMap stampMap(const Stamp& stamp)
{
    QCborMap map;
    if (stamp.modifiedNs)
        map.insert(QStringLiteral("modified"), *stamp.modifiedNs);
    if (stamp.size)
        map.insert(QStringLiteral("size"), *stamp.size);
    if (stamp.identity)
        map.insert(QStringLiteral("identity"), *stamp.identity);
    return map;
}

QCborMap defaultTitleMap(const DefaultTitle& title)
{
    QCborMap map;
    map.insert(QStringLiteral("title"), title.title);
    map.insert(QStringLiteral("date"), QCborValue(title.date));
    return map;
}

// A source's map but its text, which is written from where it lies.
QCborMap sourceMapWithoutText(const MuseumSource& source)
{
    // QCborMap keeps its keys in the order of insertion, and writeSources counts on that: it puts
    // the text in front of the third key. At least three keys must therefore be inserted whatever
    // the source holds, which id, title and date ensure.
    QCborMap map;
    map.insert(QStringLiteral("id"), source.id);
    map.insert(QStringLiteral("title"), source.title);
    map.insert(QStringLiteral("date"), QCborValue(source.date));
    // Fully encoded, so reserved and non-ASCII characters stay percent-escaped and the string
    // parses back to the same URL; a space in a folder name is written as %20.
    if (source.sessionDirectory)
        map.insert(QStringLiteral("sessionDirectory"), source.sessionDirectory->toString(QUrl::FullyEncoded));
    if (source.fileURL)
        map.insert(QStringLiteral("fileURL"), source.fileURL->toString(QUrl::FullyEncoded));
    map.insert(QStringLiteral("folder"), source.folder);
    QCborArray insights;
    for (const MuseumReadingInsight& insight : source.readingInsights)
        insights.append(cborOf(insight.toJson()));
    map.insert(QStringLiteral("readingInsights"), insights);
    map.insert(QStringLiteral("usesDefaultTitle"), source.usesDefaultTitle);
    // Left out when there is none, so an overview that exists but is empty can still be told from
    // a missing one.
    if (source.overview)
        map.insert(QStringLiteral("overview"), *source.overview);
    map.insert(QStringLiteral("isManualNote"), source.isManualNote);
    map.insert(QStringLiteral("isUnorganizedRawTranscript"), source.isUnorganizedRawTranscript);
    map.insert(QStringLiteral("hasCompletedEmptyExtraction"), source.hasCompletedEmptyExtraction);
    return map;
}

// One value per item, made on several threads and appended in order (an
// appended container is shared, not copied).
template <typename T, typename Make> QCborArray madeInParallel(const QList<T>& items, Make make)
{
    // Sized up front so that a worker assigns to the slot of its own index: the vector never grows
    // while threads write to it, and no lock is needed. The order of the result follows `items`,
    // whichever thread finishes first.
    std::vector<QCborValue> made(static_cast<std::size_t>(items.size()));
    ParallelIndices::run(items.size(), ParallelIndices::threadCount(items.size()), [&] {
        return [&](qsizetype at) { made[static_cast<std::size_t>(at)] = QCborValue(make(items[at])); };
    });
    QCborArray array;
    for (QCborValue& value : made)
        array.append(std::move(value));
    return array;
}

// The sources, each map as before with its text third, the text written
// straight from the source: no copy of the library's text is made.
void writeSources(
    QCborStreamWriter& writer, const QList<MuseumSource>& sources, const std::vector<QCborMap>& withoutText)
{
    // `withoutText` must run parallel to `sources`, with the same length and order, since entry i
    // of both is joined into one map.
    writer.startArray(quint64(sources.size()));
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const QCborMap& map = withoutText[static_cast<std::size_t>(i)];
        // One more than the map holds, for the text. A source with no session directory, file URL
        // or overview has 9 keys in its map, so 10 pairs are announced.
        writer.startMap(quint64(map.size() + 1));
        qsizetype at = 0;
        for (auto it = map.cbegin(); it != map.cend(); ++it, ++at) {
            // Reached after id and title are out and before date, giving id, title, text, date and
            // then the rest.
            if (at == 2) {
                writer.append(QStringLiteral("text"));
                writer.append(QStringView(sources[i].text));
            }
            it.key().toCbor(writer);
            QCborValue(it.value()).toCbor(writer);
        }
        writer.endMap();
    }
    writer.endArray();
}

// Packs the numbers into one byte string of 8 bytes each, in little-endian order so that the file
// does not depend on the machine's byte order. Three numbers give 24 bytes, and the value 1 is
// stored as 01 followed by seven zero bytes. The buffer can start uninitialized because the loop
// fills it completely.
void writeSketch(QCborStreamWriter& writer, const QList<quint64>& sketch)
{
    QByteArray bytes(sketch.size() * qsizetype(sizeof(quint64)), Qt::Uninitialized);
    for (qsizetype i = 0; i < sketch.size(); ++i)
        qToLittleEndian(sketch[i], bytes.data() + i * qsizetype(sizeof(quint64)));
    writer.append(bytes);
}

// The search forms by source id, in the order of the ids.
void writeSearchForms(
    QCborStreamWriter& writer, const MuseumIndex::SearchForms& forms, const QStringList& ids)
{
    // The ids must be keys of `forms`: the lookup below is dereferenced without a check. `encode`
    // meets this by taking them from the same container.
    writer.startMap(quint64(ids.size()));
    for (const QString& id : ids) {
        const MuseumIndex::SearchForm& form = *forms.constFind(id);
        writer.append(id);
        // Counts the five keys written below: sketch, insightSketch, lost, complete and inert.
        // Adding or dropping one means changing this number too.
        writer.startMap(5);
        writer.append(QStringLiteral("sketch"));
        writeSketch(writer, form.sketch);
        writer.append(QStringLiteral("insightSketch"));
        writeSketch(writer, form.insightSketch);
        writer.append(QStringLiteral("lost"));
        writer.startArray(quint64(form.lost.size()));
        for (const MuseumIndex::LostHits& lost : form.lost) {
            writer.startMap(2);
            writer.append(QStringLiteral("keywordID"));
            writer.append(lost.keywordID);
            writer.append(QStringLiteral("ranges"));
            // Ranges are flattened to location, length, location, length, hence twice the count:
            // the ranges (5, 3) and (20, 4) become [5, 3, 20, 4]. Excerpts store theirs
            // differently, as one small map per range.
            writer.startArray(quint64(lost.ranges.size()) * 2);
            for (const TextRange& range : lost.ranges) {
                writer.append(qint64(range.location));
                writer.append(qint64(range.length));
            }
            writer.endArray();
            writer.endMap();
        }
        writer.endArray();
        writer.append(QStringLiteral("complete"));
        writer.append(form.complete);
        writer.append(QStringLiteral("inert"));
        writer.append(form.inert);
        writer.endMap();
    }
    writer.endMap();
}

// Prepares the maps for writeSources on worker threads, one preassigned slot per source, so that
// the later streaming, which runs in sequence, has less left to do.
std::vector<QCborMap> sourceMaps(const QList<MuseumSource>& sources)
{
    std::vector<QCborMap> made(static_cast<std::size_t>(sources.size()));
    ParallelIndices::run(sources.size(), ParallelIndices::threadCount(sources.size()), [&] {
        return [&](qsizetype at) { made[static_cast<std::size_t>(at)] = sourceMapWithoutText(sources[at]); };
    });
    return made;
}

QCborMap excerptMap(const MuseumExcerpt& excerpt)
{
    QCborMap map;
    // The id stands in for the whole source, which keeps its text from being repeated for each
    // topic that quotes it.
    map.insert(QStringLiteral("sourceID"), excerpt.source.id);
    map.insert(QStringLiteral("count"), excerpt.count);
    map.insert(QStringLiteral("contexts"), strings(excerpt.contexts));
    map.insert(QStringLiteral("excluded"), excerpt.excluded);
    // No key means the ranges are not known, while an empty array means they are known and there
    // are none; writing an empty array for both would lose that difference.
    if (excerpt.hitRanges) {
        QCborArray ranges;
        for (const TextRange& range : *excerpt.hitRanges) {
            QCborMap pair;
            pair.insert(QStringLiteral("location"), range.location);
            pair.insert(QStringLiteral("length"), range.length);
            ranges.append(pair);
        }
        map.insert(QStringLiteral("hitRanges"), ranges);
    }
    QCborArray indices;
    for (int index : excerpt.matchedInsightIndices)
        indices.append(index);
    map.insert(QStringLiteral("matchedInsightIndices"), indices);
    map.insert(QStringLiteral("isUnorganizedFallback"), excerpt.isUnorganizedFallback);
    map.insert(QStringLiteral("isBroadAliasOnly"), excerpt.isBroadAliasOnly);
    return map;
}

// Reuses the encoding of the rules file, taking its JSON bytes apart again to get CBOR, so the
// rules have one written form to maintain. If that encoding fails the result is an empty map, and
// the rest of the cache is still written.
QCborMap rulesMap(const MuseumRules& rules)
{
    const auto bytes = MuseumRulesFile::encode(rules);
    if (!bytes)
        return {};
    return QCborValue::fromJsonValue(QJsonDocument::fromJson(*bytes).object()).toMap();
}

} // namespace

QByteArray encode(const Content& content)
{
    // Everything but the sources is made as values first; the sources are
    // written in their place when the root is streamed.
    QCborMap root;
    root.insert(QStringLiteral("version"), content.version);
    root.insert(QStringLiteral("basePath"), content.basePath);
    if (content.libraryPath)
        root.insert(QStringLiteral("libraryPath"), *content.libraryPath);
    root.insert(QStringLiteral("rulesStamp"), stampMap(content.rulesStamp));
    root.insert(QStringLiteral("rules"), rulesMap(content.rules));
    // The undefined value reserves the key's position and makes root.size() count it. It is not
    // written out itself: the `write` lambda recognizes the key and streams the real content
    // instead.
    root.insert(QStringLiteral("sources"), QCborValue());
    root.insert(QStringLiteral("shortRecordings"), QCborValue());
    root.insert(QStringLiteral("folders"), strings(content.folders));
    root.insert(QStringLiteral("skippedCount"), content.skippedCount);
    root.insert(QStringLiteral("includesInstructions"), content.includesInstructions);
    root.insert(QStringLiteral("hiddenShortCount"), content.hiddenShortCount);

    // Each topic becomes one value built by a worker. The lambda reads just the topic it is given
    // and touches no shared state, which it must keep to as it runs on several threads at once.
    root.insert(QStringLiteral("topics"), madeInParallel(content.topics, [](const MuseumTopic& topic) {
        QCborMap map;
        map.insert(QStringLiteral("keyword"), cborOf(MuseumRulesFile::toJson(topic.keyword)));
        QCborArray excerpts;
        for (const MuseumExcerpt& excerpt : topic.excerpts)
            excerpts.append(excerptMap(excerpt));
        map.insert(QStringLiteral("excerpts"), excerpts);
        return map;
    }));

    QCborMap sessions;
    for (const auto& [path, entry] : content.sessionCache) {
        QCborMap map;
        QCborArray stamps;
        // Kept in the order of the entry, since the stamps carry no name of their own and can be
        // told apart by position alone.
        for (const Stamp& stamp : entry.stamps)
            stamps.append(stampMap(stamp));
        map.insert(QStringLiteral("stamps"), stamps);
        if (entry.linkedRecord)
            map.insert(QStringLiteral("linkedRecord"), *entry.linkedRecord);
        if (entry.libraryPath)
            map.insert(QStringLiteral("libraryPath"), *entry.libraryPath);
        const MuseumStore::SessionValue& value = entry.value;
        map.insert(QStringLiteral("id"), value.id);
        // Just the id, as with excerpts; a missing key means the entry has no source.
        if (value.source)
            map.insert(QStringLiteral("sourceID"), value.source->id);
        map.insert(QStringLiteral("pending"), value.pending);
        map.insert(QStringLiteral("stale"), value.stale);
        map.insert(QStringLiteral("deleted"), value.deleted);
        if (value.defaultTitle)
            map.insert(QStringLiteral("defaultTitle"), defaultTitleMap(*value.defaultTitle));
        if (value.purpose)
            map.insert(QStringLiteral("purpose"), toString(*value.purpose));
        sessions.insert(path, map);
    }
    root.insert(QStringLiteral("sessionCache"), sessions);

    QCborMap records;
    for (const auto& [path, entry] : content.recordCache) {
        QCborMap map;
        map.insert(QStringLiteral("stamp"), stampMap(entry.stamp));
        map.insert(QStringLiteral("libraryPath"), entry.libraryPath);
        map.insert(QStringLiteral("id"), entry.id);
        // A record can have both a local source and a source, so they go under separate keys and
        // either may be absent.
        if (entry.localSource)
            map.insert(QStringLiteral("localSourceID"), entry.localSource->id);
        if (entry.defaultTitle)
            map.insert(QStringLiteral("defaultTitle"), defaultTitleMap(*entry.defaultTitle));
        map.insert(QStringLiteral("pending"), entry.pending);
        map.insert(QStringLiteral("stale"), entry.stale);
        if (entry.source)
            map.insert(QStringLiteral("sourceID"), entry.source->id);
        records.insert(path, map);
    }
    root.insert(QStringLiteral("recordCache"), records);

    // Purposes are stored by their text from toString rather than by enum number, so reordering
    // the enum does not change what a stored file means.
    QCborMap purposes;
    for (const auto& [id, purpose] : content.sessionPurposeByID)
        purposes.insert(id, toString(purpose));
    root.insert(QStringLiteral("sessionPurposeByID"), purposes);
    root.insert(QStringLiteral("searchForms"), QCborValue());
    // Built before streaming starts and in the order of the content's lists, as writeSources pairs
    // them up by index.
    const std::vector<QCborMap> sources = sourceMaps(content.sources);
    const std::vector<QCborMap> shortRecordings = sourceMaps(content.shortRecordings);
    QStringList formIDs = content.searchForms.keys();
    // Sorted so that the order in the file does not depend on the order in which the container
    // hands out its keys.
    std::sort(formIDs.begin(), formIDs.end(), CodePointOrder());
    // Captures the locals of `encode` by reference, so it must not outlive this call.
    const auto write = [&](QCborStreamWriter& writer) {
        writer.startMap(quint64(root.size()));
        for (auto it = root.cbegin(); it != root.cend(); ++it) {
            it.key().toCbor(writer);
            // A part that is to be streamed needs both a placeholder in the root map and a branch
            // here; with the placeholder alone, the final branch would write an undefined value
            // under its key.
            const QString key = it.key().toString();
            if (key == u"sources")
                writeSources(writer, content.sources, sources);
            else if (key == u"shortRecordings")
                writeSources(writer, content.shortRecordings, shortRecordings);
            else if (key == u"searchForms")
                writeSearchForms(writer, content.searchForms, formIDs);
            else
                QCborValue(it.value()).toCbor(writer);
        }
        writer.endMap();
    };
    // Cut into frames, so that a start decompresses them side by side.
    return CompressedCbor::encodeStreamed(write, 3, kFrameBytes);
}

} // namespace velmora::MuseumIndexCacheFile
