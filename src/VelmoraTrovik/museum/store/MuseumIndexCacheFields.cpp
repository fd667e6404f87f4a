/*
 * Converts single CBOR values into the cache's smaller types, reporting trouble through a flag
 * that is set but not cleared here. Stamps and default titles are read member by member through
 * Fields, while insights, keywords and rules pass through JSON to the decoders of their own types.
 * After a failure the returned value is only a filler, so callers test the flag before using it.
 */
#include "VelmoraTrovik/museum/store/MuseumIndexCacheFields.h"

#include "VelmoraBase/json/JsonReader.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velmora::MuseumIndexCacheFile::fields {

using MuseumStore::DefaultTitle;
using MuseumStore::Stamp;

// A missing or null member stays empty without failing; a present one of the wrong kind fails, as
// does a value that is no map.
Stamp readStamp(const QCborValue& value, bool& failed)
{
    const Fields fields(value, failed);
    Stamp stamp;
    stamp.modifiedNs = fields.optionalInteger(u"modified");
    stamp.size = fields.optionalInteger(u"size");
    stamp.identity = fields.optionalString(u"identity");
    return stamp;
}

std::optional<DefaultTitle> readDefaultTitle(const Fields& owner, QStringView key)
{
    // Absence is a valid answer, but once the key is present both title and date are required.
    if (!owner.has(key))
        return std::nullopt;
    const Fields fields(owner.value(key), owner.failed());
    return DefaultTitle { fields.string(u"title"), fields.date(u"date") };
}

std::optional<LongSessionPromptPurpose> readPurpose(const QString& raw, bool& failed)
{
    const auto purpose = longSessionPromptPurposeFromString(raw);
    if (!purpose)
        failed = true;
    return purpose;
}

MuseumReadingInsight readInsight(const QCborValue& value, bool& failed)
{
    if (!value.isMap()) {
        failed = true;
        return {};
    }
    auto decoded = MuseumReadingInsight::decode(JsonReader(value.toJsonValue().toObject()));
    if (!decoded) {
        failed = true;
        return {};
    }
    return *std::move(decoded);
}

MuseumKeyword readKeyword(const QCborValue& value, bool& failed)
{
    if (!value.isMap()) {
        failed = true;
        return {};
    }
    auto decoded = MuseumRulesFile::decodeKeyword(JsonReader(value.toJsonValue().toObject()));
    if (!decoded) {
        failed = true;
        return {};
    }
    return *std::move(decoded);
}

MuseumRules readRules(const QCborValue& value, bool& failed)
{
    if (!value.isMap()) {
        failed = true;
        return {};
    }
    // This decoder takes JSON text, so the object is written out again instead of being wrapped in
    // a JsonReader.
    auto decoded = MuseumRulesFile::decode(QJsonDocument(value.toJsonValue().toObject()).toJson());
    if (!decoded) {
        failed = true;
        return {};
    }
    return *std::move(decoded);
}

} // namespace velmora::MuseumIndexCacheFile::fields
