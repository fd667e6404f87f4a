#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

// The texts the short dictation shows: the panel's status and notices, the
// refusals and failures of a start, the interruptions of a running
// dictation, and the feedback of the AI draft's choice.
namespace velmora::DictationTexts {

// ---- Status and notices

// The panel's status line while the dictation waits for a microphone.
QString recoveringMicrophone(AppLanguage language);
// A start refused while the application restarts for an update, or quits.
QString restartingToFinishUpdate(AppLanguage language);
QString quitting(AppLanguage language);
// A start refused while the previous dictation's delivery still commits.
QString refiningRecognition(AppLanguage language);
// A start refused while a long session holds the microphone.
QString longRecordingUsesMicrophone(AppLanguage language);
// A long session refused while a short dictation runs.
QString shortDictationIsActive(AppLanguage language);
// A start whose arm a newer start or a stop took over.
QString recordingArmCancelled(AppLanguage language);

// ---- A failed start

// Stands before the reason a start failed.
QString cannotStartRecordingPrefix(AppLanguage language);
QString speechRecognizerFailedToInitialize(AppLanguage language);
QString microphoneFailedToStart(AppLanguage language);

// ---- An interrupted dictation

// Stands before the reason a running dictation ended.
QString recordingInterruptedPrefix(AppLanguage language);
QString memoryPressureStayedCritical(AppLanguage language);
// Stands before the detail of a failed action.
QString actionFailedPrefix(AppLanguage language);
QString sessionCleanupTimedOut(AppLanguage language);
QString speechSessionRebuildFailed(AppLanguage language);

// ---- The AI draft

QString appliedOrganizedDraft(AppLanguage language);
QString restoredOriginalDictation(AppLanguage language);

} // namespace velmora::DictationTexts
