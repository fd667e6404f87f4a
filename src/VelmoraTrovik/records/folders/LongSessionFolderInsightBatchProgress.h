#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace velmora {

// The progress of one folder insight batch: the records it works through,
// one entry each, the counts of what happened to them and the notes the
// user reads. A plain value; the batch writes it, the screen reads it. A
// default-constructed value is the empty record: "notStarted", not running,
// with a fresh batch id.
struct LongSessionFolderInsightBatchProgress {
    struct Entry {
        // Last path component of the session directory.
        QString sessionDirectoryName;
        std::optional<QString> title;
        // "meeting" or "personal" once known.
        std::optional<QString> purpose;
        std::optional<QUuid> runID;
        // "pending", "running", "skipped", "partial", "completed", "failed",
        // and after the finish also "cancelled" or "interrupted".
        QString status = QStringLiteral("pending");
        std::optional<QString> reason;
        // The overview of a completed analysis: "notGenerated",
        // "generating", "completed" or "failed".
        std::optional<QString> overviewStatus;

        bool operator==(const Entry&) const = default;
    };

    QUuid batchID = QUuid::createUuid();
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> endedAt;
    std::optional<QString> buildIdentity;
    // "notStarted"; "running", then "completed", "cancelled" or "interrupted".
    QString outcome = QStringLiteral("notStarted");
    QList<Entry> entries;
    QString folder;
    bool running = false;
    qint64 total = 0;
    qint64 succeeded = 0;
    qint64 failed = 0;
    qint64 skipped = 0;
    // The record being worked on.
    QString current;
    qint64 segmentDone = 0;
    qint64 segmentTotal = 0;
    QStringList notes;

    bool operator==(const LongSessionFolderInsightBatchProgress&) const = default;

    // A new batch of `folder` started at `now`; the empty name (not trimmed)
    // is shown as the default record folder's title in `lang`.
    static LongSessionFolderInsightBatchProgress started(const QString& folder, const QDateTime& now, AppLanguage lang);
    // One pending entry per session directory, in order; `total` is their
    // number.
    void freezeEntries(const QStringList& sessionDirectories, const QString& buildIdentity);
    // Ends the batch at `now`: a running outcome becomes "cancelled" or
    // "completed"; unless it is then "completed", entries still running take
    // the outcome as their status.
    void finish(bool cancelled, const QDateTime& now);

    // From 0 to 1: the counted sessions, plus at most 95 % of the running
    // session's slot from its segment counters.
    double fraction() const;
    // "Work · 4/5 processed · 2 succeeded · 1 failed · 1 skipped" and its
    // Chinese forms.
    QString summary(AppLanguage lang) const;

    // Keys are the field names; absent optionals are left out and read back
    // absent (null too); dates are ISO-8601 texts; unknown keys are ignored.
    QJsonObject toJson() const;
    // Any other key missing or mistyped fails the whole decode.
    static std::optional<LongSessionFolderInsightBatchProgress> fromJson(const QJsonObject& object);
};

} // namespace velmora
