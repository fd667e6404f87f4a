#pragma once

#include "VelmoraBase/concurrency/Debouncer.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/FileStamp.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

// Tells when the record file on screen was written by anyone: in place, or
// by another file renamed over it. It watches the file and the folder that
// holds it (a rename over the file ends the file's own watch), gathers a
// burst of writes for `debounce`, and calls `changed` only when the file's
// stamp (identity, size, times) differs from the one it last saw, so that a
// neighbour's change in the same folder says nothing. When the file's path
// stops holding a file (removed, or moved away) it calls `gone` instead;
// a file there again is a change. Main thread only; the callbacks run from
// the event loop, never inside watch().
class LongSessionRecordFileWatch final : public QObject {
    Q_OBJECT

public:
    static constexpr Clock::Duration kDebounce = std::chrono::milliseconds(400);

    LongSessionRecordFileWatch(Clock& clock, Clock::Duration debounce, std::function<void()> changed,
        std::function<void()> gone = {}, QObject* parent = nullptr);
    ~LongSessionRecordFileWatch() override;

    // Watches `file` from now on (its present state is the one seen); none:
    // nothing is watched. The same file again changes nothing.
    void watch(const std::optional<QString>& file);
    const std::optional<QString>& file() const { return m_file; }

private:
    void noticed();
    void settle();
    void rearm();

    QFileSystemWatcher m_watcher;
    Debouncer m_debouncer;
    std::function<void()> m_changed;
    std::function<void()> m_gone;
    std::optional<QString> m_file;
    std::optional<FileStamp> m_seen;
};

} // namespace velmora
