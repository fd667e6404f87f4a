/*
 * Translates the state of the quit controller's two bound sessions into one activity record, read
 * anew at each call with nothing cached.
 */
#include "VelmoraTrovik/app/RecordsRootActivityProbe.h"

#include "VelmoraTrovik/app/GracefulQuitController.h"

#include <QPointer>

namespace velmora {

namespace {

class QuitControllerActivityProbe final : public RecordsRootTransition::ActivityProbe {
public:
    explicit QuitControllerActivityProbe(GracefulQuitController& quit) : m_quit(&quit) { }

    std::optional<RecordsRootTransition::Activity> activity() const override
    {
        if (!m_quit)
            return std::nullopt;
        const std::shared_ptr<GracefulQuitController::ShortDictation>& dictation = m_quit->shortDictation();
        const std::shared_ptr<GracefulQuitController::LongSession>& session = m_quit->longSession();
        // These conditions are settled before a flag is read, so the caller gets a full record or
        // nullopt. With the dictation attached but the long session not, the answer is nullopt,
        // not a record whose long-session flags were left unset.
        if (!dictation || !session || !dictation->isAttached() || !session->isAttached())
            return std::nullopt;
        RecordsRootTransition::Activity activity;
        activity.isQuitPending = dictation->isQuitPending();
        // The raw state goes through the quit policy, as the long phase does below, so both follow
        // the policy's own idea of live and busy.
        activity.isShortDictationLive = GracefulQuitPolicy::isLiveShortState(dictation->recordingState());
        activity.isPreparingRecording = dictation->isPreparingRecording();
        activity.hasPendingShortDelivery = dictation->hasPendingShortDelivery();
        activity.isStructuring = dictation->isStructuring();
        activity.isLongSessionBusy = GracefulQuitPolicy::isBusyLongPhase(session->phase());
        activity.hasPendingRecordsRootWork = session->hasPendingRecordsRootWork();
        return activity;
    }

private:
    QPointer<GracefulQuitController> m_quit;
};

} // namespace

std::unique_ptr<RecordsRootTransition::ActivityProbe> recordsRootActivityProbe(GracefulQuitController& quit)
{
    return std::make_unique<QuitControllerActivityProbe>(quit);
}

} // namespace velmora
