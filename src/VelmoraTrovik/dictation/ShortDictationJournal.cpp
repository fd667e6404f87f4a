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

} // namespace velmora
