/*
 * Decides on the automatic clean-up across a wait, by noting the binding's generation beforehand
 * and comparing it afterwards.
 */
#include "VelmoraTrovik/longsession/LongSessionAutomaticCleanUp.h"

#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include <QUuid>

namespace velmora {

QCoro::Task<bool> automaticCleanUpStillDue(QPointer<QObject> owner, LongSessionSessionModel& model,
    LongSessionSessionBinding& binding, AppSettings& settings)
{
    if (model.isManualNote())
        co_return false;
    const QUuid generation = binding.boundSessionGeneration();
    auto deciding = shouldAutoCleanLongSessionTranscript(settings, {});
    const bool due = co_await std::move(deciding);
    // `owner` is tested first, because the references may be dangling without it. Whether a
    // clean-up can start is asked last, so the answer is current.
    if (!owner || binding.boundSessionGeneration() != generation)
        co_return false;
    co_return due && model.canStartStructure();
}

} // namespace velmora
