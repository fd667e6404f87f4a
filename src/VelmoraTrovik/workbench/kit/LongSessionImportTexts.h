#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

// The texts of the import page and its drop zone, the open record's empty
// state and live chip, and the running recorder on the home page, in the
// interface language.
namespace velmora::LongSessionImportTexts {

// The import page.
QString pageTitle(AppLanguage language);
QString start(AppLanguage language);
QString startNeedsFile(AppLanguage language);
QString zoneTitleEmpty(AppLanguage language);
QString zoneTitleTargeted(AppLanguage language);
QString zoneDetailEmpty(AppLanguage language);
QString fileReady(AppLanguage language);
QString chooseFile(AppLanguage language);
QString changeFile(AppLanguage language);
QString removeSelectedFile(AppLanguage language);
QString emptyDrop(AppLanguage language);
QString dropNotAccepted(AppLanguage language);

// The open record's empty state.
QString startRecording(AppLanguage language);
QString startRecordingHint(AppLanguage language);
QString dropZoneTitle(AppLanguage language);
QString dropZoneHint(AppLanguage language);
QString cancel(AppLanguage language);

// The live chip.
QString chipRecording(AppLanguage language);
QString chipDraining(AppLanguage language);
QString chipPaused(AppLanguage language);
QString chipTooltipPaused(AppLanguage language);
QString chipTooltip(AppLanguage language);

// The running recorder on the home page.
QString recorderRecording(AppLanguage language);
QString recorderPaused(AppLanguage language);
QString recorderTranscribing(AppLanguage language);
QString finishAndSave(AppLanguage language);
// The live character count: the number, then " chars" or " 字".
QString compactCharCount(AppLanguage language, qint64 count);

} // namespace velmora::LongSessionImportTexts
