#pragma once

#include "VelmoraTrovik/museum/chains/MuseumChainParser.h"
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainCoordinator.h"

#include "VelmoraTrovik/llm/OpenAICompatibleClient.h"
#include "VelmoraTrovik/llm/StructureError.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// What a short-dictation screening gave: the kept candidates, and the
// failure when every batch it sent failed, so that no short dictation was
// judged and the chain may not claim to include them.
struct MuseumThinkingChainCoordinator::ShortScreening {
    QList<MuseumChainMaterials::Candidate> kept;
    std::optional<QString> failure;
};

// The values a chain run captured when it started.
struct MuseumThinkingChainCoordinator::ChainRun {
    QString key;
    MuseumChainScope scope;
    Gather gather;
    bool allowShort = false;
    IsLive isLive;
    QStringList keywordTerms;
    MuseumStringSet nouns;
    std::optional<QDateTime> since;
    Runtime runtime;
    AppLanguage language;
};

// The values an extension captured when it started.
struct MuseumThinkingChainCoordinator::ExtendRun {
    QString key;
    QString subject;
    QList<MuseumChainMaterials::Candidate> cardCandidates;
    QStringList strongTerms;
    bool allowShort = false;
    Runtime runtime;
    MuseumThinkingChainResult saved;
    AppLanguage language;
    QString materialHash;
    std::optional<QDateTime> since;
    IsLive isLive;
};

// The values a history check captured when it started.
struct MuseumThinkingChainCoordinator::HistoryRun {
    QString key;
    QString seedKey;
    QString seedPoint;
    Gather gather;
    AppLanguage language;
    QString seedSourceID;
    Runtime runtime;
    IsLive isLive;
};

namespace chainchecks {

inline Error chainError(MuseumChainError error)
{
    return Error(error);
}

// A cancellation when cancelled, then the live-capture pause while a live
// recording runs.
inline std::optional<Error> checkPoint(
    const CancellationToken& cancellation, const MuseumThinkingChainCoordinator::IsLive& isLive)
{
    if (cancellation.isCancelled())
        return Error::cancelled();
    if (isLive && isLive())
        return chainError(MuseumChainError::pausedForLiveCapture);
    return std::nullopt;
}

// An error for a log line, without anything a provider sent: a structure
// error by its failure kind, a chain error by its name.
inline QString describedForLog(const Error& error)
{
    if (const StructureError* structure = error.as<StructureError>())
        return QStringLiteral("StructureError.") + toString(structure->failureKind());
    if (const MuseumChainError* chain = error.as<MuseumChainError>())
        return toString(*chain);
    return error.typeName();
}

// A provider's text with every configured key masked.
inline QString maskedProviderText(const QString& text, const QStringList& secrets)
{
    QString masked = text;
    if (secrets.isEmpty())
        return OpenAICompatibleClient::sanitizedProviderErrorMessage(masked, std::nullopt)
            .value_or(QString());
    for (const QString& secret : secrets)
        masked = OpenAICompatibleClient::sanitizedProviderErrorMessage(masked, secret).value_or(QString());
    return masked;
}

} // namespace chainchecks

} // namespace velmora
