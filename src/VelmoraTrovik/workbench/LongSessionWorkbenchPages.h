#pragma once

#include "VelmoraTrovik/workbench/LongSessionWorkbenchTurn.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QObject>
#include <QString>

#include <functional>

namespace velmora {

class LongSessionCommands;
class LongSessionWorkbenchState;

// What the window does when its page changes: the short-dictation card
// closes, the home's welcome goes on any other page, and going home or
// showing the history list reads the records back (another program may
// have changed them). It follows the navigation. Acts only between start()
// and stop(), never for the values it started with. Main thread only; what
// it is given outlives it.
class LongSessionWorkbenchPages final : public QObject {
    Q_OBJECT

public:
    struct Environment {
        LongSessionWorkbenchState& state;
        const WorkbenchNavigation& navigation;
        LongSessionCommands& commands;
        // The long-session folder, whose records are read back.
        QString sessionsBaseDirectory;
        // Closes the short-dictation onboarding card; none: nothing to close.
        std::function<void()> dismissOnboarding {};
    };

    explicit LongSessionWorkbenchPages(Environment environment, QObject* parent = nullptr);

    void start();
    void stop();

private:
    struct Snapshot {
        WorkbenchPage page = WorkbenchPage::home;
        bool showingHistory = false;
    };

    Snapshot read() const;
    void evaluate();
    void reconcileRecordMappings();

    Environment m_env;
    LongSessionWorkbenchTurn m_turn;
    bool m_started = false;
    Snapshot m_last;
};

} // namespace velmora
