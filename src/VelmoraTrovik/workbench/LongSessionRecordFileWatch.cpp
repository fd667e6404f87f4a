/*
 * Turns raw file and folder notices into a single "changed" or "gone" call. Each notice restarts
 * nothing but the debouncer; settle() then renews the watches, compares the file's stamp with
 * m_seen and picks the callback.
 */
#include "VelmoraTrovik/workbench/LongSessionRecordFileWatch.h"

#include <QFileInfo>

namespace velmora {

namespace {

std::optional<FileStamp> stampOf(const QString& file)
{
    auto stamp = FileStamp::read(file);
    return stamp ? std::optional<FileStamp>(*stamp) : std::nullopt;
}

} // namespace

LongSessionRecordFileWatch::LongSessionRecordFileWatch(Clock& clock, Clock::Duration debounce,
    std::function<void()> changed, std::function<void()> gone, QObject* parent)
    : QObject(parent)
    , m_debouncer(clock, debounce, [this] { settle(); })
    , m_changed(std::move(changed))
    , m_gone(std::move(gone))
{
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &LongSessionRecordFileWatch::noticed);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &LongSessionRecordFileWatch::noticed);
}

LongSessionRecordFileWatch::~LongSessionRecordFileWatch() = default;

void LongSessionRecordFileWatch::watch(const std::optional<QString>& file)
{
    if (file == m_file)
        return;
    // A burst still pending for the former file must not settle against the new one.
    m_debouncer.cancel();
    if (const QStringList watched = m_watcher.files() + m_watcher.directories(); !watched.isEmpty())
        m_watcher.removePaths(watched);
    m_file = file;
    m_seen = file ? stampOf(*file) : std::nullopt;
    rearm();
}

void LongSessionRecordFileWatch::rearm()
{
    if (!m_file)
        return;
    const QString folder = QFileInfo(*m_file).absolutePath();
    if (!m_watcher.directories().contains(folder))
        m_watcher.addPath(folder);
    // A file replaced by a rename is a new file: its watch is asked for again.
    if (!m_watcher.files().contains(*m_file) && QFileInfo::exists(*m_file))
        m_watcher.addPath(*m_file);
}

void LongSessionRecordFileWatch::noticed()
{
    if (m_file)
        m_debouncer.trigger();
}

void LongSessionRecordFileWatch::settle()
{
    if (!m_file)
        return;
    // Before the stamp is read, so that a write that follows the reading is noticed by a live
    // watch.
    rearm();
    const std::optional<FileStamp> now = stampOf(*m_file);
    // Two empty stamps are equal as well: a file that was missing and still is reports nothing.
    if (now == m_seen)
        return;
    const bool wasThere = m_seen.has_value();
    // Stored before the callbacks run, so a callback that calls watch() does not have its new
    // state overwritten here.
    m_seen = now;
    if (now)
        m_changed();
    // Gone: nothing to read back.
    else if (wasThere && m_gone)
        m_gone();
}

} // namespace velmora
