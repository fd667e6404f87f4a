#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionGenerationProvenance.h"
#include "VelmoraTrovik/sessions/store/LongSessionPromptFingerprint.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// One model call about to be made, and the provenance lines it leaves: call
// started() before the call, then either record a completed line through the
// recorder or call failed(). Any error means the call's result must not be
// published. A plain value; any thread.
struct LongSessionGenerationAttempt {
    LongSessionGenerationProvenance::Recorder recorder;
    LongSessionGenerationProvenance::Stage stage = LongSessionGenerationProvenance::Stage::rolling;
    QUuid requestID;
    // The exact input; only its digest is ever written.
    QString input;
    QString providerID;
    QString modelID;
    LongSessionPromptFingerprint prompt;
    QString modeID;
    std::optional<int> chunkIndex {};
    std::optional<int> chunkCount {};
    std::optional<int> sourceStartChar {};
    std::optional<int> sourceEndChar {};
    int attempt = 1;
    std::optional<double> temperature {};

    // The attempt's fields as a started line stamped now.
    LongSessionGenerationProvenance startedRecord() const;
    // The failed line of `error` (cancelled when the error classifies as a
    // cancellation). A given provider identifier replaces the attempt's only
    // when LongSessionGenerationProvenance::safeRuntimeIdentifier keeps it.
    LongSessionGenerationProvenance failedRecord(
        const Error& error, const std::optional<QString>& providerID = std::nullopt) const;

    Result<void> started() const;
    Result<void> failed(const Error& error, const std::optional<QString>& providerID = std::nullopt) const;
};

} // namespace velmora
