#include "VelmoraTrovik/dictation/ShortDictationJournal.h"

#include "VelmoraTrovik/audio/SessionSampleRecorder.h"

namespace velmora {

ShortDictationJournal ShortDictationJournal::sampleRecorder(SessionSampleRecorder& recorder)
{
    ShortDictationJournal journal;
    journal.noteBatch = [&recorder](const JsonObject& batch, const SampleDirectory& directory) {
        recorder.noteBatch(batch, directory);
    };
    journal.emit = [&recorder](const QString& event, const std::optional<QString>& requestID,
                       const SampleDirectory& directory, const JsonObject& payload) {
        recorder.emit(event, requestID, directory, payload);
    };
    journal.registerCommitScope = [&recorder](const SampleDirectory& directory, const std::optional<QString>& requestID) {
        return recorder.registerCommitScope(directory, requestID);
    };
    journal.retireCommitScope = [&recorder](const std::optional<QString>& scope) { recorder.retireCommitScope(scope); };
    journal.sessionID = [&recorder](const SampleDirectory& directory) { return recorder.sessionID(directory); };
    return journal;
}

ShortDictationJournal ShortDictationJournal::silent()
{
    ShortDictationJournal journal;
    journal.noteBatch = [](const JsonObject&, const SampleDirectory&) { };
    journal.emit = [](const QString&, const std::optional<QString>&, const SampleDirectory&, const JsonObject&) { };
    journal.registerCommitScope
        = [](const SampleDirectory&, const std::optional<QString>&) { return std::optional<QString>(); };
    journal.retireCommitScope = [](const std::optional<QString>&) { };
    journal.sessionID = [](const SampleDirectory&) { return std::optional<QString>(); };
    return journal;
}

} // namespace velmora
