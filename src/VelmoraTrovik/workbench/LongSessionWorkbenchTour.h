#pragma once

#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/settings/LongSessionDisplayMode.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchTurn.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace velmora {

class AppSettings;
class LongSessionViewModel;
class LongSessionWorkbenchState;

// What the window's first-use tour is told: a change of page, phase,
// embedded settings, display mode, history load or usage guide, and the
// presentations it asks for on the next event-loop turn, which look at the
// screen as it stands then. It follows the settings, the page, the screen's
// status and history and the window's state. Acts only between start() and
// stop(), never for the values it started with. Main thread only; what it
// is given outlives it.
class LongSessionWorkbenchTour final : public QObject {
    Q_OBJECT

public:
    struct Environment {
        const LongSessionViewModel& screen;
        const LongSessionWorkbenchState& state;
        const WorkbenchNavigation& navigation;
        const AppSettings& settings;
        // The tour and what the window shows of its concern; none: no tour.
        QPointer<LongSessionCoachmarks> coachmarks {};
        std::function<LongSessionCoachmarks::Screen()> coachmarkScreen {};
        // Whether embedded settings are requested now; none: never.
        std::function<bool()> settingsOverlayRequested {};
        // The application's executable, whose replacement restarts the
        // usage guide; none: the guide is never reset.
        QString executablePath {};
    };

    explicit LongSessionWorkbenchTour(Environment environment, QObject* parent = nullptr);

    // Takes the values as they stand and presents what the screen shows.
    void start();
    void stop();
    // The embedded-settings request came or went.
    void settingsOverlayChanged() { m_turn.schedule(); }
    // Restarts the usage guide when the application was replaced.
    void refreshUsageGuide();

private:
    struct Snapshot {
        LongSessionPhase phase = LongSessionPhase::idle;
        WorkbenchPage page = WorkbenchPage::home;
        LongSessionDisplayMode displayMode = LongSessionDisplayMode::minimal;
        bool settingsOverlayRequested = false;
        bool isLoadingHistory = false;
        bool usageGuidePresented = false;
    };

    Snapshot read() const;
    void evaluate();
    void presentCoachmarksLater(bool afterGuideFirst);
    void presentHomeCoachmarksAfterGuideLater();

    Environment m_env;
    LongSessionWorkbenchTurn m_turn;
    bool m_started = false;
    Snapshot m_last;
};

} // namespace velmora
