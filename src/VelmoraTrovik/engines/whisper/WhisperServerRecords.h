#pragma once

#include <QList>
#include <QString>

#include <memory>

namespace velmora {

class GateFileManager;

// Notes of the whisper-servers this application started, one small file
// each in the private runtime folder ("velmora-whisper-server-<pid>.json":
// the pid, its start time and its program as /proc showed them right after
// the start). A start after a crash ends what the crashed run left behind,
// and only that: a note whose pid now names another process (another start
// time or program) is dropped without a signal.
//
// The application makes one at start-up, ends what an earlier run left
// behind, and hands it to every server session it builds. Safe from any
// thread.
class WhisperServerRecords {
public:
    static inline const QString kNamePrefix = QStringLiteral("velmora-whisper-server-");

    WhisperServerRecords(QString folder, GateFileManager& files, QString procRoot = QStringLiteral("/proc"));

    const QString& folder() const { return m_folder; }
    QString notePath(qint64 pid) const;

    // Notes a server just started; false when its identity cannot be read or
    // the note cannot be written.
    bool noteStarted(qint64 pid) const;
    // Drops the note of a server that ended.
    void noteEnded(qint64 pid) const;

    // Ends every noted server that still runs as the very process noted
    // (SIGKILL to its process group) and drops every note. Returns the pids
    // signalled.
    QList<qint64> endLeftovers() const;

private:
    void remove(const QString& path) const;

    QString m_folder;
    GateFileManager& m_files;
    QString m_procRoot;
};

} // namespace velmora
