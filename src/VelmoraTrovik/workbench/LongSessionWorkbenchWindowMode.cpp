/*
 * Turns changes of the settings and of the embedded-settings request into calls on the coordinator
 * and the window. Signals only schedule m_turn; evaluate then reads a new snapshot, compares it
 * with m_last and acts on what differs. start() has to take the first snapshot, against which
 * later ones are measured.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkbenchWindowMode.h"

#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"

namespace velmora {

LongSessionWorkbenchWindowMode::LongSessionWorkbenchWindowMode(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_turn(this, [this] { evaluate(); })
{
    connect(&m_env.settings, &AppSettings::settingsChanged, this, [this] { m_turn.schedule(); });
}

LongSessionDisplayMode LongSessionWorkbenchWindowMode::storedDisplayMode(const AppSettings& settings)
{
    return LongSessionSettings(settings.defaults()).displayModeStorage() == QStringLiteral("standard")
        ? LongSessionDisplayMode::standard
        : LongSessionDisplayMode::minimal;
}

void LongSessionWorkbenchWindowMode::start()
{
    m_started = true;
    m_last = read();
}

void LongSessionWorkbenchWindowMode::stop()
{
    // A turn that is already scheduled may still fire; evaluate then returns on this flag.
    m_started = false;
}

void LongSessionWorkbenchWindowMode::applyDisplayMode()
{
    if (m_env.applyWindowDisplayMode)
        m_env.applyWindowDisplayMode(storedDisplayMode(m_env.settings));
}

LongSessionWorkbenchWindowMode::Snapshot LongSessionWorkbenchWindowMode::read() const
{
    Snapshot now;
    now.liveInsightsEnabled = LongSessionSettings(m_env.settings.defaults()).liveInsightsEnabled();
    now.displayMode = storedDisplayMode(m_env.settings);
    now.settingsOverlayRequested = m_env.settingsOverlayRequested && m_env.settingsOverlayRequested();
    return now;
}

void LongSessionWorkbenchWindowMode::evaluate()
{
    if (!m_started)
        return;
    const Snapshot before = m_last;
    const Snapshot now = read();
    // Stored before the callbacks run, so if one of them leads back here, the comparison is with
    // the new values and the action is not repeated.
    m_last = now;
    if (now.liveInsightsEnabled != before.liveInsightsEnabled) {
        m_env.commands.followLiveInsightsSetting(now.liveInsightsEnabled);
        applyDisplayMode();
    }
    if (now.displayMode != before.displayMode)
        applyDisplayMode();
    // Example with the simple mode stored: the request arriving sets the standard window, and its
    // end brings the simple one back if the record supports it. With standard stored, the end
    // applies nothing, as the window is in that mode already.
    if (now.settingsOverlayRequested != before.settingsOverlayRequested && m_env.applyWindowDisplayMode) {
        // Embedded settings always show in the standard window; the simple
        // one comes back only where the record supports it.
        if (now.settingsOverlayRequested) {
            if (m_env.dismissOnboarding)
                m_env.dismissOnboarding();
            m_env.applyWindowDisplayMode(LongSessionDisplayMode::standard);
        } else if (now.displayMode == LongSessionDisplayMode::minimal && m_env.supportsMinimalLongSession
            && m_env.supportsMinimalLongSession())
            m_env.applyWindowDisplayMode(LongSessionDisplayMode::minimal);
    }
    // Read once more so that settings changed by the callbacks themselves join the baseline and do
    // not count as a change on the next turn.
    m_last = read();
}

} // namespace velmora
