#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include <QString>

// The texts of the workbench's home page, its creation cards and the
// record-start dialog, in the interface language.
namespace velmora::LongSessionHomeTexts {

// The page frame.
QString railAccessibilityLabel(AppLanguage language);
QString defaultFolderTitle(AppLanguage language);
QString folderSettings(AppLanguage language);
QString museumTitle(AppLanguage language);
QString museumHelp(AppLanguage language);

// The creation cards: titles and accessibility hints.
QString recordCardTitle(AppLanguage language);
QString recordCardHint(AppLanguage language);
QString noteCardTitle(AppLanguage language);
QString noteCardHint(AppLanguage language);
QString importCardTitle(AppLanguage language);
QString importCardHint(AppLanguage language);

// The record-start dialog.
QString dialogTitle(AppLanguage language);
QString saveTo(AppLanguage language);
QString audioSource(AppLanguage language);
QString viewpointType(AppLanguage language);
QString contentLanguage(AppLanguage language);
QString audioSourceName(AppLanguage language, LongSessionAudioSource source);
QString audioSourceHelp(AppLanguage language);
// Shown in place of the source menu where the sound server offers no
// monitor of the default output.
QString computerAudioUnavailable(AppLanguage language);
QString promptPurposeName(AppLanguage language, LongSessionPromptPurpose purpose);
QString newRecordFolder(AppLanguage language);
QString startRecording(AppLanguage language);

// The close button of the settings card.
QString closeSettings(AppLanguage language);

} // namespace velmora::LongSessionHomeTexts
