#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"

#include <QString>

#include <optional>

namespace velmora {

// The guard in front of every change of the records root: it refuses while
// anything in the application may still write into the old root. Main
// thread only, like the state it reads.
class RecordsRootTransition {
public:
    enum class Failure { busy };

    // What may still write records, as the application reads it at the
    // moment of asking.
    struct Activity {
        // A quit is under way.
        bool isQuitPending = false;
        // A short dictation holds the microphone: waiting for the device,
        // active or rebuilding (idle, stopped and error do not).
        bool isShortDictationLive = false;
        bool isPreparingRecording = false;
        // A short dictation's result is still on its way.
        bool hasPendingShortDelivery = false;
        // A language-model structure step of a dictation runs.
        bool isStructuring = false;
        // A long session is recording, paused or draining.
        bool isLongSessionBusy = false;
        // File transcription, a continuation save, background analysis,
        // live capture or an open continuation may still write records.
        bool hasPendingRecordsRootWork = false;
    };

    // Where the guard reads the activity from; bound by the application.
    class ActivityProbe {
    public:
        virtual ~ActivityProbe() = default;
        // None once the short dictation or the long session it reads is
        // gone: nothing then says they are idle.
        virtual std::optional<Activity> activity() const = 0;
    };

    // Returns when the application is idle; `busy` otherwise, also when
    // the probe has lost what it reads. Changes nothing.
    static Result<void> requireIdle(const ActivityProbe& probe);
};

QString errorDomain(RecordsRootTransition::Failure failure);
int errorCode(RecordsRootTransition::Failure failure);
// The same Simplified Chinese text in every interface language.
QString errorMessage(RecordsRootTransition::Failure failure, AppLanguage language);

} // namespace velmora
