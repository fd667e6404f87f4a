/*
 * Maps chain errors to names, codes and messages, and reads answer text that may wrap JSON in
 * prose into stages, edges, conflicts, history findings or screening verdicts. nodes, link,
 * history and shortScreening locate the JSON through firstParsed, then check its elements against
 * the ids or materials the caller passes in. Failure has two levels: an element with unusable
 * values is generally skipped, while an answer with no usable JSON, or a text whose clean-up gives
 * up, fails the whole call with invalidResponse. The functions keep no state between calls.
 */
#include "VelmoraTrovik/museum/chains/MuseumChainParser.h"
#include "VelmoraTrovik/museum/chains/MuseumChainSupport.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include "VelmoraBase/json/EmbeddedJsonScan.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace velmora {

// providerUnavailable leaves the switch so that the last return also covers a value outside the
// enum.
QString toString(MuseumChainError error)
{
    switch (error) {
    case MuseumChainError::invalidResponse:
        return QStringLiteral("invalidResponse");
    case MuseumChainError::noMaterials:
        return QStringLiteral("noMaterials");
    case MuseumChainError::pausedForLiveCapture:
        return QStringLiteral("pausedForLiveCapture");
    case MuseumChainError::providerUnavailable:
        break;
    }
    return QStringLiteral("providerUnavailable");
}

QString errorDomain(MuseumChainError)
{
    return QStringLiteral("Velmora.MuseumChainError");
}

// Follows the enumerator's numeric value, so reordering the enumerators changes the codes. An
// enumerator of value 0 gives 1.
int errorCode(MuseumChainError error)
{
    return static_cast<int>(error) + 1;
}

QString errorMessage(MuseumChainError error, AppLanguage language)
{
    switch (error) {
    case MuseumChainError::pausedForLiveCapture:
        return MuseumL10n::format(MuseumL10n::Key::chainPaused, language);
    case MuseumChainError::noMaterials:
        return MuseumL10n::format(MuseumL10n::Key::chainNoMaterials, language);
    case MuseumChainError::invalidResponse:
    case MuseumChainError::providerUnavailable:
        break;
    }
    return MuseumL10n::format(MuseumL10n::Key::chainFailed, language);
}

namespace MuseumChainParser {

namespace {

// The first candidate from an opening bracket, in order from the front,
// that the scan finds complete, `accept` takes and the decoder reads. The
// scan remembers every group it checks, so this is linear in the answer
// where decoding from each bracket in turn was quadratic.
template <class Accept>
std::optional<QJsonDocument> firstParsed(
    QStringView answer, QChar open, EmbeddedJsonReadCost* cost, Accept accept)
{
    // The limit counts UTF-16 units and is tested before any scan, so an overlong answer leaves
    // cost untouched.
    if (answer.size() > kAnswerCharacterLimit)
        return std::nullopt;
    EmbeddedJsonScan scan(answer);
    std::optional<QJsonDocument> found;
    // A rejected start moves on to the next bracket, not past the group, so an object nested in an
    // unreadable one can still be the result.
    for (qsizetype start = answer.indexOf(open); start >= 0 && !found;
         start = answer.indexOf(open, start + 1)) {
        const std::optional<qsizetype> end = scan.valueEnd(start);
        if (!end || !accept(scan, start))
            continue;
        if (cost)
            cost->decodedCharacters += *end - start;
        QJsonParseError error;
        // Only the group itself is decoded, because fromJson reports an error for text that
        // follows the value, such as closing prose.
        QJsonDocument document = QJsonDocument::fromJson(answer.mid(start, *end - start).toUtf8(), &error);
        if (error.error == QJsonParseError::NoError)
            found = std::move(document);
    }
    if (cost)
        cost->scannedCharacters += scan.scannedCharacters();
    return found;
}

// A list whose elements are all objects; anything else counts as absent.
std::optional<QJsonArray> objectList(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    // One stray element voids the list: [{"id":"M1"}, 3] counts as absent rather than as a list of
    // one.
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return std::nullopt;
    }
    return array;
}

QJsonArray objectListOrEmpty(const QJsonValue& value)
{
    return objectList(value).value_or(QJsonArray {});
}

QString trimmed(const QString& text)
{
    return TextTrimming::trimmedWhitespaces(text);
}

// A string value trimmed and lowercased; none for another type.
std::optional<QString> word(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return trimmed(value.toString()).toLower();
}

std::optional<MuseumChainStageKind> stageKind(const QJsonValue& value)
{
    const std::optional<QString> raw = word(value);
    return raw ? museumChainStageKindFromString(*raw) : std::nullopt;
}

std::optional<MuseumChainEdge::Kind> edgeKind(const QJsonValue& value)
{
    const std::optional<QString> raw = word(value);
    return raw ? museumChainEdgeKindFromString(*raw) : std::nullopt;
}

std::optional<MuseumChainFindingType> findingType(const QJsonValue& value)
{
    const std::optional<QString> raw = word(value);
    return raw ? museumChainFindingTypeFromString(*raw) : std::nullopt;
}

// A JSON number with a whole value that fits an int.
std::optional<int> integer(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is checked before the cast, since converting a double outside the range of int is
    // undefined. 3.0 gives 3; 2.5 and 3000000000 give none.
    if (std::floor(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}

QString cut(const QString& text, qsizetype limit)
{
    if (Graphemes::count(text) <= limit)
        return text;
    return Graphemes::truncated(text, limit - 1);
}

// None for an empty result; invalidResponse where the clean-up gave up.
ChainResult<std::optional<QString>> cleanText(const std::optional<QString>& sanitized, qsizetype limit)
{
    if (!sanitized)
        return std::unexpected(MuseumChainError::invalidResponse);
    if (sanitized->isEmpty())
        return std::optional<QString>();
    return std::optional<QString>(cut(*sanitized, limit));
}

QSet<QString> idsOf(const QList<MuseumChainMaterial>& materials)
{
    QSet<QString> ids;
    for (const MuseumChainMaterial& material : materials)
        ids.insert(material.id);
    return ids;
}

// One stage of the answer read on its own, as stages(from:validIDs:) reads
// a list of one.
ChainResult<std::optional<MuseumChainStage>> singleStage(
    const QJsonValue& entry, const QSet<QString>& validIDs)
{
    const ChainResult<QList<MuseumChainStage>> read = stages(QJsonArray { entry }, validIDs);
    if (!read)
        return std::unexpected(read.error());
    if (read->isEmpty())
        return std::optional<MuseumChainStage>();
    return std::optional<MuseumChainStage>(read->front());
}

} // namespace

// Takes the first object that decodes, whatever its keys, so callers have to test for the key they
// need.
ChainResult<QJsonObject> jsonObject(QStringView answer, EmbeddedJsonReadCost* cost)
{
    const auto document = firstParsed(answer, u'{', cost, [](EmbeddedJsonScan&, qsizetype) { return true; });
    if (!document)
        return std::unexpected(MuseumChainError::invalidResponse);
    return document->object();
}

std::optional<QJsonArray> jsonArray(QStringView answer, EmbeddedJsonReadCost* cost)
{
    // The accept test passes over bracketed asides, such as [1], that precede the list.
    const auto document = firstParsed(answer, u'[', cost,
        [](EmbeddedJsonScan& scan, qsizetype start) { return scan.holdsOnlyObjects(start); });
    if (!document)
        return std::nullopt;
    return document->array();
}

// Callers must tell three outcomes apart: an error when the clean-up gave up, an empty optional
// for a missing, non-string or emptied value, and otherwise the text cut to the limit.
ChainResult<std::optional<QString>> clean(const QJsonValue& value, qsizetype limit)
{
    if (!value.isString())
        return std::optional<QString>();
    return cleanText(cleanedProse(value.toString()), limit);
}

// Anything not clearly affirmative is false, including null, a missing key and a word such as
// "on". A nonzero number counts as true, and so does " Yes ", after trimming and lowercasing.
bool parseKeepFlag(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    if (value.isString()) {
        const QString flag = TextTrimming::trimmedWhitespacesAndNewlines(value.toString()).toLower();
        return flag == u"true" || flag == u"1" || flag == u"yes";
    }
    return false;
}

ChainResult<QList<MuseumChainStage>> stages(const QJsonValue& value, const QSet<QString>& validIDs)
{
    QList<MuseumChainStage> result;
    for (const QJsonValue& element : objectListOrEmpty(value)) {
        const QJsonObject object = element.toObject();
        const std::optional<MuseumChainStageKind> kind = stageKind(object.value(u"kind"));
        if (!kind)
            continue;
        // Cleaned before the ids are looked at, so a clean-up failure fails the whole list even if
        // this stage cites no valid id. An entry of unknown kind has already been skipped and
        // cannot do so.
        const ChainResult<std::optional<QString>> summary = clean(object.value(u"summary"), kProseLimit);
        if (!summary)
            return std::unexpected(summary.error());
        if (!*summary)
            continue;
        QStringList ids;
        const QJsonValue rawIDs = object.value(u"ids");
        for (const QJsonValue& rawID : rawIDs.isArray() ? rawIDs.toArray() : QJsonArray {}) {
            if (!rawID.isString())
                continue;
            const QString id = trimmed(rawID.toString());
            // Keeps the answer's order without repeats: with M1 and M2 valid, ["M2", " M2 ",
            // "M99"] becomes ["M2"].
            if (validIDs.contains(id) && !ids.contains(id))
                ids.append(id);
        }
        if (ids.isEmpty())
            continue;
        result.append(MuseumChainStage { *kind, **summary, ids });
    }
    return result;
}

// link passes the stage with the lower index as from and the other as to, so the rules below read
// forward along the chain. The requested kind is kept, weakened or refused depending on the two
// stage kinds.
std::optional<MuseumChainEdge::Kind> normalizedEdgeKind(
    MuseumChainEdge::Kind requested, MuseumChainStageKind from, MuseumChainStageKind to)
{
    using Kind = MuseumChainEdge::Kind;
    using Stage = MuseumChainStageKind;
    const bool laterTurns = to == Stage::pivot || to == Stage::resolution;
    switch (requested) {
    case Kind::leadsTo:
    case Kind::conflicts:
        return requested;
    case Kind::blockedBy:
        if (from == Stage::constraint || to == Stage::constraint)
            return requested;
        return std::nullopt;
    case Kind::answers:
        if (laterTurns)
            return requested;
        // The claim is weakened here rather than refused: answers from a problem to an attempt
        // becomes leadsTo, while answers from one attempt to another gets no edge.
        if (to == Stage::attempt && (from == Stage::problem || from == Stage::constraint))
            return Kind::leadsTo;
        return std::nullopt;
    case Kind::revises:
        if (laterTurns)
            return requested;
        return std::nullopt;
    }
    return std::nullopt;
}

ChainResult<QList<MuseumChainConflict>> conflicts(
    const QJsonValue& value, const QList<MuseumChainMaterial>& materials)
{
    // Holds pointers into the caller's list, which must stay unchanged during the call. An unknown
    // id looks up as null, which the checks below use to reject the entry.
    QHash<QString, const MuseumChainMaterial*> byID;
    for (const MuseumChainMaterial& material : materials)
        byID.insert(material.id, &material);
    QSet<QString> pairs;
    QList<MuseumChainConflict> result;
    for (const QJsonValue& element : objectListOrEmpty(value)) {
        const QJsonObject object = element.toObject();
        const QJsonValue rawA = object.value(u"a");
        const QJsonValue rawB = object.value(u"b");
        if (!rawA.isString() || !rawB.isString())
            continue;
        const QString a = trimmed(rawA.toString());
        const QString b = trimmed(rawB.toString());
        const MuseumChainMaterial* first = byID.value(a);
        const MuseumChainMaterial* second = byID.value(b);
        if (a == b || !first || !second || first->sourceID == second->sourceID)
            continue;
        if (!first->hasVerbatimEvidence() || !second->hasVerbatimEvidence())
            continue;
        const std::optional<MuseumChainFindingType> type = findingType(object.value(u"type"));
        const QJsonValue note = object.value(u"note");
        if (!type || !note.isString())
            continue;
        // Equal dates count as in order, so a stays the earlier side. This is settled before the
        // clean-up, which takes the ids in that order.
        const bool inOrder = !(first->date > second->date);
        const QString earlier = inOrder ? a : b;
        const QString later = inOrder ? b : a;
        const ChainResult<std::optional<QString>> cleaned
            = cleanText(cleanedConflictNote(note.toString(), earlier, later), kProseLimit);
        if (!cleaned)
            return std::unexpected(cleaned.error());
        if (!*cleaned)
            continue;
        // The pair is recorded only once an entry has passed the other checks, so a rejected entry
        // does not block a later good one. If M3 predates M7, the entries M7 with M3 and M3 with
        // M7 share the key M3|M7.
        const QString key = earlier + u'|' + later;
        if (pairs.contains(key))
            continue;
        pairs.insert(key);
        result.append(MuseumChainConflict { earlier, later, *type, **cleaned });
    }
    return result;
}

ChainResult<QList<MuseumChainStage>> nodes(QStringView answer, const QList<MuseumChainMaterial>& batch)
{
    const ChainResult<QJsonObject> object = jsonObject(answer);
    if (!object)
        return std::unexpected(object.error());
    // A missing key is an error, but a nodes value that is not a list of objects reads as an empty
    // result.
    if (!object->contains(u"nodes"))
        return std::unexpected(MuseumChainError::invalidResponse);
    return stages(object->value(u"nodes"), idsOf(batch));
}

ChainResult<LinkedChain> link(QStringView answer, const QList<MuseumChainMaterial>& materials)
{
    const ChainResult<QJsonObject> object = jsonObject(answer);
    if (!object)
        return std::unexpected(object.error());
    if (!object->contains(u"stages"))
        return std::unexpected(MuseumChainError::invalidResponse);
    const QSet<QString> allowed = idsOf(materials);

    // Ties a stage to its place in the answer so that edges, which name stages by that place, can
    // still be resolved against the final list. The used flag lets each entry be matched once.
    struct Remembered {
        MuseumChainStage stage;
        int position = 0;
        bool used = false;
    };
    std::vector<Remembered> remembered;
    QList<MuseumChainStage> read;
    const QJsonArray entries = objectListOrEmpty(object->value(u"stages"));
    for (qsizetype index = 0; index < entries.size(); ++index) {
        // Each entry is read alone so that its position is known even when others are skipped.
        // Positions count from 1 over all entries: if the second of three is unusable, the rest
        // keep 1 and 3.
        const ChainResult<std::optional<MuseumChainStage>> stage = singleStage(entries.at(index), allowed);
        if (!stage)
            return std::unexpected(stage.error());
        if (*stage) {
            remembered.push_back({ **stage, static_cast<int>(index + 1), false });
            read.append(**stage);
        }
    }
    LinkedChain chain;
    chain.stages = enforceChronology(read, materials);
    // Capped after the chronology step, so the cut falls on the end of the final order. Stages cut
    // here get no index, and their edges drop out below.
    if (chain.stages.size() > kLinkStageCap)
        chain.stages.resize(kLinkStageCap);
    QHash<int, int> indexOfPosition;
    for (qsizetype index = 0; index < chain.stages.size(); ++index) {
        for (Remembered& entry : remembered) {
            // Stages are matched by equality because enforceChronology returns stages without
            // their positions. Marking an entry used makes two identical stages take separate
            // positions, in order.
            if (!entry.used && entry.stage == chain.stages[index]) {
                entry.used = true;
                indexOfPosition.insert(entry.position, static_cast<int>(index));
                break;
            }
        }
    }

    std::set<std::tuple<int, int, MuseumChainEdge::Kind>> seen;
    for (const QJsonValue& element : objectListOrEmpty(object->value(u"edges"))) {
        const QJsonObject edge = element.toObject();
        const std::optional<int> from = integer(edge.value(u"from"));
        const std::optional<int> to = integer(edge.value(u"to"));
        if (!from || !to || !indexOfPosition.contains(*from) || !indexOfPosition.contains(*to))
            continue;
        const int first = indexOfPosition.value(*from);
        const int second = indexOfPosition.value(*to);
        if (first == second)
            continue;
        const std::optional<MuseumChainEdge::Kind> requested = edgeKind(edge.value(u"type"));
        if (!requested)
            continue;
        // Edges are turned to run from the lower index to the higher. With positions 1 and 3 at
        // indexes 0 and 1, an edge from 3 to 1 becomes 0 to 1.
        const int lo = std::min(first, second);
        const int hi = std::max(first, second);
        const std::optional<MuseumChainEdge::Kind> kind
            = normalizedEdgeKind(*requested, chain.stages[lo].kind, chain.stages[hi].kind);
        // Repeats are tested on the normalized kind, so an answers edge weakened to leadsTo merges
        // with an existing leadsTo between the same stages; different kinds between them both
        // stay.
        if (!kind || !seen.emplace(lo, hi, *kind).second)
            continue;
        chain.edges.append(MuseumChainEdge { lo, hi, *kind });
    }
    // Conflicts are checked against all materials, not only those cited by surviving stages. A
    // failure here discards the stages and edges already built.
    ChainResult<QList<MuseumChainConflict>> found = conflicts(object->value(u"conflicts"), materials);
    if (!found)
        return std::unexpected(found.error());
    chain.conflicts = std::move(*found);
    return chain;
}

ChainResult<QList<MuseumHistoryFinding>> history(
    QStringView answer, const QList<MuseumChainMaterial>& history)
{
    const ChainResult<QJsonObject> object = jsonObject(answer);
    if (!object)
        return std::unexpected(object.error());
    if (!object->contains(u"findings"))
        return std::unexpected(MuseumChainError::invalidResponse);
    // Unlike a missing key, a findings value that is not a list of objects means no findings, not
    // an error.
    const std::optional<QJsonArray> list = objectList(object->value(u"findings"));
    if (!list)
        return QList<MuseumHistoryFinding> {};
    QHash<QString, const MuseumChainMaterial*> byID;
    for (const MuseumChainMaterial& material : history)
        byID.insert(material.id, &material);
    QSet<QString> used;
    QList<MuseumHistoryFinding> findings;
    for (const QJsonValue& element : *list) {
        const QJsonObject object = element.toObject();
        const QJsonValue rawID = object.value(u"id");
        if (!rawID.isString())
            continue;
        const QString id = trimmed(rawID.toString());
        const MuseumChainMaterial* material = byID.value(id);
        if (!material || !material->hasVerbatimEvidence() || used.contains(id))
            continue;
        // The id is used up before type and note are checked, so only the first entry for a
        // material is considered, even if it is then skipped.
        used.insert(id);
        const std::optional<MuseumChainFindingType> type = findingType(object.value(u"type"));
        const QJsonValue note = object.value(u"note");
        if (!type || !note.isString())
            continue;
        const ChainResult<std::optional<QString>> cleaned
            = cleanText(cleanedHistoryNote(note.toString(), id), kProseLimit);
        if (!cleaned)
            return std::unexpected(cleaned.error());
        if (!*cleaned)
            continue;
        findings.append(MuseumHistoryFinding { *material, *type, **cleaned });
    }
    return findings;
}

ChainResult<std::map<QString, std::optional<QString>>> shortScreening(
    QStringView answer, const QSet<QString>& ids)
{
    std::optional<QJsonArray> list;
    if (const ChainResult<QJsonObject> object = jsonObject(answer)) {
        // The first of these keys present decides, even if its value is not a valid list; the
        // others are then not tried.
        for (QStringView key : { QStringView(u"items"), QStringView(u"entries"), QStringView(u"results") }) {
            if (object->contains(key)) {
                list = objectList(object->value(key));
                break;
            }
        }
    }
    // Also reached for a bare array: in [{"id":"M1","keep":true}] the object search returns the
    // inner object, which has none of the three keys, so the whole array is read here.
    if (!list)
        list = jsonArray(answer);
    if (!list)
        return std::unexpected(MuseumChainError::invalidResponse);
    std::map<QString, std::optional<QString>> verdicts;
    for (const QJsonValue& element : *list) {
        const QJsonObject object = element.toObject();
        const QJsonValue rawID = object.value(u"id");
        if (!rawID.isString())
            continue;
        const QString id = trimmed(rawID.toString());
        if (!ids.contains(id))
            continue;
        const bool keep = parseKeepFlag(object.value(u"keep"));
        if (!keep) {
            // None marks an entry to drop, while an id the answer left out has no entry in the map
            // at all. A kept entry with a missing or empty point is stored as none too.
            verdicts[id] = std::nullopt;
            continue;
        }
        // A point whose clean-up gave up is no verdict: the batch is read
        // again later rather than kept as one without a point.
        const ChainResult<std::optional<QString>> point = clean(object.value(u"point"), kShortPointLimit);
        if (!point)
            return std::unexpected(point.error());
        // A repeated id overwrites the earlier verdict, so the last one counts.
        verdicts[id] = *point;
    }
    return verdicts;
}

} // namespace MuseumChainParser

} // namespace velmora
