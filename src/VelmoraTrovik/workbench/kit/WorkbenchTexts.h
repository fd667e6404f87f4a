#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmark.h"

#include <QString>

// The texts of the workbench's first-use tour and its shortcut keycaps, its
// processing pill, update control and cloud library prompt, in the interface
// language.
namespace velmora::WorkbenchTexts {

// A coachmark card's title and message.
QString coachmarkTitle(AppLanguage language, LongSessionCoachmark step);
QString coachmarkMessage(AppLanguage language, LongSessionCoachmark step);

// The card's buttons: on to the model download, the end of a flow, the next
// step, and skipping the flow.
QString chooseModel(AppLanguage language);
QString gotIt(AppLanguage language);
QString next(AppLanguage language);
QString skip(AppLanguage language);

// The short-dictation card's message for the recording shortcut `keys` (as
// a PC keyboard labels them, joined by " + "): held, pressed, or the middle
// mouse button.
QString holdShortcutToSpeak(AppLanguage language, const QString& keys);
QString pressShortcutToStart(AppLanguage language, const QString& keys);
QString clickMiddleMouseToStart(AppLanguage language);

// The engine picker: its headline, its explanation and its cancel button.
QString pickEngineMessage(AppLanguage language);
QString pickEngineExplanation(AppLanguage language);
QString pickEngineCancel(AppLanguage language);

// The processing pill: the running work's names, the four outcomes and the
// pill's help.
QString structuring(AppLanguage language);
QString extracting(AppLanguage language);
QString structureComplete(AppLanguage language);
QString structureFailed(AppLanguage language);
QString insightsReady(AppLanguage language);
QString extractionFailed(AppLanguage language);
QString openProcessedRecord(AppLanguage language);

// The update control: the tooltip while downloading and the rail's
// captions while working, once ready to restart and otherwise.
QString downloadingUpdate(AppLanguage language);
QString updatingCaption(AppLanguage language);
QString restartCaption(AppLanguage language);
QString updateCaption(AppLanguage language);

// The home's prompt to turn on records sync for a library found in the
// cloud drive: its message, its buttons and its busy line.
QString cloudLibraryFound(AppLanguage language);
QString turnOnSync(AppLanguage language);
QString notNow(AppLanguage language);
QString syncing(AppLanguage language);

// The home's way to the history page, beside its list of recent files: the
// button's title and its help.
QString openHistory(AppLanguage language);
QString openHistoryHelp(AppLanguage language);

} // namespace velmora::WorkbenchTexts
