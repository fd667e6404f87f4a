#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/workbench/LongSessionCoachmark.h"

#include <QString>

// The texts of the workbench's first-use tour and its shortcut keycaps, in
// the interface language.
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

// The keycap of the middle mouse button.
QString middleMouseKey(AppLanguage language);

// The engine picker: its headline, its explanation and its cancel button.
QString pickEngineMessage(AppLanguage language);
QString pickEngineExplanation(AppLanguage language);
QString pickEngineCancel(AppLanguage language);

} // namespace velmora::WorkbenchTexts
