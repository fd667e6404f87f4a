#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace velmora {

// The progress of one folder insight batch: the records it works through,
// one entry each, the counts of what happened to them and the notes the
// user reads. A plain value; the batch writes it, the screen reads it.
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

    QUuid batchID;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;
    std::optional<QString> buildIdentity;
    // "running", then "completed", "cancelled" or "interrupted".
    QString outcome = QStringLiteral("running");
    QList<Entry> entries;
    QString folder;
    bool running = true;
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

    // A new batch of `folder` started at `now`; a blank name is the default
    // record folder's in `lang`.
    static LongSessionFolderInsightBatchProgress started(const QString& folder, const QDateTime& now, AppLanguage lang);
    // One pending entry per session directory, in order; `total` is their
    // number.
    void freezeEntries(const QStringList& sessionDirectories, const QString& buildIdentity);
    // Ends the batch at `now`: a running outcome becomes "cancelled" or
    // "completed"; unless it is then "completed", entries still running take
    // the outcome as their status.
    void finish(bool cancelled, const QDateTime& now);
};

} // namespace velmora
