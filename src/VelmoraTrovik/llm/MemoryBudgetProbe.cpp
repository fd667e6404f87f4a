/*
 * Turns text from the proc file system into two figures: the machine's total and used memory, and
 * the summed resident memory of the direct children of Ollama processes. The field helpers pick
 * values out of text already read, so parseMeminfo works without any file. The runner figure takes
 * two passes over the processes, because a child can come before its parent in the listing. The
 * object keeps only its root folder, so each call reads afresh.
 */
#include "VelmoraTrovik/llm/MemoryBudgetProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <set>

namespace velmora {

namespace {

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The read is bounded by a cap of 1 MiB, not by the file size, which proc files commonly
    // report as zero. Callers see a failed open and an empty file alike.
    return file.read(1 << 20);
}

// "Key:   1234 kB" → bytes; the value of a line without a unit is taken as is.
std::optional<quint64> fieldBytes(const QByteArray& text, QByteArrayView key)
{
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // The key must equal everything before the colon, so "Zswap" does not pick up a "Zswapped"
        // line.
        if (colon <= 0 || QByteArrayView(line).first(colon) != key)
            continue;
        // Collapsing the padding makes the number and the unit parts 0 and 1: "   16384 kB" gives
        // 16384 * 1024 = 16777216.
        const QList<QByteArray> parts = line.mid(colon + 1).simplified().split(' ');
        bool ok = false;
        const quint64 value = parts.value(0).toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        const QByteArray unit = parts.value(1).toLower();
        return unit == "kb" ? value * 1024 : value;
    }
    return std::nullopt;
}

QByteArray fieldText(const QByteArray& text, QByteArrayView key)
{
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && QByteArrayView(line).first(colon) == key)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

struct ProcessEntry {
    qint64 parent = 0;
    bool isOllama = false;
    QByteArray status;
};

} // namespace

MemoryBudgetProbe::MemoryBudgetProbe(QString procRoot) : m_procRoot(std::move(procRoot)) { }

std::optional<SystemMemoryFigures> MemoryBudgetProbe::parseMeminfo(const QByteArray& text)
{
    const std::optional<quint64> total = fieldBytes(text, "MemTotal");
    const std::optional<quint64> available = fieldBytes(text, "MemAvailable");
    if (!total || !available || *total == 0)
        return std::nullopt;
    // The cap keeps the unsigned subtraction from wrapping: with a total of 100 and 120 available,
    // the use is 0 and not a huge number.
    return SystemMemoryFigures { *total, *total - std::min(*total, *available),
        fieldBytes(text, "Zswap").value_or(0) };
}

std::optional<SystemMemoryFigures> MemoryBudgetProbe::systemMemory() const
{
    return parseMeminfo(readSmallFile(m_procRoot + QStringLiteral("/meminfo")));
}

std::optional<RunnerFootprint> MemoryBudgetProbe::localOllamaRunnerFootprint() const
{
    std::map<qint64, ProcessEntry> processes;
    const QStringList names = QDir(m_procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        const QString base = m_procRoot + QLatin1Char('/') + name;
        QByteArray status = readSmallFile(base + QStringLiteral("/status"));
        if (status.isEmpty())
            continue; // gone since the listing
        ProcessEntry entry;
        entry.parent = fieldText(status, "PPid").toLongLong();
        const QByteArray comm = fieldText(status, "Name");
        const QByteArray cmdline = readSmallFile(base + QStringLiteral("/cmdline"));
        // The arguments in "cmdline" are separated by zero bytes; without one, the whole text is
        // the first word.
        const QByteArray argv0
            = cmdline.left(cmdline.indexOf('\0') < 0 ? cmdline.size() : cmdline.indexOf('\0'));
        entry.isOllama = comm == "ollama" || QFileInfo(QString::fromLocal8Bit(argv0)).fileName() == "ollama";
        // Moved only after the parent and name were taken from it. The second pass reads the
        // memory fields from this same snapshot.
        entry.status = std::move(status);
        processes.emplace(pid, std::move(entry));
    }
    std::set<qint64> ollama;
    for (const auto& [pid, entry] : processes) {
        if (entry.isOllama)
            ollama.insert(pid);
    }
    if (ollama.empty())
        return std::nullopt;
    RunnerFootprint footprint;
    for (const auto& [pid, entry] : processes) {
        // Only the direct parent counts. An Ollama process started by another Ollama process is
        // therefore summed as well.
        if (!ollama.contains(entry.parent))
            continue;
        const std::optional<quint64> now = fieldBytes(entry.status, "VmRSS");
        if (!now)
            continue; // a kernel thread or a zombie has no memory figures
        footprint.nowBytes += *now;
        footprint.lifetimeMaxBytes += std::max(*now, fieldBytes(entry.status, "VmHWM").value_or(0));
    }
    return footprint;
}

} // namespace velmora
