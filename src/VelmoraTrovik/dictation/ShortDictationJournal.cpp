/*
 * Builds sets of callable operations that let dictation code write to a journal without knowing
 * what stands behind it. One set forwards events and session lookups to a recorder while commit
 * scopes go to a ledger; another does nothing; the third gives the ledger its own way into the
 * same recorder. The forwarding lambdas hold references, not owners, so the recorder and ledger
 * must outlive the returned structs and copies of them.
 */
#include "VelmoraTrovik/dictation/ShortDictationJournal.h"

#include "VelmoraTrovik/audio/SessionSampleRecorder.h"

namespace velmora {

ShortDictationJournal ShortDictationJournal::sampleRecorder(
    SessionSampleRecorder& recorder, DeliveryCommitLedger& ledger)
{
    ShortDictationJournal journal;
    journal.noteBatch = [&recorder](const JsonObject& batch, const SampleDirectory& directory) {
        recorder.noteBatch(batch, directory);
    };
    journal.emit = [&recorder](const QString& event, const std::optional<QString>& requestID,
                       const SampleDirectory& directory, const JsonObject& payload) {
        recorder.emit(event, requestID, directory, payload);
    };
    // Scopes bypass the recorder: the ledger issues the optional scope here, and the same ledger
    // must get it back in retireCommitScope.
    journal.registerCommitScope
        = [&ledger](const SampleDirectory& directory, const std::optional<QString>& requestID) {
              return ledger.registerCommitScope(directory, requestID);
          };
    journal.retireCommitScope
        = [&ledger](const std::optional<QString>& scope) { ledger.retireCommitScope(scope); };
    journal.sessionID = [&recorder](const SampleDirectory& directory) { return recorder.sessionID(directory); };
    return journal;
}

ShortDictationJournal ShortDictationJournal::silent()
{
    ShortDictationJournal journal;
    // Every member gets an empty body instead of staying unset, because calling an unset
    // std::function throws std::bad_function_call. Callers can thus invoke the operations without
    // testing them.
    journal.noteBatch = [](const JsonObject&, const SampleDirectory&) { };
    journal.emit = [](const QString&, const std::optional<QString>&, const SampleDirectory&, const JsonObject&) { };
    // An absent scope is a normal answer here, so a caller must accept nullopt and may pass it
    // back to retireCommitScope.
    journal.registerCommitScope
        = [](const SampleDirectory&, const std::optional<QString>&) { return std::optional<QString>(); };
    journal.retireCommitScope = [](const std::optional<QString>&) { };
    journal.sessionID = [](const SampleDirectory&) { return std::optional<QString>(); };
    return journal;
}

DeliveryCommitLedger::Journal ShortDictationJournal::ledgerJournal(SessionSampleRecorder& recorder)
{
    DeliveryCommitLedger::Journal journal;
    journal.sessionID = [&recorder](const QString& directory) { return recorder.sessionID(directory); };
    journal.metadata = [&recorder](const QString& directory) { return recorder.metadata(directory); };
    journal.noteBatch = [&recorder](const JsonObject& batch, const SampleDirectory& directory) {
        recorder.noteBatch(batch, directory);
    };
    journal.emit = [&recorder](const QString& event, const std::optional<QString>& requestID,
                       const SampleDirectory& directory,
                       const JsonObject& payload) { recorder.emit(event, requestID, directory, payload); };
    return journal;
}

} // namespace velmora
