/*
 * Maps the failures of the analysis repository to an error domain, a number and a text in the
 * language passed in.
 */
#include "VelmoraTrovik/sessions/store/LongSessionAnalysisRepositoryError.h"

#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

namespace velmora {

QString errorDomain(const LongSessionAnalysisRepositoryError&)
{
    return QStringLiteral("Velmora.LongSessionAnalysisRepository");
}

int errorCode(const LongSessionAnalysisRepositoryError& error)
{
    // The kinds count up from activationFailed = 1, so sourceRevisionMismatch gives 5; inserting
    // or reordering kinds changes the codes.
    return static_cast<int>(error.kind);
}

QString errorMessage(const LongSessionAnalysisRepositoryError& error, AppLanguage language)
{
    using Kind = LongSessionAnalysisRepositoryError::Kind;
    switch (error.kind) {
    case Kind::activationFailed:
        return LongSessionL10n::analysisActivationFailed(language, error.message);
    case Kind::archiveWriteFailed:
        return LongSessionL10n::analysisArchiveWriteFailed(language, error.message);
    case Kind::invalidSession:
        return LongSessionL10n::analysisInvalidSession(language);
    // Leaves the switch so that invalidRun shares the final return with a value outside the enum.
    case Kind::invalidRun:
        break;
    case Kind::sourceRevisionMismatch:
        return LongSessionL10n::analysisSourceRevisionMismatch(language);
    }
    return LongSessionL10n::analysisInvalidRun(language);
}

} // namespace velmora
