// The JSON form of the manifest, its nested records and the continuation
// journal.

#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraTrovik/sessions/store/InsightDateStrategy.h"
#include "VelmoraTrovik/sessions/store/InsightJson.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include <QJsonArray>

#include <array>

#include "VelmoraBase/dates/Iso8601.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/json/JsonWriter.h"

namespace velmora {

namespace {

using Store = LongSessionTranscriptStore;
using EncodeResult = std::expected<JsonValue, LongSessionManifestEncodingError>;

// A failure found inside a member, given the member's own path.
LongSessionManifestEncodingError inside(const QString& at, LongSessionManifestEncodingError error)
{
    // An empty path means the member itself failed, so `at` stands alone; otherwise a dot joins
    // the two. When the journal writes its `baselineManifest` and that manifest fails at
    // "startedAt", the path becomes "baselineManifest.startedAt".
    error.path = error.path.isEmpty() ? at : at + u'.' + error.path;
    return error;
}

// Builds one object in declaration order and remembers the first value that
// cannot be written. Paths are relative to this object and only built for a
// failure.
class ObjectWriter {
public:
    // Every key is written once; `members` is how many the object may hold.
    explicit ObjectWriter(std::size_t members) { m_object.reserve(members); }

    // There is no failure path here. A value that may turn out unwritable has to go through
    // putDate, putEncoded or putList, which record the failure for finish().
    template <class T> void put(const QString& key, T value)
    {
        m_object.append(key, JsonValue(std::move(value)));
    }

    // An empty optional leaves its key out of the object; no null is written in its place.
    template <class T> void putOptional(const QString& key, const std::optional<T>& value)
    {
        if (value)
            put(key, *value);
    }

    // An invalid date adds nothing to the object and is remembered as a failure. Writing then
    // simply goes on, so callers need no check after each put; the outcome shows only in finish().
    void putDate(const QString& key, const QDateTime& date)
    {
        if (!date.isValid()) {
            // The path is the bare key, because this object does not know where it sits. Each
            // enclosing level adds its own part through inside().
            fail(LongSessionManifestEncodingError { key });
            return;
        }
        put(key, Iso8601::format(date));
    }

    // Absent and invalid are different cases: no date leaves the key out, while a date that is
    // present but not valid reaches putDate and fails the object.
    void putOptionalDate(const QString& key, const std::optional<QDateTime>& date)
    {
        if (date)
            putDate(key, *date);
    }

    void putUuid(const QString& key, const QUuid& uuid) { put(key, UuidText::format(uuid)); }

    void putOptionalUuid(const QString& key, const std::optional<QUuid>& uuid)
    {
        if (uuid)
            putUuid(key, *uuid);
    }

    // Takes the finished result of another encoder, so a failure deep in a nested object surfaces
    // here and gets this key put in front of its path.
    void putEncoded(const QString& key, EncodeResult encoded)
    {
        if (!encoded) {
            fail(inside(key, std::move(encoded.error())));
            return;
        }
        put(key, std::move(*encoded));
    }

    // A list of records, each written by `encode(element)`.
    template <class T, class Encode> void putList(const QString& key, const QList<T>& list, Encode encode)
    {
        // The array stays local until every element has encoded, so a failure partway attaches
        // nothing under the key. An empty list still writes an empty array, which matters for
        // requiredList: it fails on a missing key but accepts a list of no elements.
        JsonArray array;
        array.reserve(size_t(list.size()));
        for (qsizetype i = 0; i < list.size(); ++i) {
            EncodeResult element = encode(list[i]);
            if (!element) {
                // The first bad element ends the loop. Its index goes into the path, since a key
                // alone would not tell which of many segments could not be written.
                fail(inside(json_detail::indexPath(key, i), std::move(element.error())));
                return;
            }
            array.push_back(std::move(*element));
        }
        put(key, std::move(array));
    }

    // Moves the object or the failure out, so it is the last call on a writer and is made once.
    // After a failure the members that did succeed are dropped with the writer; no partial object
    // gets out.
    EncodeResult finish()
    {
        if (m_failure)
            return std::unexpected(std::move(*m_failure));
        return JsonValue(std::move(m_object));
    }

private:
    void fail(LongSessionManifestEncodingError error)
    {
        // A later failure never replaces the first, so the reported path is the earliest one in
        // the order of the puts.
        if (!m_failure)
            m_failure = std::move(error);
    }

    // Lacks the failed members once m_failure is set, which is why it leaves the class only
    // through finish().
    JsonObject m_object;
    // Empty for as long as everything put so far could be written.
    std::optional<LongSessionManifestEncodingError> m_failure;
};

// Reads the members of one object in turn and keeps the first failure; later
// reads do nothing once one has failed.
class ObjectReader {
public:
    // Keeps a reference and no copy: the JsonReader has to outlive this object.
    explicit ObjectReader(const JsonReader& reader) : m_reader(reader) { }
    // Catches temporaries at compile time. They would otherwise bind to the const reference above
    // and leave m_reader dangling after the constructor call.
    explicit ObjectReader(const JsonReader&& reader) = delete;

    // On failure `out` keeps its former value, and the caller is not told. A decoder can therefore
    // list its reads one after another without tests, but its half-filled record means nothing
    // until result() has been asked.
    template <class T> void required(QStringView key, T& out)
    {
        if (m_error)
            return;
        if (JsonReadResult<T> value = m_reader.template required<T>(key))
            out = std::move(*value);
        else
            m_error = value.error();
    }

    // As `required`, except that a missing key is no failure. A value of the wrong type still is
    // one.
    template <class T> void optional(QStringView key, std::optional<T>& out)
    {
        if (m_error)
            return;
        if (JsonReadResult<std::optional<T>> value = m_reader.template optional<T>(key))
            out = std::move(*value);
        else
            m_error = value.error();
    }

    // An integer that reads as `fallback` when absent or null.
    void integerOr(QStringView key, qint64& out, qint64 fallback)
    {
        // If the read fails, `value` stays empty and `out` takes the fallback. That number goes no
        // further, because result() then returns the error in place of the record.
        std::optional<qint64> value;
        optional(key, value);
        out = value.value_or(fallback);
    }

    void requiredDate(QStringView key, QDateTime& out)
    {
        QString text;
        // `required` reports nothing back, so m_error is tested again before parsing. Without that
        // test a missing key would leave `text` empty, and the date failure raised for it would
        // overwrite the real one.
        required(key, text);
        if (!m_error)
            out = parseDate(key, text);
    }

    // An absent date leaves `out` as it was. Text that is present but does not parse is an error,
    // not an absent date.
    void optionalDate(QStringView key, std::optional<QDateTime>& out)
    {
        std::optional<QString> text;
        optional(key, text);
        if (!m_error && text)
            out = parseDate(key, *text);
    }

    template <class E, class FromString>
    void optionalEnum(QStringView key, std::optional<E>& out, FromString fromString)
    {
        if (m_error)
            return;
        if (auto value = m_reader.optionalEnum(key, fromString))
            out = *value;
        else
            m_error = value.error();
    }

    // The key must hold an array, though it may have no elements. If an element fails, `out` keeps
    // those decoded before it, and result() is what stops that partial list from being used.
    template <class T, class Decode> void requiredList(QStringView key, QList<T>& out, Decode decode)
    {
        QJsonArray array;
        required(key, array);
        if (!m_error)
            decodeList(key, array, out, decode);
    }

    template <class T, class Decode>
    void optionalList(QStringView key, std::optional<QList<T>>& out, Decode decode)
    {
        std::optional<QJsonArray> array;
        optional(key, array);
        if (m_error || !array)
            return;
        // Collected apart from `out`, which is set only when the whole list has decoded. An absent
        // key leaves `out` without a list, while an empty array gives it a list of no elements;
        // the encoders keep that difference when they write the record again.
        QList<T> list;
        if (decodeList(key, *array, list, decode))
            out = std::move(list);
    }

    template <class T, class Decode> void requiredObject(QStringView key, T& out, Decode decode)
    {
        // Lives until the end of the method, as it must: `decode` may build an ObjectReader that
        // only refers to it. A nested failure is passed on as it comes, with no path added here,
        // unlike that of a list element.
        JsonReader object;
        required(key, object);
        if (m_error)
            return;
        if (JsonReadResult<T> value = std::invoke(decode, object))
            out = std::move(*value);
        else
            m_error = value.error();
    }

    template <class T, class Decode>
    void optionalObject(QStringView key, std::optional<T>& out, Decode decode)
    {
        if (m_error)
            return;
        if (JsonReadResult<std::optional<T>> value = insight_json::optionalObject<T>(m_reader, key, decode))
            out = std::move(*value);
        else
            m_error = value.error();
    }

    const JsonReader& reader() const { return m_reader; }

    // The closing step of each decoder, and the point where a remembered failure becomes the
    // return value. The record passed in is discarded in that case, whatever was read into it.
    template <class T> JsonReadResult<T> result(T value) const
    {
        if (m_error)
            return std::unexpected(*m_error);
        return value;
    }

private:
    // Each element is read with paths relative to itself, and a failure's
    // path is completed only when there is one: a manifest holds thousands
    // of elements.
    template <class T, class Decode>
    bool decodeList(QStringView key, const QJsonArray& array, QList<T>& out, Decode decode)
    {
        out.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QJsonValue element = array.at(i);
            // Only objects are accepted as elements. A number, a string or a null in the array
            // fails the list, with the index of that element in the path.
            if (!element.isObject()) {
                m_error = json_detail::wrongType(json_detail::indexPath(m_reader.pathOf(key), i), "object");
                return false;
            }
            // The temporary JsonReader lasts to the end of this statement, so an ObjectReader made
            // inside `decode` may refer to it. The decoded value must not keep such a reference.
            JsonReadResult<T> value = std::invoke(decode, JsonReader(element.toObject()));
            if (!value) {
                JsonReadError error = std::move(value.error());
                const QString at = json_detail::indexPath(m_reader.pathOf(key), i);
                // Joined by the same rule as in inside(): an element's empty path gives the index
                // path alone, any other is added after a dot.
                error.path = error.path.isEmpty() ? at : at + u'.' + error.path;
                m_error = std::move(error);
                return false;
            }
            out.append(std::move(*value));
        }
        return true;
    }

    // Call it only while m_error is empty, since a failure here overwrites whatever is there. On
    // failure it returns an invalid QDateTime, which the callers may assign because result() will
    // then withhold the record.
    QDateTime parseDate(QStringView key, const QString& text)
    {
        // Whole seconds only, as this store writes them.
        if (const std::optional<QDateTime> date = Iso8601::parse(text, Iso8601::Fraction::forbidden))
            return *date;
        m_error = JsonReadError { JsonReadError::Kind::wrongType, m_reader.pathOf(key),
            QStringLiteral("ISO 8601 date") };
        return {};
    }

    // Belongs to the caller; see the deleted constructor.
    const JsonReader& m_reader;
    // Once set, it turns the remaining reads into no-ops and decides what result() returns.
    std::optional<JsonReadError> m_error;
};

// The count is written unchecked, so only an invalid `recordedAt` can make this fail.
EncodeResult encodeContribution(const Store::RecordedCharacterContribution& contribution)
{
    ObjectWriter writer(2);
    writer.putDate(QStringLiteral("recordedAt"), contribution.recordedAt);
    writer.put(QStringLiteral("characterCount"), contribution.characterCount);
    return writer.finish();
}

JsonReadResult<Store::RecordedCharacterContribution> decodeContribution(const JsonReader& reader)
{
    Store::RecordedCharacterContribution contribution;
    ObjectReader read(reader);
    read.requiredDate(u"recordedAt", contribution.recordedAt);
    read.required(u"characterCount", contribution.characterCount);
    return read.result(std::move(contribution));
}

// A bad date in one contribution fails the batch, and through it the manifest that holds the
// batch. The path grows by one part at each of these levels.
EncodeResult encodeBatch(const Store::RecordingBatch& batch)
{
    ObjectWriter writer(5);
    writer.putUuid(QStringLiteral("id"), batch.id);
    writer.putDate(QStringLiteral("startedAt"), batch.startedAt);
    writer.putDate(QStringLiteral("endedAt"), batch.endedAt);
    writer.put(QStringLiteral("durationSeconds"), batch.durationSeconds);
    writer.putList(
        QStringLiteral("characterContributions"), batch.characterContributions, encodeContribution);
    return writer.finish();
}

// All five members are required. A batch that lacks even one is not skipped: it fails the list,
// and with it the reading of the whole manifest.
JsonReadResult<Store::RecordingBatch> decodeBatch(const JsonReader& reader)
{
    Store::RecordingBatch batch;
    ObjectReader read(reader);
    read.required(u"id", batch.id);
    read.requiredDate(u"startedAt", batch.startedAt);
    read.requiredDate(u"endedAt", batch.endedAt);
    read.required(u"durationSeconds", batch.durationSeconds);
    read.requiredList(u"characterContributions", batch.characterContributions, decodeContribution);
    return read.result(std::move(batch));
}

// A rule has no date and no nested record, so nothing in it can fail and it needs no ObjectWriter.
// It returns an EncodeResult only to fit the shape putList expects of an encoder.
EncodeResult encodeRule(const UserLearnedCorrectionReviser::Rule& rule)
{
    return JsonValue(JsonObject {
        { QStringLiteral("source"), rule.source },
        { QStringLiteral("replacement"), rule.replacement },
        { QStringLiteral("score"), rule.score },
    });
}

// One rule that lacks a member makes the whole manifest unreadable, unlike a frozen correction,
// which is merely dropped.
JsonReadResult<UserLearnedCorrectionReviser::Rule> decodeRule(const JsonReader& reader)
{
    UserLearnedCorrectionReviser::Rule rule;
    ObjectReader read(reader);
    read.required(u"source", rule.source);
    read.required(u"replacement", rule.replacement);
    read.required(u"score", rule.score);
    return read.result(std::move(rule));
}

// Index order of LongSessionSegmentStatus, unknown left out.
constexpr std::array<std::pair<LongSessionSegmentStatus, QLatin1StringView>, 5> kSegmentStatusNames { {
    { LongSessionSegmentStatus::completed, QLatin1StringView("completed") },
    { LongSessionSegmentStatus::empty, QLatin1StringView("empty") },
    { LongSessionSegmentStatus::failed, QLatin1StringView("failed") },
    { LongSessionSegmentStatus::hitTokenLimit, QLatin1StringView("hitTokenLimit") },
    { LongSessionSegmentStatus::unresolvedLanguage, QLatin1StringView("unresolvedLanguage") },
} };

// Counterpart of SegmentRecord::fromJson. A new member needs a line in both: written but not read,
// its value is lost as soon as the record is loaded and saved again. The number given to the
// writer is the count of puts below.
EncodeResult encodeSegment(const Store::SegmentRecord& segment)
{
    ObjectWriter w(21);
    w.put(QStringLiteral("index"), segment.index);
    w.putOptional(QStringLiteral("text"), segment.text);
    // Goes through statusName() and not straight to the name table, so that a status this code
    // does not know is written back with the text it was read with.
    w.put(QStringLiteral("status"), segment.statusName());
    w.putOptional(QStringLiteral("error"), segment.error);
    w.putOptional(QStringLiteral("audioPath"), segment.audioPath);
    w.putDate(QStringLiteral("queuedAt"), segment.queuedAt);
    w.putOptionalDate(QStringLiteral("completedAt"), segment.completedAt);
    w.putOptional(QStringLiteral("startSec"), segment.startSec);
    w.putOptional(QStringLiteral("endSec"), segment.endSec);
    w.putOptional(QStringLiteral("hitTokenLimit"), segment.hitTokenLimit);
    w.putOptional(QStringLiteral("attempt"), segment.attempt);
    w.putOptional(QStringLiteral("detectedLanguageIdentifier"), segment.detectedLanguageIdentifier);
    w.putOptional(QStringLiteral("validationStatus"), segment.validationStatus);
    w.putOptional(QStringLiteral("validationReason"), segment.validationReason);
    w.putOptionalDate(QStringLiteral("recognitionStartedAt"), segment.recognitionStartedAt);
    w.putOptional(QStringLiteral("revisedText"), segment.revisedText);
    w.putOptional(QStringLiteral("revisionPolicyID"), segment.revisionPolicyID);
    w.putOptional(QStringLiteral("revisionGlossaryDigest"), segment.revisionGlossaryDigest);
    // putList takes a plain list, so the optional is tested here. Edits that are present but empty
    // are still written, as an empty array.
    if (segment.revisionEdits) {
        w.putList(QStringLiteral("revisionEdits"), *segment.revisionEdits,
            [](const LongSessionTranscriptRevisionEdit& edit) -> EncodeResult { return edit.toJson(); });
    }
    w.putOptionalUuid(QStringLiteral("continuousSeriesID"), segment.continuousSeriesID);
    w.putOptional(QStringLiteral("overlapWithPreviousMilliseconds"), segment.overlapWithPreviousMilliseconds);
    return w.finish();
}

JsonArray stringArray(const QStringList& strings)
{
    JsonArray array;
    array.reserve(size_t(strings.size()));
    for (const QString& string : strings)
        array.emplace_back(string);
    return array;
}

// The path of the first date in an insight state that no reader could take
// back, if any.
std::optional<QString> firstInvalidItemDate(const QList<LongSessionInsightItem>& items, const QString& key)
{
    // An item's own date is looked at before its history, and the search ends at the first hit. If
    // the third item has a bad date in its first revision, and `key` is "items", the result is
    // "items[2].revisionHistory[0].replacedAt".
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString at = key + u'[' + QString::number(i) + u']';
        if (!items[i].createdAt.isValid())
            return at + QStringLiteral(".createdAt");
        if (items[i].revisionHistory) {
            const QList<LongSessionInsightRevisionSnapshot>& history = *items[i].revisionHistory;
            for (qsizetype j = 0; j < history.size(); ++j) {
                if (!history[j].replacedAt.isValid())
                    return at + QStringLiteral(".revisionHistory[") + QString::number(j) + QStringLiteral("].replacedAt");
            }
        }
    }
    return std::nullopt;
}

// Looks at `updatedAt`, then `items`, then `finalItems` if there are any. A date added to the
// insight state or its items has to be added here too, or an invalid one would go unnoticed until
// the manifest is read back.
std::optional<QString> firstInvalidInsightDate(const LongSessionInsightState& state)
{
    if (!state.updatedAt.isValid())
        return QStringLiteral("updatedAt");
    if (std::optional<QString> at = firstInvalidItemDate(state.items, QStringLiteral("items")))
        return at;
    if (state.finalItems)
        return firstInvalidItemDate(*state.finalItems, QStringLiteral("finalItems"));
    return std::nullopt;
}

// Absent optionals leave no key, so a manifest holds only what is known of its session. The first
// invalid date among the segments, batches or own members makes the writer give a failure and no
// object.
EncodeResult encodeManifest(const Store::Manifest& m)
{
    ObjectWriter w(33);
    w.putOptional(QStringLiteral("recordFolderName"), m.recordFolderName);
    w.putOptional(QStringLiteral("liveAudioSourceRaw"), m.liveAudioSourceRaw);
    w.putOptional(QStringLiteral("isManualNote"), m.isManualNote);
    w.putOptionalDate(QStringLiteral("sharedRecordDeletedAt"), m.sharedRecordDeletedAt);
    w.putOptionalDate(QStringLiteral("lastRecordedAt"), m.lastRecordedAt);
    if (m.recordingBatches)
        w.putList(QStringLiteral("recordingBatches"), *m.recordingBatches, encodeBatch);
    w.putUuid(QStringLiteral("sessionID"), m.sessionID);
    w.putDate(QStringLiteral("startedAt"), m.startedAt);
    w.putDate(QStringLiteral("updatedAt"), m.updatedAt);
    w.putList(QStringLiteral("segments"), m.segments, encodeSegment);
    w.put(QStringLiteral("terminal"), m.terminal);
    w.putOptionalDate(QStringLiteral("endedAt"), m.endedAt);
    w.putOptional(QStringLiteral("durationSeconds"), m.durationSeconds);
    // Both counts are written even when zero, although the reader also accepts a manifest without
    // them.
    w.put(QStringLiteral("rawCharacterCount"), m.rawCharacterCount);
    w.put(QStringLiteral("structuredCharacterCount"), m.structuredCharacterCount);
    w.putOptional(QStringLiteral("structureModeID"), m.structureModeID);
    w.putOptional(QStringLiteral("structureStatus"), m.structureStatus);
    w.putOptional(QStringLiteral("displayTitle"), m.displayTitle);
    if (m.displayTitleSource)
        w.put(QStringLiteral("displayTitleSource"), toString(*m.displayTitleSource));
    w.putOptional(QStringLiteral("previewText"), m.previewText);
    w.putOptional(QStringLiteral("transcriptionStatus"), m.transcriptionStatus);
    w.putOptional(QStringLiteral("sourceDurationSeconds"), m.sourceDurationSeconds);
    w.putOptionalDate(QStringLiteral("rawEditedAt"), m.rawEditedAt);
    if (m.insights) {
        // The insight codec writes any date it is given; one that is not
        // valid would make the whole manifest unreadable, so it stops here.
        if (std::optional<QString> at = firstInvalidInsightDate(*m.insights))
            return std::unexpected(LongSessionManifestEncodingError { QStringLiteral("insights.") + *at });
        // The date strategy has to be the one Manifest::fromJson passes for the same member; dates
        // written in one form would not be read in another.
        w.put(QStringLiteral("insights"), m.insights->toJson(InsightDateStrategy::iso8601));
    }
    w.putOptional(QStringLiteral("structureSourceStale"), m.structureSourceStale);
    w.putOptional(QStringLiteral("insightsSourceStale"), m.insightsSourceStale);
    w.putOptionalUuid(QStringLiteral("activeAnalysisRunID"), m.activeAnalysisRunID);
    w.putOptionalUuid(QStringLiteral("pendingAnalysisRunID"), m.pendingAnalysisRunID);
    if (m.recognitionGlossaryTerms)
        w.put(QStringLiteral("recognitionGlossaryTerms"), stringArray(*m.recognitionGlossaryTerms));
    w.putOptional(QStringLiteral("recognitionGlossaryDigest"), m.recognitionGlossaryDigest);
    w.putOptional(QStringLiteral("transcriptRevisionPolicyID"), m.transcriptRevisionPolicyID);
    if (m.recognitionCorrectionRules)
        w.putList(QStringLiteral("recognitionCorrectionRules"), *m.recognitionCorrectionRules, encodeRule);
    if (m.frozenContextualCorrection) {
        w.put(QStringLiteral("frozenContextualCorrection"),
            JsonValue::fromQJsonValue(m.frozenContextualCorrection->toJson()));
    }
    return w.finish();
}

// Both ways of failing end in the same Error type: a record that could not be encoded, in which
// case no text is produced at all, and a JSON value the writer refuses.
Result<QByteArray> writeCompact(const EncodeResult& encoded)
{
    if (!encoded)
        return std::unexpected(Error(encoded.error()));
    auto bytes = JsonWriter::write(*encoded, JsonWriter::Options {});
    if (!bytes)
        return std::unexpected(Error(bytes.error()));
    return *bytes;
}

} // namespace

// ---- Segment records ----

std::expected<JsonValue, LongSessionManifestEncodingError> Store::SegmentRecord::toJson() const
{
    return encodeSegment(*this);
}

// Knows the enum value alone, so every unknown status gives the same "unknown". Use
// SegmentRecord::statusName() where the text from the file has to survive.
QString Store::segmentStatusName(LongSessionSegmentStatus status)
{
    for (const auto& [value, name] : kSegmentStatusNames) {
        if (value == status)
            return QString(name);
    }
    return QStringLiteral("unknown");
}

// The match is exact and case-sensitive: "failed" is found, "Failed" gives unknown. No error is
// raised, so a name this code has not met does not make the record unreadable.
LongSessionSegmentStatus Store::segmentStatusFromName(const QString& name)
{
    for (const auto& [value, stored] : kSegmentStatusNames) {
        if (name == stored)
            return value;
    }
    return LongSessionSegmentStatus::unknown;
}

// Keeps unfamiliar names intact over a load and a save. A segment stored as "paused" is read with
// status unknown and unknownStatusName "paused", and this returns "paused" for writing.
QString Store::SegmentRecord::statusName() const
{
    return status == LongSessionSegmentStatus::unknown ? unknownStatusName : Store::segmentStatusName(status);
}

JsonReadResult<Store::SegmentRecord> Store::SegmentRecord::fromJson(const JsonReader& reader)
{
    Store::SegmentRecord s;
    ObjectReader r(reader);
    r.required(u"index", s.index);
    r.optional(u"text", s.text);
    // Read as text first, because the raw name may be needed below. If the key is missing the text
    // stays empty and the status becomes unknown, but the error already kept by `r` prevents the
    // segment from being returned.
    QString statusName;
    r.required(u"status", statusName);
    s.status = Store::segmentStatusFromName(statusName);
    // Only unknown statuses keep their text. If the status is later set to a known value,
    // statusName() takes the name from the table and ignores what is stored here.
    if (s.status == LongSessionSegmentStatus::unknown)
        s.unknownStatusName = statusName;
    r.optional(u"error", s.error);
    r.optional(u"audioPath", s.audioPath);
    r.requiredDate(u"queuedAt", s.queuedAt);
    r.optionalDate(u"completedAt", s.completedAt);
    r.optional(u"startSec", s.startSec);
    r.optional(u"endSec", s.endSec);
    r.optional(u"hitTokenLimit", s.hitTokenLimit);
    r.optional(u"attempt", s.attempt);
    r.optional(u"detectedLanguageIdentifier", s.detectedLanguageIdentifier);
    r.optional(u"validationStatus", s.validationStatus);
    r.optional(u"validationReason", s.validationReason);
    r.optionalDate(u"recognitionStartedAt", s.recognitionStartedAt);
    r.optional(u"revisedText", s.revisedText);
    r.optional(u"revisionPolicyID", s.revisionPolicyID);
    r.optional(u"revisionGlossaryDigest", s.revisionGlossaryDigest);
    r.optionalList(u"revisionEdits", s.revisionEdits, &LongSessionTranscriptRevisionEdit::fromJson);
    r.optional(u"continuousSeriesID", s.continuousSeriesID);
    r.optional(u"overlapWithPreviousMilliseconds", s.overlapWithPreviousMilliseconds);
    return r.result(std::move(s));
}

// ---- Manifest ----

std::expected<JsonValue, LongSessionManifestEncodingError> Store::Manifest::toJson() const
{
    return encodeManifest(*this);
}

Result<QByteArray> Store::Manifest::encode() const
{
    return writeCompact(encodeManifest(*this));
}

// Keys that are not read here are not carried along, so a manifest that is loaded and encoded
// again loses them. The first failing member ends the decoding in effect, the frozen correction
// aside.
JsonReadResult<Store::Manifest> Store::Manifest::fromJson(const JsonReader& reader)
{
    Store::Manifest m;
    ObjectReader r(reader);
    r.optional(u"recordFolderName", m.recordFolderName);
    r.optional(u"liveAudioSourceRaw", m.liveAudioSourceRaw);
    r.optional(u"isManualNote", m.isManualNote);
    r.optionalDate(u"sharedRecordDeletedAt", m.sharedRecordDeletedAt);
    r.optionalDate(u"lastRecordedAt", m.lastRecordedAt);
    r.optionalList(u"recordingBatches", m.recordingBatches, decodeBatch);
    r.required(u"sessionID", m.sessionID);
    r.requiredDate(u"startedAt", m.startedAt);
    r.requiredDate(u"updatedAt", m.updatedAt);
    r.requiredList(u"segments", m.segments, &Store::SegmentRecord::fromJson);
    r.required(u"terminal", m.terminal);
    r.optionalDate(u"endedAt", m.endedAt);
    r.optional(u"durationSeconds", m.durationSeconds);
    // A missing count reads as 0. One of the wrong type is still an error.
    r.integerOr(u"rawCharacterCount", m.rawCharacterCount, 0);
    r.integerOr(u"structuredCharacterCount", m.structuredCharacterCount, 0);
    r.optional(u"structureModeID", m.structureModeID);
    r.optional(u"structureStatus", m.structureStatus);
    r.optional(u"displayTitle", m.displayTitle);
    r.optionalEnum(u"displayTitleSource", m.displayTitleSource,
        [](const QString& raw) { return longSessionDisplayTitleSourceFromString(raw); });
    r.optional(u"previewText", m.previewText);
    r.optional(u"transcriptionStatus", m.transcriptionStatus);
    r.optional(u"sourceDurationSeconds", m.sourceDurationSeconds);
    r.optionalDate(u"rawEditedAt", m.rawEditedAt);
    // Insights may be absent, but if they are present and their decoder reports a failure, the
    // whole manifest fails with it.
    r.optionalObject(u"insights", m.insights, [](const JsonReader& insights) {
        return LongSessionInsightState::fromJson(insights, InsightDateStrategy::iso8601);
    });
    r.optional(u"structureSourceStale", m.structureSourceStale);
    r.optional(u"insightsSourceStale", m.insightsSourceStale);
    r.optional(u"activeAnalysisRunID", m.activeAnalysisRunID);
    r.optional(u"pendingAnalysisRunID", m.pendingAnalysisRunID);
    r.optional(u"recognitionGlossaryTerms", m.recognitionGlossaryTerms);
    r.optional(u"recognitionGlossaryDigest", m.recognitionGlossaryDigest);
    r.optional(u"transcriptRevisionPolicyID", m.transcriptRevisionPolicyID);
    r.optionalList(u"recognitionCorrectionRules", m.recognitionCorrectionRules, decodeRule);
    // A frozen correction that no longer decodes is dropped, not fatal: the
    // session then revises without it.
    const QJsonValue frozen = reader.object().value(QStringLiteral("frozenContextualCorrection"));
    // Read past `r`, straight from the JSON object, so nothing found here can set the error that
    // result() checks. A missing key and a null both mean there is no frozen correction.
    if (!frozen.isNull() && !frozen.isUndefined())
        m.frozenContextualCorrection = ContextualCorrectionSession::fromJson(frozen);
    return r.result(std::move(m));
}

// Text that is not valid JSON and JSON that is not a valid manifest both come back as a
// JsonReadError, so callers handle them alike.
JsonReadResult<Store::Manifest> Store::Manifest::decode(const QByteArray& data)
{
    const JsonReadResult<JsonReader> reader = JsonReader::parse(data);
    if (!reader)
        return std::unexpected(reader.error());
    return fromJson(*reader);
}

// ---- Continuation journal ----

Result<QByteArray> Store::ContinuationJournal::encode() const
{
    ObjectWriter w(11);
    w.putUuid(QStringLiteral("id"), id);
    w.putDate(QStringLiteral("startedAt"), startedAt);
    // The whole manifest is nested in the journal. An invalid date in it stops the journal from
    // being written, with "baselineManifest." in front of the path.
    w.putEncoded(QStringLiteral("baselineManifest"), encodeManifest(baselineManifest));
    w.put(QStringLiteral("baselineRaw"), baselineRaw);
    w.put(QStringLiteral("nextSegmentIndex"), nextSegmentIndex);
    w.putOptional(QStringLiteral("expectedInstalledRaw"), expectedInstalledRaw);
    w.putDate(QStringLiteral("captureEndedAt"), captureEndedAt);
    w.put(QStringLiteral("batchDurationSeconds"), batchDurationSeconds);
    // Left out entirely when there is no pending manifest; decode() then leaves the optional
    // empty.
    if (pendingManifest) {
        w.putEncoded(QStringLiteral("pendingManifest"), encodeManifest(*pendingManifest));
    }
    w.putOptional(QStringLiteral("pendingRaw"), pendingRaw);
    w.put(QStringLiteral("closing"), closing);
    return writeCompact(w.finish());
}

// A journal is read whole or not at all. A pending manifest that is present but does not decode
// fails the journal, even if the baseline is sound.
JsonReadResult<Store::ContinuationJournal> Store::ContinuationJournal::decode(const QByteArray& data)
{
    const JsonReadResult<JsonReader> parsed = JsonReader::parse(data);
    if (!parsed)
        return std::unexpected(parsed.error());
    Store::ContinuationJournal j;
    // `parsed` is a named local because `r` refers to the reader inside it until the last line.
    ObjectReader r(*parsed);
    r.required(u"id", j.id);
    r.requiredDate(u"startedAt", j.startedAt);
    r.requiredObject(u"baselineManifest", j.baselineManifest, &Store::Manifest::fromJson);
    r.required(u"baselineRaw", j.baselineRaw);
    r.required(u"nextSegmentIndex", j.nextSegmentIndex);
    r.optional(u"expectedInstalledRaw", j.expectedInstalledRaw);
    r.requiredDate(u"captureEndedAt", j.captureEndedAt);
    r.required(u"batchDurationSeconds", j.batchDurationSeconds);
    r.optionalObject(u"pendingManifest", j.pendingManifest, &Store::Manifest::fromJson);
    r.optional(u"pendingRaw", j.pendingRaw);
    r.required(u"closing", j.closing);
    return r.result(std::move(j));
}

// ---- Errors ----

QString errorDomain(LongSessionTranscriptStore::ContinuationError)
{
    return QStringLiteral("Velmora.LongSessionTranscriptStore.ContinuationError");
}

int errorCode(LongSessionTranscriptStore::ContinuationError error)
{
    // The code is the enumerator's own value, so inserting or reordering enumerators changes the
    // codes reported for the others.
    return int(error);
}

QString errorMessage(LongSessionTranscriptStore::ContinuationError error, AppLanguage language)
{
    using E = LongSessionTranscriptStore::ContinuationError;
    // With no default label, a compiler that checks enum switches can point out an enumerator
    // without a message. A value outside the enum falls through to the text below, the one used
    // for sourceChanged.
    switch (error) {
    case E::emptyOriginal:
        return LongSessionL10n::continuationEmptyOriginal(language);
    case E::alreadyActive:
        return LongSessionL10n::continuationAlreadyActive(language);
    case E::sourceChanged:
        return LongSessionL10n::continuationSourceChanged(language);
    case E::invalidSegment:
        return LongSessionL10n::continuationInvalidSegment(language);
    }
    return LongSessionL10n::continuationSourceChanged(language);
}

QString errorDomain(const LongSessionManifestEncodingError&)
{
    return QStringLiteral("Velmora.LongSessionTranscriptStore.EncodingError");
}

int errorCode(const LongSessionManifestEncodingError&)
{
    // There is a single kind of encoding error, so the code does not vary. What differs from case
    // to case is the path held in the error.
    return 1;
}

QString errorMessage(const LongSessionManifestEncodingError&, AppLanguage language)
{
    // The path is not part of this text. Code that wants to log which member failed has to take it
    // from the error itself.
    return LongSessionL10n::sessionRecordDateInvalid(language);
}

} // namespace velmora
