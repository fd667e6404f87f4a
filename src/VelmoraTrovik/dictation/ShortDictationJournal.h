#pragma once

#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraTrovik/delivery/DeliveryCommitLedger.h"

#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class SessionSampleRecorder;

// The capture-sample journal as the recording view model uses it: facts and
// events of a dictation, the commit scope of each delivery request, and the
// session ID of a sample folder. `sampleRecorder` routes everything to a
// recorder; tests hand in their own operations.
struct ShortDictationJournal {
    using SampleDirectory = std::optional<QString>;

    std::function<void(const JsonObject& batch, const SampleDirectory& sampleDirectory)> noteBatch;
    std::function<void(const QString& event, const std::optional<QString>& requestID,
        const SampleDirectory& sampleDirectory, const JsonObject& payload)>
        emit;
    std::function<std::optional<QString>(const SampleDirectory& sampleDirectory, const std::optional<QString>& requestID)>
        registerCommitScope;
    std::function<void(const std::optional<QString>& scope)> retireCommitScope;
    std::function<std::optional<QString>(const SampleDirectory& sampleDirectory)> sessionID;

    // Commit scopes go to the given ledger, the one every delivery path
    // reserves through.
    static ShortDictationJournal sampleRecorder(
        SessionSampleRecorder& recorder, DeliveryCommitLedger& ledger);
    // Records nothing and knows no session.
    static ShortDictationJournal silent();
    // The recorder as the journal the commit ledger records into.
    static DeliveryCommitLedger::Journal ledgerJournal(SessionSampleRecorder& recorder);
};

} // namespace velmora
