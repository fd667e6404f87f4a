#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchTurn.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace velmora {

class LongSessionCommands;
class LongSessionRecordFileWatch;
class LongSessionViewModel;
class LongSessionWorkbenchDrafts;
class LongSessionWorkbenchState;
class WorkbenchNavigation;

// The record on screen (a finished session on the workspace page, not the
// history list) has its Markdown file watched. A change of the file made
// outside is read back into the window, or, while the person holds typed
// text, handed to the archive with the baselines the typing started from (a
// title being typed is left to finish first). A file whose path no longer
// holds it (removed, or moved away) is said on the record, where its archive
// errors are, until the file is there again; it is never made again. It
// follows the screen's status and history groups and the page. Watches only between start() and
// stop(). Where the record's file is is read off the main thread. Main
// thread only; what it is given outlives it.
class LongSessionWorkbenchRecordWatch final : public QObject {
    Q_OBJECT

public:
    struct Environment {
        const LongSessionViewModel& screen;
        const LongSessionWorkbenchState& state;
        const WorkbenchNavigation& navigation;
        LongSessionCommands& commands;
        LongSessionWorkbenchDrafts& drafts;
        // Runs the debounce of the file's changes.
        Clock& clock;
        // The long-session folder, whose records are read back.
        QString sessionsBaseDirectory;
    };

    explicit LongSessionWorkbenchRecordWatch(Environment environment, QObject* parent = nullptr);
    ~LongSessionWorkbenchRecordWatch() override;

    void start();
    // Lets go of the file watched.
    void stop();
    // The person holds typed text or a title not yet handed over.
    bool holdsUnsavedEdit() const;
    // The last look-up of where the record's file is (read off the main
    // thread); none before the first.
    const std::optional<TaskHandle>& lookUpTask() const { return m_lookUpTask; }

private:
    void evaluate();
    // `resolveAgain` looks up where the record's file is now.
    void watchShownRecord(bool resolveAgain);
    // The session whose record is on screen now, if any.
    std::optional<QString> shownSession() const;
    void shownRecordFileChanged();
    // The watched file's path holds nothing now: checked again off the main
    // thread against the record's state, then said.
    void shownRecordFileGone();
    // What the record says while its file is gone, and that it is over.
    void sayGone();
    void sayBack();

    Environment m_env;
    LongSessionWorkbenchTurn m_turn;
    bool m_started = false;
    LongSessionPhase m_lastPhase = LongSessionPhase::idle;
    std::unique_ptr<LongSessionRecordFileWatch> m_recordWatch;
    // The session whose record file is watched.
    std::optional<QString> m_watchedSession;
    // Counts the look-ups of the record's file; only the last one is taken.
    quint64 m_lookUps = 0;
    std::optional<TaskHandle> m_lookUpTask;
    // The watched record's file is gone, and the record says so.
    bool m_fileGone = false;
};

} // namespace velmora
