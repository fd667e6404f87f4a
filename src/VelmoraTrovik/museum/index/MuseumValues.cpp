/*
 * Answers questions about a topic's excerpts and converts the museum rules to and from their JSON
 * file. The topic queries build on one another: excluded excerpts go first, then those linked only
 * by a broad alias, and the count is taken from what is left. Reading the rules is all or nothing,
 * as the first bad value ends it with an error. Optional settings keep the difference between
 * unset and empty or false in both directions.
 */
#include "VelmoraTrovik/museum/index/MuseumValues.h"

#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/json/JsonValue.h"

namespace velmora {

namespace {

// The parameter is `auto` so that both string lists and string sets can be passed; elements are
// written in the container's own order.
JsonValue stringArray(const auto& strings)
{
    JsonArray array;
    for (const QString& string : strings)
        array.emplace_back(string);
    return JsonValue(std::move(array));
}

// A JSON array of strings read as a set (a repeated element counts once).
JsonReadResult<MuseumStringSet> readSet(const QJsonValue& value, const QString& path)
{
    auto list = JsonReader::decode<QList<QString>>(value, path);
    if (!list)
        return std::unexpected(list.error());
    return MuseumStringSet(list->cbegin(), list->cend());
}

} // namespace

// Sets the current network revision, whereas `decode` leaves the revision unset when a file lacks
// the key.
MuseumRules MuseumRules::forMissingFile()
{
    MuseumRules rules;
    rules.networkRevision = kNetworkRevision;
    return rules;
}

// A keyword without an entry excludes nothing.
bool MuseumRules::isExcluded(const QString& keywordID, const QString& sourceID) const
{
    const auto found = excludedRecords.find(keywordID);
    return found != excludedRecords.end() && found->second.contains(sourceID);
}

QList<MuseumExcerpt> MuseumTopic::visible() const
{
    QList<MuseumExcerpt> result;
    for (const MuseumExcerpt& excerpt : excerpts) {
        if (!excerpt.excluded)
            result.append(excerpt);
    }
    return result;
}

// Drops excerpts linked only by a broad alias, unless that would leave nothing. Of three visible
// excerpts with two broad ones, one is returned; if all three are broad, all three are.
QList<MuseumExcerpt> MuseumTopic::focusedVisible() const
{
    const QList<MuseumExcerpt> all = visible();
    QList<MuseumExcerpt> focused;
    for (const MuseumExcerpt& excerpt : all) {
        if (!excerpt.isBroadAliasOnly)
            focused.append(excerpt);
    }
    return focused.isEmpty() ? all : focused;
}

// Sums over the focused excerpts only. With a count of 4 in a focused excerpt and 2 in a broad one
// the result is 4; were both broad, it would be 6.
int MuseumTopic::occurrenceCount() const
{
    int sum = 0;
    for (const MuseumExcerpt& excerpt : focusedVisible())
        sum += excerpt.count;
    return sum;
}

// Includes records linked only by a broad alias, so there may be more ids here than records behind
// `occurrenceCount`. A record with several excerpts counts once.
MuseumStringSet MuseumTopic::recordIDs() const
{
    MuseumStringSet ids;
    for (const MuseumExcerpt& excerpt : excerpts) {
        if (!excerpt.excluded)
            ids.insert(excerpt.source.id);
    }
    return ids;
}

namespace MuseumRulesFile {

JsonValue toJson(const MuseumKeyword& keyword)
{
    JsonObject object;
    object.append(QStringLiteral("id"), keyword.id);
    object.append(QStringLiteral("name"), keyword.name);
    object.append(QStringLiteral("aliases"), stringArray(keyword.aliases));
    object.append(QStringLiteral("enabled"), keyword.enabled);
    // Optional members are written whenever they are set, so a stored false stays distinct from an
    // unset value after reading back.
    if (keyword.pendingReview)
        object.append(QStringLiteral("pendingReview"), *keyword.pendingReview);
    if (keyword.discoveryScore)
        object.append(QStringLiteral("discoveryScore"), *keyword.discoveryScore);
    if (keyword.automaticallySelected)
        object.append(QStringLiteral("automaticallySelected"), *keyword.automaticallySelected);
    if (keyword.colorSlot)
        object.append(QStringLiteral("colorSlot"), *keyword.colorSlot);
    return JsonValue(std::move(object));
}

// Every member is read before the keyword is filled, and the first failure in reading order is
// returned.
JsonReadResult<MuseumKeyword> decodeKeyword(const JsonReader& reader)
{
    MuseumKeyword keyword;
    auto id = reader.required<QString>(u"id");
    if (!id)
        return std::unexpected(id.error());
    auto name = reader.required<QString>(u"name");
    if (!name)
        return std::unexpected(name.error());
    auto aliases = reader.required<QList<QString>>(u"aliases");
    if (!aliases)
        return std::unexpected(aliases.error());
    auto enabled = reader.required<bool>(u"enabled");
    if (!enabled)
        return std::unexpected(enabled.error());
    // For the optional members only a failed read ends the decoding; a missing key gives an empty
    // optional, which is copied as it is.
    auto pending = reader.optional<bool>(u"pendingReview");
    if (!pending)
        return std::unexpected(pending.error());
    auto score = reader.optional<double>(u"discoveryScore");
    if (!score)
        return std::unexpected(score.error());
    auto automatic = reader.optional<bool>(u"automaticallySelected");
    if (!automatic)
        return std::unexpected(automatic.error());
    auto slot = reader.optional<int>(u"colorSlot");
    if (!slot)
        return std::unexpected(slot.error());
    keyword.id = *std::move(id);
    keyword.name = *std::move(name);
    keyword.aliases = *std::move(aliases);
    keyword.enabled = *enabled;
    keyword.pendingReview = *pending;
    keyword.discoveryScore = *score;
    keyword.automaticallySelected = *automatic;
    keyword.colorSlot = *slot;
    return keyword;
}

// The order of the appends does not reach the file, since the writer sorts the keys. A new member
// can therefore be added anywhere here, but it needs its counterpart in `decode`.
std::expected<QByteArray, JsonWriteError> encode(const MuseumRules& rules)
{
    JsonObject object;
    object.append(QStringLiteral("version"), rules.version);
    if (rules.networkRevision)
        object.append(QStringLiteral("networkRevision"), *rules.networkRevision);
    if (rules.extractionRevision)
        object.append(QStringLiteral("extractionRevision"), *rules.extractionRevision);
    object.append(QStringLiteral("discoversKeywords"), rules.discoversKeywords);
    object.append(QStringLiteral("includesVerbs"), rules.includesVerbs);
    JsonArray keywords;
    for (const MuseumKeyword& keyword : rules.keywords)
        keywords.push_back(toJson(keyword));
    object.append(QStringLiteral("keywords"), JsonValue(std::move(keywords)));
    JsonObject excluded;
    for (const auto& [keywordID, sourceIDs] : rules.excludedRecords)
        excluded.append(keywordID, stringArray(sourceIDs));
    object.append(QStringLiteral("excludedRecords"), JsonValue(std::move(excluded)));
    // A map that is set but empty is still written, as an empty object, and reads back as set. The
    // same goes for the deleted terms with an empty array.
    if (rules.shortRecordingOverrides) {
        JsonObject overrides;
        for (const auto& [sourceID, shown] : *rules.shortRecordingOverrides)
            overrides.append(sourceID, shown);
        object.append(QStringLiteral("shortRecordingOverrides"), JsonValue(std::move(overrides)));
    }
    if (rules.deletedKeywordTerms)
        object.append(QStringLiteral("deletedKeywordTerms"), stringArray(*rules.deletedKeywordTerms));
    return JsonWriter::write(JsonValue(std::move(object)),
        JsonWriter::Options { JsonWriter::Layout::pretty, JsonWriter::KeyOrder::sorted, false });
}

// The version is checked before the other members are read, so a file of another version gives the
// corrupt-file error whatever else it holds.
Result<MuseumRules> decode(const QByteArray& bytes)
{
    auto parsed = JsonReader::parse(bytes);
    if (!parsed)
        return std::unexpected(Error(parsed.error()));
    const JsonReader& reader = *parsed;
    // Wraps a reader's error in the general `Error` type that this function returns, unlike
    // `decodeKeyword`, which passes reader errors on unchanged.
    const auto fail = [](const JsonReadError& error) { return std::unexpected(Error(error)); };

    MuseumRules rules;
    auto version = reader.required<int>(u"version");
    if (!version)
        return fail(version.error());
    // A file of another version cannot be read as this one.
    if (*version != MuseumRules::kVersion)
        return std::unexpected(Error(FileError::make(FileErrorCode::NSFileReadCorruptFileError)));
    auto network = reader.optional<int>(u"networkRevision");
    if (!network)
        return fail(network.error());
    auto extraction = reader.optional<int>(u"extractionRevision");
    if (!extraction)
        return fail(extraction.error());
    auto discovers = reader.required<bool>(u"discoversKeywords");
    if (!discovers)
        return fail(discovers.error());
    auto verbs = reader.required<bool>(u"includesVerbs");
    if (!verbs)
        return fail(verbs.error());
    auto keywords = reader.required<QList<JsonReader>>(u"keywords");
    if (!keywords)
        return fail(keywords.error());
    // One unreadable keyword fails the whole file. Skipping it instead would lose it for good at
    // the next save.
    for (const JsonReader& keywordReader : *keywords) {
        auto keyword = decodeKeyword(keywordReader);
        if (!keyword)
            return fail(keyword.error());
        rules.keywords.append(*std::move(keyword));
    }
    auto excluded = reader.required<QJsonObject>(u"excludedRecords");
    if (!excluded)
        return fail(excluded.error());
    // The path is extended by the key of each entry, so an error under the key k1 is reported at a
    // path ending in excludedRecords.k1 and not just at the object.
    const QString excludedPath = reader.pathOf(u"excludedRecords");
    for (auto it = excluded->constBegin(); it != excluded->constEnd(); ++it) {
        auto ids = readSet(it.value(), excludedPath + u'.' + it.key());
        if (!ids)
            return fail(ids.error());
        rules.excludedRecords.emplace(it.key(), *std::move(ids));
    }
    auto overrides = reader.optional<QJsonObject>(u"shortRecordingOverrides");
    if (!overrides)
        return fail(overrides.error());
    // Without the key the overrides stay unset. The map is filled completely before it is stored.
    if (*overrides) {
        const QString overridesPath = reader.pathOf(u"shortRecordingOverrides");
        std::map<QString, bool, CodePointOrder> map;
        for (auto it = (*overrides)->constBegin(); it != (*overrides)->constEnd(); ++it) {
            auto shown = JsonReader::decode<bool>(it.value(), overridesPath + u'.' + it.key());
            if (!shown)
                return fail(shown.error());
            map.emplace(it.key(), *shown);
        }
        rules.shortRecordingOverrides = std::move(map);
    }
    auto deleted = reader.optional<QJsonArray>(u"deletedKeywordTerms");
    if (!deleted)
        return fail(deleted.error());
    // `**deleted` opens first the read result and then the optional; the array is wrapped in a
    // QJsonValue because `readSet` takes one.
    if (*deleted) {
        auto terms = readSet(QJsonValue(**deleted), reader.pathOf(u"deletedKeywordTerms"));
        if (!terms)
            return fail(terms.error());
        rules.deletedKeywordTerms = *std::move(terms);
    }
    rules.version = *version;
    // The two revisions are copied as optionals, so a file without them gives rules without them,
    // and `encode` leaves the keys out again.
    rules.networkRevision = *network;
    rules.extractionRevision = *extraction;
    rules.discoversKeywords = *discovers;
    rules.includesVerbs = *verbs;
    return rules;
}

} // namespace MuseumRulesFile

} // namespace velmora
