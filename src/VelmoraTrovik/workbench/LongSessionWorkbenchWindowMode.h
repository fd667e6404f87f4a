#pragma once

#include "VelmoraTrovik/settings/LongSessionDisplayMode.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchTurn.h"

#include <QObject>

#include <functional>

namespace velmora {

class AppSettings;
class LongSessionCommands;

// The workbench window's mode: the live-insights setting handed to the
// coordinator, the stored display mode applied to the window, and the
// embedded settings, which always show in the standard window (the simple
// one comes back only where the open record supports it). It follows the
// settings and the embedded-settings request. Acts only between start()
// and stop(), never for the values it started with. Main thread only; what
// it is given outlives it.
class LongSessionWorkbenchWindowMode final : public QObject {
    Q_OBJECT

public:
    struct Environment {
        AppSettings& settings;
        LongSessionCommands& commands;
        // Sets the display mode of the window; none: nothing is applied.
        std::function<void(LongSessionDisplayMode)> applyWindowDisplayMode {};
        // Whether embedded settings are requested now; none: never.
        std::function<bool()> settingsOverlayRequested {};
        // Whether the open record supports the simple mode now.
        std::function<bool()> supportsMinimalLongSession {};
        // Closes the short-dictation onboarding card; none: nothing to close.
        std::function<void()> dismissOnboarding {};
    };

    explicit LongSessionWorkbenchWindowMode(Environment environment, QObject* parent = nullptr);

    // Only "standard" is the standard window; any other text is the simple one.
    static LongSessionDisplayMode storedDisplayMode(const AppSettings& settings);

    void start();
    void stop();
    // The embedded-settings request came or went.
    void settingsOverlayChanged() { m_turn.schedule(); }
    // Sets the stored display mode on the window.
    void applyDisplayMode();

private:
    struct Snapshot {
        bool liveInsightsEnabled = false;
        LongSessionDisplayMode displayMode = LongSessionDisplayMode::minimal;
        bool settingsOverlayRequested = false;
    };

    Snapshot read() const;
    void evaluate();

    Environment m_env;
    LongSessionWorkbenchTurn m_turn;
    bool m_started = false;
    Snapshot m_last;
};

} // namespace velmora
