#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/updater/VelmoraInstallLocationProblem.h"

#include <QString>

// The updater's texts that carry a version: status lines, toasts, button
// titles and the restart prompt, in the interface language the caller
// passes. `version` is the release's dotted label ("1.4.2"), inserted as it
// is. Pure; safe from any thread.
namespace velmora::VelmoraUpdateL10n {

// Status line of a download started while nothing is recorded.
QString downloading(AppLanguage language, const QString& version);
// Title or tooltip of the control that downloads and installs the release.
QString installVersionButton(AppLanguage language, const QString& version);
// Notice after a manual check that found nothing to install.
QString upToDate(AppLanguage language, const QString& version);
// Notice of a newer release.
QString updateAvailable(AppLanguage language, const QString& version);
// Title or tooltip of the control that restarts into a prepared release.
QString restartVersionButton(AppLanguage language, const QString& version);
// Status line and toast of a download started during a short dictation.
QString downloadingDuringShortRecording(AppLanguage language, const QString& version);
// Status line and toast of a download started during a long recording.
QString downloadingDuringLongRecording(AppLanguage language, const QString& version);
// Status line while a prepared release waits for the short dictation.
QString deferredForShortRecording(AppLanguage language, const QString& version);
// Status line while a prepared release waits for the long recording to be
// saved.
QString deferredForLongRecording(AppLanguage language, const QString& version);
// Message of the prompt that offers the restart.
QString readyToRestartPromptMessage(AppLanguage language, const QString& version);
// Status line while a prepared release waits for a restart by hand.
QString readyManualStatus(AppLanguage language, const QString& version);

// Notice of a newer release that cannot install where this copy is, with
// the reason and the download page (`page` as for updateFailed).
QString cannotInstallHere(
    AppLanguage language, const QString& version, VelmoraInstallLocationProblem problem, const QString& page);

// The texts of the controller without a version.

// The one failure text of a download or an install start; `page` is the
// download page as host and path ("example.com/velmora").
QString updateFailed(AppLanguage language, const QString& page);
// Status line from the start of the restart until the application quits.
QString verifyingBeforeRestart(AppLanguage language);
// The restart alert after a long session: its question and its two buttons.
QString restartPromptTitle(AppLanguage language);
QString restartAndUpdateButton(AppLanguage language);
QString laterButton(AppLanguage language);

} // namespace velmora::VelmoraUpdateL10n
