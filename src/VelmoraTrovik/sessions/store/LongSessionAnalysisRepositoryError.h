#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

namespace velmora {

// The failures of the analysis repository and of publishing a run's result.
// The message is built in the language asked for each time it is read (see
// LongSessionAnalysisRepository::description), so it follows a change of
// the interface language.
struct LongSessionAnalysisRepositoryError {
    enum class Kind {
        activationFailed = 1, // publishing a completed run failed; `message` says why
        archiveWriteFailed, // saving an analysis record failed; `message` says why
        invalidSession, // the session's text for the analysis is missing or blank
        invalidRun, // a run is missing, or already present when created
        sourceRevisionMismatch, // the transcript or viewpoints changed under an overview retry
    };

    Kind kind = Kind::invalidRun;
    // The payload of activationFailed and archiveWriteFailed, appended
    // unchanged to their texts; empty otherwise.
    QString message;

    static LongSessionAnalysisRepositoryError activationFailed(QString message)
    {
        return { Kind::activationFailed, std::move(message) };
    }
    static LongSessionAnalysisRepositoryError archiveWriteFailed(QString message)
    {
        return { Kind::archiveWriteFailed, std::move(message) };
    }
    static LongSessionAnalysisRepositoryError invalidSession() { return { Kind::invalidSession, {} }; }
    static LongSessionAnalysisRepositoryError invalidRun() { return { Kind::invalidRun, {} }; }
    static LongSessionAnalysisRepositoryError sourceRevisionMismatch()
    {
        return { Kind::sourceRevisionMismatch, {} };
    }

    bool operator==(const LongSessionAnalysisRepositoryError&) const = default;
};

QString errorDomain(const LongSessionAnalysisRepositoryError& error);
int errorCode(const LongSessionAnalysisRepositoryError& error);
QString errorMessage(const LongSessionAnalysisRepositoryError& error, AppLanguage language);

} // namespace velmora
