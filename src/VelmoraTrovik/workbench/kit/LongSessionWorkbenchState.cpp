/*
 * Applies each edit to the fields at once but announces it through a single queued call, so
 * fields() already holds the new values before changed() arrives.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QPointer>

namespace velmora {

LongSessionWorkbenchState::LongSessionWorkbenchState(QObject* parent) : QObject(parent) { }

LongSessionWorkbenchState::~LongSessionWorkbenchState() = default;

void LongSessionWorkbenchState::update(const std::function<void(Fields&)>& change)
{
    change(m_fields);
    if (m_changeScheduled)
        return;
    m_changeScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [state = QPointer<LongSessionWorkbenchState>(this)] {
            if (!state)
                return;
            // Cleared before the signal: an update() made by a slot of changed() then queues
            // another announcement, where a flag still set would swallow it.
            state->m_changeScheduled = false;
            Q_EMIT state->changed();
        },
        Qt::QueuedConnection);
}

void LongSessionWorkbenchState::resumeFollowingLatestInAllPanels()
{
    update([](Fields& fields) {
        fields.rawFollowsLatest = true;
        fields.insightFollowsLatest = true;
        fields.hasPresentedPersonalInsightStart = false;
        fields.structureFollowsLatest = true;
        fields.lastAutoScrolledRawLength.reset();
    });
}

} // namespace velmora
