/*
 * Reacts when the configured record folder really changes. A settings signal schedules evaluate(),
 * which reads the normalised name and compares it with the last one before folderChanged() passes
 * it on to the commands, the open confirmation page and the folder list. The name is read again
 * afterwards, so the stored value includes whatever those steps wrote.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkbenchRecordFolder.h"

#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchDialogs.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

namespace velmora {

LongSessionWorkbenchRecordFolder::LongSessionWorkbenchRecordFolder(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_turn(this, [this] { evaluate(); })
{
    connect(&m_env.settings, &AppSettings::settingsChanged, this, [this] { m_turn.schedule(); });
}

void LongSessionWorkbenchRecordFolder::start()
{
    m_started = true;
    m_last = read();
}

void LongSessionWorkbenchRecordFolder::stop()
{
    m_started = false;
}

QString LongSessionWorkbenchRecordFolder::read() const
{
    return LongSessionRecordArchive::normalizedConfiguredFolderName(
        LongSessionSettings(m_env.settings.defaults()).recordFolderNameStorage())
        .value_or(QString());
}

void LongSessionWorkbenchRecordFolder::evaluate()
{
    if (!m_started)
        return;
    const QString now = read();
    // The signal is not tied to the folder setting, so the value decides: an unrelated setting, or
    // a new spelling that normalises to the same name, stops here.
    if (now == m_last)
        return;
    m_last = now;
    folderChanged(now);
    // What the change did is not a change to act on again.
    m_last = read();
}

void LongSessionWorkbenchRecordFolder::folderChanged(const QString& name)
{
    (void)m_env.commands.updatePendingRecordFolder(name);
    // The record-start dialog follows the folder's own purpose.
    if (m_env.navigation.page() == WorkbenchPage::recordingConfirmation) {
        // The folder's own purpose comes first and the last used one is only the fallback. A
        // folder without a default purpose, with "personal" stored last, gives personal.
        const std::optional<LongSessionPromptPurpose> purpose
            = longSessionFolderProfile(m_env.settings, name).defaultPromptPurpose;
        // A stored value other than "personal", an unset one included, falls back to meeting.
        const bool lastPersonal = LongSessionSettings(m_env.settings.defaults()).lastPromptPurposeStorage()
            == QStringLiteral("personal");
        m_env.state.update([&](LongSessionWorkbenchState::Fields& f) {
            f.recordingConfirmationPurpose = purpose.value_or(
                lastPersonal ? LongSessionPromptPurpose::personal : LongSessionPromptPurpose::meeting);
        });
    }
    // A named folder, or a default folder that is shown, leaves the dialog's list as it is.
    if (name.isEmpty() && !LongSessionSettings(m_env.settings.defaults()).showsDefaultRecordFolder())
        m_env.dialogs.refreshRecordFolderNames();
}

} // namespace velmora
