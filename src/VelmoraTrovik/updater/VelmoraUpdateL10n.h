#pragma once

#include "VelmoraBase/core/AppLanguage.h"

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

} // namespace velmora::VelmoraUpdateL10n
