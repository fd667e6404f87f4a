#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

#include <array>

namespace velmora {

class Error;

// The kinds of microphone start failure, each with one short, actionable
// message per interface language.
enum class StartFailureCategory {
    invalidElement,
    cannotDoInCurrentContext,
    formatUnreadable,
    noDevice,
    permission,
    timeoutWaiting,
    unknownHardware,
};

// The start failures the application raises itself. Each carries its kind
// to whoever shows it, so that rewording a detail (a text for the log) or
// showing it in another language never changes the kind.
enum class OwnStartFailure {
    formatUnavailable,
    permissionNotGranted,
    microphoneSilent,
    liveCaptureUnavailable,
    noWorkFolder,
    noMicrophonePipeline,
    // A start asked for while the recognition session is rebuilt.
    sessionRebuilding,
};
inline constexpr std::array<OwnStartFailure, 7> kAllOwnStartFailures { OwnStartFailure::formatUnavailable,
    OwnStartFailure::permissionNotGranted, OwnStartFailure::microphoneSilent,
    OwnStartFailure::liveCaptureUnavailable, OwnStartFailure::noWorkFolder,
    OwnStartFailure::noMicrophonePipeline, OwnStartFailure::sessionRebuilding };

namespace StartFailureCategories {

// First matching token rule over the lower-cased text; unknownHardware when
// none matches.
StartFailureCategory classifyDetail(const QString& detail);
// A TrovikError by its case (audioSessionFailed by the kind it carries, else
// by its detail), anything else by its English message. The PulseAudio capture has no numeric status
// codes to read, so none are mapped.
StartFailureCategory classify(const Error& error);

QString userMessage(StartFailureCategory category, AppLanguage language);

StartFailureCategory categoryOf(OwnStartFailure failure);
QString detailOf(OwnStartFailure failure);

} // namespace StartFailureCategories

} // namespace velmora
