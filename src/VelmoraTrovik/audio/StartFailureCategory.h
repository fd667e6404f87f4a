#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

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

namespace StartFailureCategories {

inline const QString kOSStatusDomain = QStringLiteral("NSOSStatusErrorDomain");

// First matching token rule over the lower-cased text; unknownHardware when
// none matches.
StartFailureCategory classifyDetail(const QString& detail);
// A TrovikError by its case (audioSessionFailed by its detail), an error of
// the OSStatus domain by its code, anything else by its English message.
StartFailureCategory classify(const Error& error);

QString userMessage(StartFailureCategory category, AppLanguage language);

} // namespace StartFailureCategories

} // namespace velmora
