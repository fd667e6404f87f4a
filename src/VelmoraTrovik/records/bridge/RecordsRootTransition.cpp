/*
 * Turns one reading of the application's activity into success or a `busy` error, and gives that
 * error its domain, code and text.
 */
#include "VelmoraTrovik/records/bridge/RecordsRootTransition.h"

namespace velmora {

Result<void> RecordsRootTransition::requireIdle(const ActivityProbe& probe)
{
    const std::optional<Activity> activity = probe.activity();
    // The missing reading is tested first, so the dereferences behind it run only with a value.
    // One true flag is enough to refuse.
    const bool busy = !activity || activity->isQuitPending || activity->isShortDictationLive
        || activity->isPreparingRecording || activity->hasPendingShortDelivery || activity->isStructuring
        || activity->isLongSessionBusy || activity->hasPendingRecordsRootWork;
    if (busy)
        return std::unexpected(Error(Failure::busy));
    return {};
}

QString errorDomain(RecordsRootTransition::Failure)
{
    return QStringLiteral("Velmora.RecordsRootTransition.Failure");
}

int errorCode(RecordsRootTransition::Failure failure)
{
    return static_cast<int>(failure);
}

QString errorMessage(RecordsRootTransition::Failure, AppLanguage)
{
    return QString::fromUtf8("请等待当前录音、转写、整理或保存完成后再试。原记录已保留。");
}

} // namespace velmora
