#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionAnalysisRequestArchive.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisAttempt.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// Reads the archive of one analysis run where one is laid out: the folder
// "analysis/runs/<RUN ID>" of its session, holding "attempts.jsonl" (one
// attempt per line), the request files the attempts name and their answers.
// Nothing here writes that folder; a missing folder or file reads as an
// empty archive. Only files inside the run folder are read, each up to a size
// cap: a request is read only from its own attempt's "requests/<ID>.json".
// Stateless apart from the path; any thread.
class LongSessionAnalysisRunFolder {
public:
    // Larger files are treated as unreadable.
    static constexpr qint64 kAttemptsMaxBytes = 32 * 1024 * 1024;
    static constexpr qint64 kRequestMaxBytes = 8 * 1024 * 1024;

    // What a progress reader takes from an attempt line: three texts, each
    // absent when the line lacks it. Other keys are not looked at.
    struct AttemptProgress {
        std::optional<QString> stage;
        std::optional<QString> unitID;
        std::optional<QString> status;

        bool operator==(const AttemptProgress&) const = default;
    };

    LongSessionAnalysisRunFolder(const QString& sessionDirectory, const QUuid& runID);

    const QString& path() const { return m_path; }

    // The attempt lines that decode as attempts, in file order; lines that
    // do not decode are skipped.
    QList<LongSessionAnalysisAttempt> attempts() const;

    // The request `attempt` archived, when its `requestPath` is
    // "requests/<its own attempt ID>.json" and that file reads and decodes.
    // Any other path (absolute, with "..", another attempt's file) gives no
    // value without touching the file system.
    std::optional<LongSessionAnalysisRequestArchive> request(const LongSessionAnalysisAttempt& attempt) const;

    // The bytes of "artifacts/<name>" when `name` is one plain file name
    // (letters, digits, "-", "_" and ".", not starting with ".") and the
    // file reads within the request cap; otherwise none, without touching
    // the file system for a name of another form.
    std::optional<QByteArray> artifact(const QString& name) const;

    // The progress of the last attempt line, read from the end backwards:
    // lines trimmed of spaces and tabs, the first non-empty one that reads as
    // an object whose "stage", "unitID" and "status" are texts or absent.
    std::optional<AttemptProgress> lastAttemptProgress() const;

private:
    // The non-empty lines of "attempts.jsonl"; none when it cannot be read,
    // is over the cap or is not UTF-8.
    QStringList attemptLines() const;

    QString m_path;
};

} // namespace velmora
