#include "VelmoraTrovik/museum/store/MuseumIndexCacheFile.h"

#include "VelmoraBase/files/CompressedCbor.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"

#include <QCborArray>
#include <QCborMap>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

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

QCborValue cborOf(const JsonValue& json)
{
    return QCborValue::fromJsonValue(json.toQJsonValue());
}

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

QCborMap sourceMap(const MuseumSource& source)
{
    QCborMap map;
    map.insert(QStringLiteral("id"), source.id);
    map.insert(QStringLiteral("title"), source.title);
    map.insert(QStringLiteral("text"), source.text);
    map.insert(QStringLiteral("date"), QCborValue(source.date));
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
    if (source.overview)
        map.insert(QStringLiteral("overview"), *source.overview);
    map.insert(QStringLiteral("isManualNote"), source.isManualNote);
    map.insert(QStringLiteral("isUnorganizedRawTranscript"), source.isUnorganizedRawTranscript);
    map.insert(QStringLiteral("hasCompletedEmptyExtraction"), source.hasCompletedEmptyExtraction);
    return map;
}

QCborArray sourceList(const QList<MuseumSource>& sources)
{
    QCborArray array;
    for (const MuseumSource& source : sources)
        array.append(sourceMap(source));
    return array;
}

QCborMap excerptMap(const MuseumExcerpt& excerpt)
{
    QCborMap map;
    map.insert(QStringLiteral("sourceID"), excerpt.source.id);
    map.insert(QStringLiteral("count"), excerpt.count);
    map.insert(QStringLiteral("contexts"), strings(excerpt.contexts));
    map.insert(QStringLiteral("excluded"), excerpt.excluded);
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

QCborMap rulesMap(const MuseumRules& rules)
{
    const auto bytes = MuseumRulesFile::encode(rules);
    if (!bytes)
        return {};
    return QCborValue::fromJsonValue(QJsonDocument::fromJson(*bytes).object()).toMap();
}

// Strict reading of one map: every miss or wrong kind sets `failed`, and
// the caller refuses the whole file at the end.
class Fields {
public:
    explicit Fields(const QCborValue& value, bool& failed) : m_failed(failed)
    {
        if (!value.isMap())
            m_failed = true;
        m_map = value.toMap();
    }

    QCborValue value(QStringView key) const { return m_map.value(key.toString()); }
    bool has(QStringView key) const
    {
        const QCborValue found = value(key);
        return !found.isUndefined() && !found.isNull();
    }

    QString string(QStringView key) const { return checked(value(key), QCborValue::String).toString(); }
    std::optional<QString> optionalString(QStringView key) const
    {
        return has(key) ? std::optional<QString>(string(key)) : std::nullopt;
    }
    qint64 integer(QStringView key) const { return checked(value(key), QCborValue::Integer).toInteger(); }
    int smallInteger(QStringView key) const
    {
        const qint64 read = integer(key);
        if (read < std::numeric_limits<int>::min() || read > std::numeric_limits<int>::max())
            m_failed = true;
        return static_cast<int>(read);
    }
    std::optional<qint64> optionalInteger(QStringView key) const
    {
        return has(key) ? std::optional<qint64>(integer(key)) : std::nullopt;
    }
    bool boolean(QStringView key) const
    {
        const QCborValue found = value(key);
        if (!found.isBool())
            m_failed = true;
        return found.toBool();
    }
    QDateTime date(QStringView key) const
    {
        const QCborValue found = value(key);
        if (!found.isDateTime() || !found.toDateTime().isValid())
            m_failed = true;
        return found.toDateTime();
    }
    QCborArray array(QStringView key) const { return checked(value(key), QCborValue::Array).toArray(); }
    QCborMap map(QStringView key) const { return checked(value(key), QCborValue::Map).toMap(); }
    QStringList stringList(QStringView key) const
    {
        QStringList list;
        for (const QCborValue& item : array(key))
            list.append(checked(item, QCborValue::String).toString());
        return list;
    }
    bool& failed() const { return m_failed; }

    QCborValue checked(const QCborValue& found, QCborValue::Type type) const
    {
        if (found.type() != type)
            m_failed = true;
        return found;
    }

private:
    QCborMap m_map;
    bool& m_failed;
};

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

std::optional<QUrl> readUrl(const Fields& fields, QStringView key)
{
    const auto text = fields.optionalString(key);
    if (!text)
        return std::nullopt;
    return QUrl(*text);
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

MuseumSource readSource(const QCborValue& value, bool& failed)
{
    const Fields fields(value, failed);
    MuseumSource source;
    source.id = fields.string(u"id");
    source.title = fields.string(u"title");
    source.text = fields.string(u"text");
    source.date = fields.date(u"date");
    source.sessionDirectory = readUrl(fields, u"sessionDirectory");
    source.fileURL = readUrl(fields, u"fileURL");
    source.folder = fields.string(u"folder");
    for (const QCborValue& insight : fields.array(u"readingInsights"))
        source.readingInsights.append(readInsight(insight, failed));
    source.usesDefaultTitle = fields.boolean(u"usesDefaultTitle");
    source.overview = fields.optionalString(u"overview");
    source.isManualNote = fields.boolean(u"isManualNote");
    source.isUnorganizedRawTranscript = fields.boolean(u"isUnorganizedRawTranscript");
    source.hasCompletedEmptyExtraction = fields.boolean(u"hasCompletedEmptyExtraction");
    return source;
}

QList<MuseumSource> readSources(const QCborArray& array, bool& failed)
{
    QList<MuseumSource> sources;
    sources.reserve(array.size());
    for (const QCborValue& value : array)
        sources.append(readSource(value, failed));
    return sources;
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
    auto decoded = MuseumRulesFile::decode(QJsonDocument(value.toJsonValue().toObject()).toJson());
    if (!decoded) {
        failed = true;
        return {};
    }
    return *std::move(decoded);
}

} // namespace

QByteArray encode(const Content& content)
{
    QCborMap root;
    root.insert(QStringLiteral("version"), content.version);
    root.insert(QStringLiteral("basePath"), content.basePath);
    if (content.libraryPath)
        root.insert(QStringLiteral("libraryPath"), *content.libraryPath);
    root.insert(QStringLiteral("rulesStamp"), stampMap(content.rulesStamp));
    root.insert(QStringLiteral("rules"), rulesMap(content.rules));
    root.insert(QStringLiteral("sources"), sourceList(content.sources));
    root.insert(QStringLiteral("shortRecordings"), sourceList(content.shortRecordings));
    root.insert(QStringLiteral("folders"), strings(content.folders));
    root.insert(QStringLiteral("skippedCount"), content.skippedCount);
    root.insert(QStringLiteral("includesInstructions"), content.includesInstructions);
    root.insert(QStringLiteral("hiddenShortCount"), content.hiddenShortCount);

    QCborArray topics;
    for (const MuseumTopic& topic : content.topics) {
        QCborMap map;
        map.insert(QStringLiteral("keyword"), cborOf(MuseumRulesFile::toJson(topic.keyword)));
        QCborArray excerpts;
        for (const MuseumExcerpt& excerpt : topic.excerpts)
            excerpts.append(excerptMap(excerpt));
        map.insert(QStringLiteral("excerpts"), excerpts);
        topics.append(map);
    }
    root.insert(QStringLiteral("topics"), topics);

    QCborMap sessions;
    for (const auto& [path, entry] : content.sessionCache) {
        QCborMap map;
        QCborArray stamps;
        for (const Stamp& stamp : entry.stamps)
            stamps.append(stampMap(stamp));
        map.insert(QStringLiteral("stamps"), stamps);
        if (entry.linkedRecord)
            map.insert(QStringLiteral("linkedRecord"), *entry.linkedRecord);
        if (entry.libraryPath)
            map.insert(QStringLiteral("libraryPath"), *entry.libraryPath);
        const MuseumStore::SessionValue& value = entry.value;
        map.insert(QStringLiteral("id"), value.id);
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

    QCborMap purposes;
    for (const auto& [id, purpose] : content.sessionPurposeByID)
        purposes.insert(id, toString(purpose));
    root.insert(QStringLiteral("sessionPurposeByID"), purposes);
    return CompressedCbor::encode(root);
}

std::expected<Content, DecodeFailure> decode(const QByteArray& bytes)
{
    const auto value = CompressedCbor::decode(bytes);
    if (!value)
        return std::unexpected(DecodeFailure::notACacheFile);
    bool failed = false;
    const Fields root(*value, failed);
    Content content;
    content.version = root.smallInteger(u"version");
    content.basePath = root.string(u"basePath");
    content.libraryPath = root.optionalString(u"libraryPath");
    content.rulesStamp = readStamp(root.checked(root.value(u"rulesStamp"), QCborValue::Map), failed);
    content.rules = readRules(root.value(u"rules"), failed);
    content.sources = readSources(root.array(u"sources"), failed);
    content.shortRecordings = readSources(root.array(u"shortRecordings"), failed);
    content.folders = root.stringList(u"folders");
    content.skippedCount = root.smallInteger(u"skippedCount");
    content.includesInstructions = root.boolean(u"includesInstructions");
    content.hiddenShortCount = root.smallInteger(u"hiddenShortCount");
    if (failed)
        return std::unexpected(DecodeFailure::badContent);

    QHash<QString, qsizetype> byID;
    for (qsizetype i = 0; i < content.sources.size(); ++i) {
        if (byID.contains(content.sources[i].id))
            return std::unexpected(DecodeFailure::badContent);
        byID.insert(content.sources[i].id, i);
    }
    const auto sourceNamed = [&](const std::optional<QString>& id) -> std::optional<MuseumSource> {
        if (!id)
            return std::nullopt;
        const auto found = byID.constFind(*id);
        if (found == byID.cend())
            return std::nullopt;
        return content.sources[*found];
    };

    for (const QCborValue& topicValue : root.array(u"topics")) {
        const Fields topicFields(topicValue, failed);
        MuseumTopic topic;
        topic.keyword = readKeyword(topicFields.value(u"keyword"), failed);
        for (const QCborValue& excerptValue : topicFields.array(u"excerpts")) {
            const Fields fields(excerptValue, failed);
            MuseumExcerpt excerpt;
            const QString sourceID = fields.string(u"sourceID");
            excerpt.count = fields.smallInteger(u"count");
            excerpt.contexts = fields.stringList(u"contexts");
            excerpt.excluded = fields.boolean(u"excluded");
            if (fields.has(u"hitRanges")) {
                QList<TextRange> ranges;
                for (const QCborValue& rangeValue : fields.array(u"hitRanges")) {
                    const Fields range(rangeValue, failed);
                    ranges.append({ range.integer(u"location"), range.integer(u"length") });
                }
                excerpt.hitRanges = std::move(ranges);
            }
            for (const QCborValue& index : fields.array(u"matchedInsightIndices"))
                excerpt.matchedInsightIndices.append(
                    static_cast<int>(fields.checked(index, QCborValue::Integer).toInteger()));
            excerpt.isUnorganizedFallback = fields.boolean(u"isUnorganizedFallback");
            excerpt.isBroadAliasOnly = fields.boolean(u"isBroadAliasOnly");
            const auto source = byID.constFind(sourceID);
            if (source == byID.cend())
                continue;
            excerpt.source = content.sources[*source];
            topic.excerpts.append(std::move(excerpt));
        }
        content.topics.append(std::move(topic));
    }

    const QCborMap sessions = root.map(u"sessionCache");
    for (auto it = sessions.constBegin(); it != sessions.constEnd(); ++it) {
        const Fields fields(it.value(), failed);
        SessionCache entry;
        for (const QCborValue& stamp : fields.array(u"stamps"))
            entry.stamps.append(readStamp(stamp, failed));
        entry.linkedRecord = fields.optionalString(u"linkedRecord");
        entry.libraryPath = fields.optionalString(u"libraryPath");
        entry.value.id = fields.string(u"id");
        entry.value.source = sourceNamed(fields.optionalString(u"sourceID"));
        entry.value.pending = fields.boolean(u"pending");
        entry.value.stale = fields.boolean(u"stale");
        entry.value.deleted = fields.boolean(u"deleted");
        entry.value.defaultTitle = readDefaultTitle(fields, u"defaultTitle");
        if (const auto purpose = fields.optionalString(u"purpose"))
            entry.value.purpose = readPurpose(*purpose, failed);
        content.sessionCache.emplace(it.key().toString(), std::move(entry));
    }

    const QCborMap records = root.map(u"recordCache");
    for (auto it = records.constBegin(); it != records.constEnd(); ++it) {
        const Fields fields(it.value(), failed);
        RecordCache entry;
        entry.stamp = readStamp(fields.checked(fields.value(u"stamp"), QCborValue::Map), failed);
        entry.libraryPath = fields.string(u"libraryPath");
        entry.id = fields.string(u"id");
        entry.localSource = sourceNamed(fields.optionalString(u"localSourceID"));
        entry.defaultTitle = readDefaultTitle(fields, u"defaultTitle");
        entry.pending = fields.boolean(u"pending");
        entry.stale = fields.boolean(u"stale");
        entry.source = sourceNamed(fields.optionalString(u"sourceID"));
        content.recordCache.emplace(it.key().toString(), std::move(entry));
    }

    const QCborMap purposes = root.map(u"sessionPurposeByID");
    for (auto it = purposes.constBegin(); it != purposes.constEnd(); ++it) {
        const auto purpose = readPurpose(root.checked(it.value(), QCborValue::String).toString(), failed);
        if (purpose)
            content.sessionPurposeByID.emplace(it.key().toString(), *purpose);
    }
    if (failed)
        return std::unexpected(DecodeFailure::badContent);
    return content;
}

} // namespace velmora::MuseumIndexCacheFile
