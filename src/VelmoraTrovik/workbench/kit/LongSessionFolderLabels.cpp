/*
 * Builds the icon and the title under which a folder is displayed, and joins them for pickers. An
 * empty folder name stands for the default folder, whose title depends on the language; any other
 * name is shown unchanged.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionFolderLabels.h"

#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"

namespace velmora::LongSessionFolderLabels {

QString folderIcon(const AppSettings& settings, const QString& folder)
{
    // A folder without a stored profile has its name's default profile.
    return LongSessionFolderLibrary::validatedIconName(longSessionFolderProfile(settings, folder).iconName);
}

QString folderTitle(const QString& folder, AppLanguage language)
{
    return folder.isEmpty() ? LongSessionHomeTexts::defaultFolderTitle(language) : folder;
}

QString folderPickerTitle(const AppSettings& settings, const QString& folder, AppLanguage language)
{
    // Icon, one space, title: a folder "Notes" reads as its icon followed by " Notes".
    return folderIcon(settings, folder) + u' ' + folderTitle(folder, language);
}

} // namespace velmora::LongSessionFolderLabels
