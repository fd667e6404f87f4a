#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

// The texts of the AI draft: the clean-up controls of the open record, the
// Draft / Transcript picker, Replace Original and the draft panel, in the
// interface language.
namespace velmora::LongSessionStructureTexts {

QString cleanUpTitle(AppLanguage language);
QString structureTitle(AppLanguage language);
QString restructureTitle(AppLanguage language);
QString firstRunHelp(AppLanguage language);
QString rerunHelp(AppLanguage language);
// The cancel button's title, help and accessible name.
QString cancelStructure(AppLanguage language);
QString draftSegment(AppLanguage language);
QString transcriptSegment(AppLanguage language);
QString replaceOriginal(AppLanguage language);
QString replaceOriginalHelp(AppLanguage language);
QString idleBadge(AppLanguage language);
QString runningBadge(AppLanguage language);
QString doneBadge(AppLanguage language);
QString failedBadge(AppLanguage language);
QString cancelledBadge(AppLanguage language);
// What the draft panel shows while no draft exists.
QString emptyHint(AppLanguage language);

} // namespace velmora::LongSessionStructureTexts
