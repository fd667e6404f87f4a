/*
 * Keeps one JSON note on disk for each server process started, so that servers left running can be
 * found and killed later. noteStarted writes the process's identity, noteEnded deletes the note,
 * and endLeftovers goes through all notes, signals the processes that still match and clears the
 * notes away. The folder is the only record; nothing is remembered in memory.
 */
#include "VelmoraTrovik/engines/whisper/WhisperServerRecords.h"

#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/process/ProcessIdentity.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

namespace velmora {

namespace {

// notePath and the name filter in endLeftovers both use it and must agree, or notes would be
// written but never found.
const QString kNameSuffix = QStringLiteral(".json");

// The keys and value types must match what decode expects, since it rejects a note that differs.
QByteArray encode(const ProcessIdentity& identity)
{
    QJsonObject object;
    object.insert(QStringLiteral("pid"), double(identity.pid));
    // As text: a tick count need not fit a JSON number exactly.
    object.insert(QStringLiteral("startTicks"), QString::number(identity.startTicks));
    object.insert(QStringLiteral("executable"), identity.executable);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ProcessIdentity> decode(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue pid = object.value(QStringLiteral("pid"));
    bool ticksRead = false;
    // A missing or non-text value turns into an empty string, which fails to parse and leaves
    // ticksRead false.
    const quint64 ticks = object.value(QStringLiteral("startTicks")).toString().toULongLong(&ticksRead);
    const QString executable = object.value(QStringLiteral("executable")).toString();
    // One bad field voids the whole note. A pid below 1 names no single process to kill.
    if (!pid.isDouble() || pid.toDouble() < 1 || !ticksRead || executable.isEmpty())
        return std::nullopt;
    return ProcessIdentity { qint64(pid.toDouble()), ticks, executable };
}

} // namespace

WhisperServerRecords::WhisperServerRecords(QString folder, GateFileManager& files, QString procRoot)
    : m_folder(std::move(folder)), m_files(files), m_procRoot(std::move(procRoot))
{
}

QString WhisperServerRecords::notePath(qint64 pid) const
{
    // One file per pid, so a new server with a reused pid replaces the old note.
    return QDir(m_folder).filePath(kNamePrefix + QString::number(pid) + kNameSuffix);
}

bool WhisperServerRecords::noteStarted(qint64 pid) const
{
    // Finds nothing if the process is already gone; that returns false without a log line, unlike
    // a failed write.
    const std::optional<ProcessIdentity> identity = ProcessIdentity::of(pid, m_procRoot);
    if (!identity)
        return false;
    if (auto written = AtomicFile::replace(notePath(pid), encode(*identity)); !written) {
        TROVLOG_ERROR(Trovlog::session, "WhisperServerRecords: could not note server pid=%ld", pid);
        return false;
    }
    return true;
}

void WhisperServerRecords::noteEnded(qint64 pid) const
{
    remove(notePath(pid));
}

QList<qint64> WhisperServerRecords::endLeftovers() const
{
    QList<qint64> signalled;
    // A folder that doesn't exist gives an empty list.
    const QStringList names = QDir(m_folder).entryList(
        { kNamePrefix + QLatin1Char('*') + kNameSuffix }, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString path = QDir(m_folder).filePath(name);
        const auto bytes = m_files.contents(path);
        const std::optional<ProcessIdentity> noted = bytes ? decode(*bytes) : std::nullopt;
        // Checked against /proc right before the signal: only the very process noted is ended.
        if (noted && ProcessIdentity::of(noted->pid, m_procRoot) == noted) {
            // Tries the whole process group first, to reach the server's children too; if there is
            // no group with that number, the process alone is signalled.
            if (::kill(-pid_t(noted->pid), SIGKILL) == 0 || ::kill(pid_t(noted->pid), SIGKILL) == 0) {
                signalled.append(noted->pid);
                TROVLOG_INFO(Trovlog::session, "WhisperServerRecords: ended a server left running pid=%ld",
                    noted->pid);
            }
        }
        // Done whether or not a signal was sent, so unreadable and outdated notes go as well.
        remove(path);
    }
    return signalled;
}

void WhisperServerRecords::remove(const QString& path) const
{
    // Lets noteEnded be called for a pid that has no note. A removal that fails is not reported,
    // and endLeftovers meets that note again.
    if (!QFileInfo::exists(path))
        return;
    (void)ExecuteSafetyGate::removePermanently(path, m_files, m_folder);
}

} // namespace velmora
