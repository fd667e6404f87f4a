/*
 * Takes file stamps and turns the derived insights into JSON bytes and back. encode and decode
 * mirror each other key by key, so a key added to one has to be added to the other. Both work on
 * whole maps and report the first error instead of a partial result.
 */
#include "VelmoraTrovik/museum/store/MuseumStoreRecords.h"

#include "VelmoraBase/dates/Iso8601.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/json/JsonWriter.h"

#include <QJsonObject>

namespace velmora::MuseumStore {

Stamp Stamp::of(const QString& path)
{
    const auto stat = FileStamp::read(path);
    // All three fields stay unset, which differs from the stamp of an empty file, whose size is a
    // known 0.
    if (!stat)
        return {};
    return { stat->modificationNs, stat->size, stat->identity() };
}

namespace DerivedInsightsFile {

Result<QByteArray> encode(const DerivedInsightsMap& map)
{
    JsonObject root;
    for (const auto& [sourceID, entry] : map) {
        JsonObject object;
        object.append(QStringLiteral("sourceSHA256"), entry.sourceSHA256);
        object.append(QStringLiteral("updatedAt"), Iso8601::format(entry.updatedAt));
        object.append(QStringLiteral("purpose"), entry.purpose);
        // Left out when absent; decode reads the missing key back as no overview.
        if (entry.overview)
            object.append(QStringLiteral("overview"), *entry.overview);
        JsonArray insights;
        for (const MuseumReadingInsight& insight : entry.insights)
            insights.push_back(insight.toJson());
        // Written even when the list is empty, because decode requires the key.
        object.append(QStringLiteral("insights"), JsonValue(std::move(insights)));
        root.append(sourceID, JsonValue(std::move(object)));
    }
    // Sorted keys make the layout independent of the append order above, so equal maps give equal
    // bytes.
    auto bytes = JsonWriter::write(JsonValue(std::move(root)),
        JsonWriter::Options { JsonWriter::Layout::pretty, JsonWriter::KeyOrder::sorted, false });
    if (!bytes)
        return std::unexpected(Error(bytes.error()));
    return *std::move(bytes);
}

// Reads each entry completely before adding it, and returns at the first failure, so the map built
// so far is dropped. An object without keys gives an empty map, not an error.
Result<DerivedInsightsMap> decode(const QByteArray& bytes)
{
    auto parsed = JsonReader::parse(bytes);
    if (!parsed)
        return std::unexpected(Error(parsed.error()));
    const auto fail = [](const JsonReadError& error) { return std::unexpected(Error(error)); };
    DerivedInsightsMap map;
    const QJsonObject& object = parsed->object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        auto entryReader = parsed->required<JsonReader>(it.key());
        if (!entryReader)
            return fail(entryReader.error());
        DerivedRecordInsights entry;
        auto sha = entryReader->required<QString>(u"sourceSHA256");
        if (!sha)
            return fail(sha.error());
        auto updated = entryReader->required<QString>(u"updatedAt");
        if (!updated)
            return fail(updated.error());
        const auto date = Iso8601::parse(*updated);
        // A string that is no date is valid JSON, so the reader has no error of its own for it; it
        // is reported as a corrupt file instead.
        if (!date)
            return std::unexpected(Error(FileError::make(FileErrorCode::NSFileReadCorruptFileError)));
        auto purpose = entryReader->required<QString>(u"purpose");
        if (!purpose)
            return fail(purpose.error());
        auto overview = entryReader->optional<QString>(u"overview");
        // Tests whether the read failed, not whether an overview exists: a missing one passes and
        // is stored below as an empty optional.
        if (!overview)
            return fail(overview.error());
        auto insights = entryReader->required<QList<JsonReader>>(u"insights");
        if (!insights)
            return fail(insights.error());
        for (const JsonReader& insightReader : *insights) {
            // Insights keep the order of the file; one that cannot be decoded fails the entry and
            // with it the whole call.
            auto insight = MuseumReadingInsight::decode(insightReader);
            if (!insight)
                return fail(insight.error());
            entry.insights.append(*std::move(insight));
        }
        // The strings are moved out only here, after every check on them has passed.
        entry.sourceSHA256 = *std::move(sha);
        entry.updatedAt = *date;
        entry.purpose = *std::move(purpose);
        entry.overview = *std::move(overview);
        map.emplace(it.key(), std::move(entry));
    }
    return map;
}

} // namespace DerivedInsightsFile

} // namespace velmora::MuseumStore
