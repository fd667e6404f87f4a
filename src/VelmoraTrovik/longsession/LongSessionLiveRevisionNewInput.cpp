// The revision inputs that come from the settings and the learned corrections: a
// new session's folder keywords and the rules eligible for its folder.

#include "VelmoraTrovik/longsession/LongSessionLiveRevision.h"

#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/settings/AppSettings.h"

namespace velmora {

LongSessionLiveRevision::Input LongSessionLiveRevision::newInput(const QString& folderName) const
{
    Input input;
    for (const auto& keyword : longSessionFolderProfile(m_settings, folderName).keywords) {
        if (keyword.isEnabled)
            input.terms.append(keyword.text);
    }
    if (m_settings.autoCorrectionEnabled())
        input.correctionRules = m_learnedCorrections.eligibleRules(folderName);
    return input;
}

QList<UserLearnedCorrectionReviser::Rule> LongSessionLiveRevision::currentLearnedCorrectionRules(
    const QString& sessionDirectory) const
{
    if (!m_settings.autoCorrectionEnabled())
        return {};
    return m_learnedCorrections.eligibleRules(
        longSessionRecordFolderName(sessionDirectory, m_historyFolderName));
}

} // namespace velmora
