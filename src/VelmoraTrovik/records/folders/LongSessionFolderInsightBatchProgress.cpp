/*
 * Holds the state of one folder batch as a plain value and turns it into a fraction, a line of
 * text and JSON. A batch begins in started, gets its list of entries from freezeEntries and is
 * closed by finish; between these calls the caller moves the counters, entry states and segment
 * numbers on by writing the public fields. fraction and summary read those fields at the moment of
 * the call and cache nothing. toJson and fromJson mirror each other key by key, so a new field has
 * to be added to both. Reading is all or nothing: one bad entry gives no batch.
 */
#include "VelmoraTrovik/records/folders/LongSessionFolderInsightBatchProgress.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/dates/Iso8601.h"
#include "VelmoraBase/json/JsonReader.h"

#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>

namespace velmora {

LongSessionFolderInsightBatchProgress LongSessionFolderInsightBatchProgress::started(
    const QString& folder, const QDateTime& now, AppLanguage lang)
{
    LongSessionFolderInsightBatchProgress progress;
    progress.batchID = QUuid::createUuid();
    progress.startedAt = now;
    progress.running = true;
    progress.outcome = QStringLiteral("running");
    // The default title is stored as plain text in the language of the start, so a summary asked
    // for later in another language still shows this one.
    progress.folder = folder.isEmpty()
        ? localizedLiteral(lang, "默认记录夹", "預設記錄夾", "Default record folder")
        : folder;
    return progress;
}

void LongSessionFolderInsightBatchProgress::freezeEntries(
    const QStringList& sessionDirectories, const QString& identity)
{
    // A second call replaces the list instead of adding to it. The counters other than total are
    // left as they are.
    entries.clear();
    for (const QString& directory : sessionDirectories) {
        Entry entry;
        // "/data/s1" gives "s1", but "/data/s1/" would give an empty name, so the paths must come
        // without a trailing slash.
        entry.sessionDirectoryName = QFileInfo(directory).fileName();
        entries.push_back(std::move(entry));
    }
    total = entries.size();
    buildIdentity = identity;
}

void LongSessionFolderInsightBatchProgress::finish(bool cancelled, const QDateTime& now)
{
    running = false;
    endedAt = now;
    // An outcome that was set before the call, such as "interrupted", is kept, and `cancelled`
    // then has no effect.
    if (outcome == QLatin1String("running"))
        outcome = cancelled ? QStringLiteral("cancelled") : QStringLiteral("completed");
    if (outcome == QLatin1String("completed"))
        return;
    // Pending entries stay pending, which shows what was not reached: after a cancel, completed,
    // running, pending becomes completed, cancelled, pending.
    for (Entry& entry : entries) {
        if (entry.status == QLatin1String("running"))
            entry.status = outcome;
    }
}

double LongSessionFolderInsightBatchProgress::fraction() const
{
    // Prevents a division by zero; a batch without sessions therefore stays at 0 even after it has
    // finished.
    if (total <= 0)
        return 0;
    double share = 0;
    // The cap keeps the last 5 % of the slot for the moment the session is counted, even if
    // segmentDone exceeds segmentTotal. With total 4, one session counted and 5 of 10 segments
    // done, share is 0.475 and the result 0.25 + 0.11875 = 0.36875.
    if (running && segmentTotal > 0)
        share = std::min(0.95, 0.95 * double(segmentDone) / double(segmentTotal));
    const double counted = double(succeeded + failed + skipped);
    // The outer limit matters when all sessions are counted while segment counters are still set:
    // 4 of 4 plus a share would pass 1.
    return std::min(1.0, counted / double(total) + share / double(total));
}

QString LongSessionFolderInsightBatchProgress::summary(AppLanguage lang) const
{
    const QString done = QString::number(succeeded + failed + skipped);
    const QString all = QString::number(total);
    const QString ok = QString::number(succeeded);
    const QString bad = QString::number(failed);
    const QString skip = QString::number(skipped);
    // One pass of arg(), so a folder name holding "%1" stays as it is.
    return localizedLiteral(lang, "%1 · 已处理 %2/%3 · 成功 %4 · 失败 %5 · 跳过 %6",
        "%1 · 已處理 %2/%3 · 成功 %4 · 失敗 %5 · 略過 %6",
        "%1 · %2/%3 processed · %4 succeeded · %5 failed · %6 skipped")
        .arg(folder, done, all, ok, bad, skip);
}

namespace {

// An optional that holds an empty string is still written, so "no value" and "empty text" stay
// distinct after a round trip.
void putOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

void putOptional(QJsonObject& object, const QString& key, const std::optional<QDateTime>& value)
{
    if (value)
        object.insert(key, Iso8601::format(*value));
}

// An optional date: absent or null reads as none, a text that is no date fails.
bool readOptionalDate(const JsonReader& reader, QStringView key, std::optional<QDateTime>& out)
{
    const auto text = reader.optional<QString>(key);
    // Two levels of optional: the outer one is empty when the value has the wrong type, the inner
    // one when there is no text. Hence the two checks, and the double dereference below.
    if (!text)
        return false;
    if (!*text)
        return true;
    out = Iso8601::parse(**text, Iso8601::Fraction::allowed);
    return out.has_value();
}

QJsonObject entryToJson(const LongSessionFolderInsightBatchProgress::Entry& entry)
{
    QJsonObject object {
        { QStringLiteral("sessionDirectoryName"), entry.sessionDirectoryName },
        { QStringLiteral("status"), entry.status },
    };
    putOptional(object, QStringLiteral("title"), entry.title);
    putOptional(object, QStringLiteral("purpose"), entry.purpose);
    if (entry.runID)
        object.insert(QStringLiteral("runID"), entry.runID->toString(QUuid::WithoutBraces));
    putOptional(object, QStringLiteral("reason"), entry.reason);
    putOptional(object, QStringLiteral("overviewStatus"), entry.overviewStatus);
    return object;
}

std::optional<LongSessionFolderInsightBatchProgress::Entry> entryFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const JsonReader reader(value.toObject());
    const auto directory = reader.required<QString>(u"sessionDirectoryName");
    const auto status = reader.required<QString>(u"status");
    const auto title = reader.optional<QString>(u"title");
    const auto purpose = reader.optional<QString>(u"purpose");
    const auto runID = reader.optional<QUuid>(u"runID");
    const auto reason = reader.optional<QString>(u"reason");
    const auto overview = reader.optional<QString>(u"overviewStatus");
    // Only presence and type are tested. The status is not compared with the known words, so an
    // unknown one passes through unchanged.
    if (!directory || !status || !title || !purpose || !runID || !reason || !overview)
        return std::nullopt;
    // The values are matched to members by position, so this list must follow the declaration
    // order of Entry. Swapping title and purpose, for example, would still compile.
    return LongSessionFolderInsightBatchProgress::Entry { *directory, *title, *purpose, *runID, *status, *reason,
        *overview };
}

} // namespace

QJsonObject LongSessionFolderInsightBatchProgress::toJson() const
{
    QJsonArray entryArray;
    for (const Entry& entry : entries)
        entryArray.append(entryToJson(entry));
    QJsonObject object {
        { QStringLiteral("batchID"), batchID.toString(QUuid::WithoutBraces) },
        { QStringLiteral("outcome"), outcome },
        { QStringLiteral("entries"), entryArray },
        { QStringLiteral("folder"), folder },
        { QStringLiteral("running"), running },
        { QStringLiteral("total"), total },
        { QStringLiteral("succeeded"), succeeded },
        { QStringLiteral("failed"), failed },
        { QStringLiteral("skipped"), skipped },
        { QStringLiteral("current"), current },
        { QStringLiteral("segmentDone"), segmentDone },
        { QStringLiteral("segmentTotal"), segmentTotal },
        { QStringLiteral("notes"), QJsonArray::fromStringList(notes) },
    };
    putOptional(object, QStringLiteral("startedAt"), startedAt);
    putOptional(object, QStringLiteral("endedAt"), endedAt);
    putOptional(object, QStringLiteral("buildIdentity"), buildIdentity);
    return object;
}

std::optional<LongSessionFolderInsightBatchProgress> LongSessionFolderInsightBatchProgress::fromJson(
    const QJsonObject& object)
{
    const JsonReader reader(object);
    LongSessionFolderInsightBatchProgress progress;
    const auto batchID = reader.required<QUuid>(u"batchID");
    const auto buildIdentity = reader.optional<QString>(u"buildIdentity");
    const auto outcome = reader.required<QString>(u"outcome");
    const auto entries = reader.required<QJsonArray>(u"entries");
    const auto folder = reader.required<QString>(u"folder");
    const auto running = reader.required<bool>(u"running");
    const auto total = reader.required<qint64>(u"total");
    const auto succeeded = reader.required<qint64>(u"succeeded");
    const auto failed = reader.required<qint64>(u"failed");
    const auto skipped = reader.required<qint64>(u"skipped");
    const auto current = reader.required<QString>(u"current");
    const auto segmentDone = reader.required<qint64>(u"segmentDone");
    const auto segmentTotal = reader.required<qint64>(u"segmentTotal");
    const auto notes = reader.required<QList<QString>>(u"notes");
    // These tests ask whether a value was read, not what it is: a stored false for `running` or a
    // 0 for a counter passes.
    if (!batchID || !buildIdentity || !outcome || !entries || !folder || !running || !total || !succeeded
        || !failed || !skipped || !current || !segmentDone || !segmentTotal || !notes)
        return std::nullopt;
    // The dates go straight into `progress`; on failure the half-filled value is simply discarded.
    if (!readOptionalDate(reader, u"startedAt", progress.startedAt)
        || !readOptionalDate(reader, u"endedAt", progress.endedAt))
        return std::nullopt;
    for (const QJsonValue& value : *entries) {
        auto entry = entryFromJson(value);
        if (!entry)
            return std::nullopt;
        progress.entries.append(std::move(*entry));
    }
    progress.batchID = *batchID;
    progress.buildIdentity = *buildIdentity;
    progress.outcome = *outcome;
    progress.folder = *folder;
    progress.running = *running;
    // Taken as stored and not compared with the number of entries; a zero or negative total is
    // caught in fraction.
    progress.total = *total;
    progress.succeeded = *succeeded;
    progress.failed = *failed;
    progress.skipped = *skipped;
    progress.current = *current;
    progress.segmentDone = *segmentDone;
    progress.segmentTotal = *segmentTotal;
    progress.notes = *notes;
    return progress;
}

} // namespace velmora
