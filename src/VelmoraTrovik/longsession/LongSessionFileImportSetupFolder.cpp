// The set-up's steps on the record folders of the settings: the folder a new
// import's session goes to, and the prompt purpose its profile gives it.

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"

#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

namespace velmora {

std::optional<QString> LongSessionFileImport::configuredRecordFolderName() const
{
    return LongSessionRecordArchive::normalizedConfiguredFolderName(
        LongSessionSettings(m_settings.defaults()).recordFolderNameStorage());
}

std::optional<LongSessionPromptPurpose> LongSessionFileImport::folderDefaultPromptPurpose(
    const QString& folderName) const
{
    const LongSessionFolderProfile profile = longSessionFolderProfile(m_settings, folderName);
    return profile.defaultPromptPurpose;
}

} // namespace velmora
