/*
 * Turns the archive of thinking chains into JSON bytes and back, and reads and writes it as one
 * file. Loading goes from the file through a strict decode to a repair pass; saving goes through
 * the encoder to an atomic replace. Decoding only judges structure and rejects the whole archive
 * on the first bad entry, while repairing drops or rewrites single conflicts, edges and notes
 * inside an archive that decoded. Repaired content stays in memory until somebody saves it.
 */
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainArchive.h"

#include "VelmoraTrovik/museum/chains/MuseumChainParser.h"

#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <set>
#include <tuple>

namespace velmora {

namespace {

// The result has one member per map entry; the encoder given decides the form of each value.
template <class Map, class Encode> JsonValue objectOf(const Map& map, Encode encode)
{
    JsonObject object;
    object.reserve(map.size());
    for (const auto& [key, value] : map)
        object.append(key, encode(value));
    return JsonValue(std::move(object));
}

// All or nothing: one value that is not an object, or that its type cannot decode, gives none for
// the whole map, so a damaged entry is never dropped silently. An empty object gives an empty map.
template <class T> std::optional<std::map<QString, T, CodePointOrder>> decodeMap(const QJsonObject& object)
{
    std::map<QString, T, CodePointOrder> result;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isObject())
            return std::nullopt;
        auto value = T::decode(JsonReader(it.value().toObject(), it.key()));
        if (!value)
            return std::nullopt;
        result.emplace(it.key(), *std::move(value));
    }
    return result;
}

// Works on its own copy. The lookup below holds pointers into that copy's materials, so the
// material list must not change while the conflicts are checked.
MuseumThinkingChainResult repairedChain(MuseumThinkingChainResult chain)
{
    QHash<QString, const MuseumChainMaterial*> byID;
    for (const MuseumChainMaterial& material : chain.materials) {
        // The first material with an id wins; a later duplicate is ignored.
        if (!byID.contains(material.id))
            byID.insert(material.id, &material);
    }
    for (MuseumChainStage& stage : chain.stages)
        stage.summary = MuseumChainParser::sanitizeProse(stage.summary);

    QList<MuseumChainConflict> conflicts;
    QSet<QString> pairs;
    for (const MuseumChainConflict& conflict : chain.conflicts) {
        const MuseumChainMaterial* first = byID.value(conflict.a);
        const MuseumChainMaterial* second = byID.value(conflict.b);
        // A conflict needs both ends among the chain's materials, and two passages of the same
        // source do not count as one.
        if (!first || !second || first->sourceID == second->sourceID)
            continue;
        // On equal dates the given order of the two ends stays.
        const bool inOrder = first->date <= second->date;
        const QString earlier = inOrder ? conflict.a : conflict.b;
        const QString later = inOrder ? conflict.b : conflict.a;
        // The key is built after ordering: if b is dated before a, the conflicts a/b and b/a both
        // give "b|a", and the second is dropped.
        const QString key = earlier + u'|' + later;
        if (pairs.contains(key))
            continue;
        // The pair is marked before its note is judged, so a first conflict whose note comes out
        // empty still uses up the pair.
        pairs.insert(key);
        const QString note = MuseumChainParser::sanitizeConflictNote(conflict.note, earlier, later);
        if (note.isEmpty())
            continue;
        conflicts.append(MuseumChainConflict { earlier, later, conflict.type, note });
    }
    chain.conflicts = conflicts;

    // Absent edges stay absent, while a present list stays present even when nothing in it
    // survives.
    if (chain.edges) {
        QList<MuseumChainEdge> edges;
        std::set<std::tuple<int, int, MuseumChainEdge::Kind>> seen;
        for (const MuseumChainEdge& edge : *chain.edges) {
            const int lo = std::min(edge.from, edge.to);
            const int hi = std::max(edge.from, edge.to);
            // Edges hold stage indexes. With three stages, 2 to 0 becomes 0 to 2, whereas 1 to 1,
            // -1 to 2 and 1 to 3 are dropped. The test must come before the two stages are indexed
            // below.
            if (lo < 0 || edge.from == edge.to || hi >= chain.stages.size())
                continue;
            const std::optional<MuseumChainEdge::Kind> kind = MuseumChainParser::normalizedEdgeKind(
                edge.kind, chain.stages[lo].kind, chain.stages[hi].kind);
            // The normalized kind is part of the identity, so two stages may be joined by several
            // edges of different kinds, but once per kind.
            if (!kind || !seen.emplace(lo, hi, *kind).second)
                continue;
            edges.append(MuseumChainEdge { lo, hi, *kind });
        }
        chain.edges = edges;
    }
    return chain;
}

} // namespace

std::expected<QByteArray, JsonWriteError> MuseumThinkingChainArchive::encode() const
{
    JsonObject object;
    object.append(QStringLiteral("version"), version);
    object.append(QStringLiteral("chains"),
        objectOf(chains, [](const MuseumThinkingChainResult& chain) { return chain.toJson(); }));
    object.append(QStringLiteral("histories"),
        objectOf(histories, [](const MuseumHistoryConflictResult& history) { return history.toJson(); }));
    JsonArray dismissedValues;
    for (const QString& key : dismissed)
        dismissedValues.emplace_back(key);
    object.append(QStringLiteral("dismissed"), JsonValue(std::move(dismissedValues)));
    object.append(QStringLiteral("shortScreening"), objectOf(shortScreening, [](const ShortScreen& screen) {
        JsonObject entry;
        // A dropped entry is written without its point, which decoding reads back as an absent
        // one.
        if (screen.point)
            entry.append(QStringLiteral("point"), *screen.point);
        entry.append(QStringLiteral("promptVersion"), screen.promptVersion);
        return JsonValue(std::move(entry));
    }));
    // Without recorded errors the key is left out altogether.
    if (lastErrors)
        object.append(QStringLiteral("lastErrors"),
            objectOf(*lastErrors, [](const QString& text) { return JsonValue(text); }));
    return JsonWriter::write(
        JsonValue(std::move(object)), { JsonWriter::Layout::compact, JsonWriter::KeyOrder::sorted });
}

std::optional<MuseumThinkingChainArchive> MuseumThinkingChainArchive::decode(const QByteArray& bytes)
{
    const auto reader = JsonReader::parse(bytes);
    if (!reader)
        return std::nullopt;
    const auto version = reader->required<int>(u"version");
    const auto chainObjects = reader->required<QJsonObject>(u"chains");
    const auto historyObjects = reader->required<QJsonObject>(u"histories");
    const auto dismissed = reader->required<QList<QString>>(u"dismissed");
    const auto screeningObjects = reader->required<QJsonObject>(u"shortScreening");
    const auto lastErrors = reader->optional<QJsonObject>(u"lastErrors");
    // The optional key has two layers: the outer one is empty when the value could not be read,
    // the inner one when the key is missing. Only the former rejects the archive.
    if (!version || !chainObjects || !historyObjects || !dismissed || !screeningObjects || !lastErrors)
        return std::nullopt;
    if (*version != kVersion)
        return std::nullopt;
    MuseumThinkingChainArchive archive;
    auto chains = decodeMap<MuseumThinkingChainResult>(*chainObjects);
    auto histories = decodeMap<MuseumHistoryConflictResult>(*historyObjects);
    if (!chains || !histories)
        return std::nullopt;
    archive.chains = *std::move(chains);
    archive.histories = *std::move(histories);
    archive.dismissed = *dismissed;
    for (auto it = screeningObjects->begin(); it != screeningObjects->end(); ++it) {
        if (!it.value().isObject())
            return std::nullopt;
        const JsonReader entry(it.value().toObject(), it.key());
        const auto point = entry.optional<QString>(u"point");
        const auto promptVersion = entry.required<QString>(u"promptVersion");
        // A missing point is valid and means a dropped entry; a missing prompt version is not.
        if (!point || !promptVersion)
            return std::nullopt;
        archive.shortScreening.emplace(it.key(), ShortScreen { *point, *promptVersion });
    }
    if (*lastErrors) {
        std::map<QString, QString, CodePointOrder> errors;
        for (auto it = (*lastErrors)->begin(); it != (*lastErrors)->end(); ++it) {
            if (!it.value().isString())
                return std::nullopt;
            errors.emplace(it.key(), it.value().toString());
        }
        archive.lastErrors = std::move(errors);
    }
    return archive;
}

MuseumThinkingChainArchive MuseumThinkingChainArchive::repaired() const
{
    MuseumThinkingChainArchive archive = *this;
    for (auto& [key, chain] : archive.chains)
        chain = repairedChain(chain);
    for (auto& [key, history] : archive.histories) {
        QList<MuseumHistoryFinding> findings;
        // Taken by value, since the note is rewritten before the finding is moved into the new
        // list.
        for (MuseumHistoryFinding finding : history.findings) {
            finding.note = MuseumChainParser::sanitizeHistoryNote(finding.note, finding.material.id);
            if (!finding.note.isEmpty())
                findings.append(std::move(finding));
        }
        history.findings = findings;
    }
    archive.version = kVersion;
    return archive;
}

MuseumThinkingChainArchive::Loaded MuseumThinkingChainArchive::load(const QString& path)
{
    QFile file(path);
    // A missing file is a normal first start and is not flagged; the two failures below are, so
    // the caller can tell an empty archive from one it could not use.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return { {}, true };
    const std::optional<MuseumThinkingChainArchive> decoded = decode(file.readAll());
    if (!decoded)
        return { {}, true };
    return { decoded->repaired(), false };
}

std::expected<void, FileError> MuseumThinkingChainArchive::save(const QString& path) const
{
    const std::expected<QByteArray, JsonWriteError> bytes = encode();
    // The encoder's error is no file error, so it is reported as an invalid argument on the path.
    if (!bytes)
        return std::unexpected(FileError::fromErrno(EINVAL, FileAccess::write, path));
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder))
        return std::unexpected(FileError::fromErrno(EACCES, FileAccess::write, folder));
    AtomicWriteOptions options;
    // Readable and writable by the owner alone.
    options.mode = 0600;
    return AtomicFile::replace(path, *bytes, options);
}

} // namespace velmora
