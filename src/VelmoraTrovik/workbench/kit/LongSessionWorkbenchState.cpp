#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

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

void LongSessionWorkbenchState::follow(const LongSessionViewModel& screen)
{
    connect(&screen, &LongSessionViewModel::sessionLeftScreen, this, [this] {
        if (m_fields.editingSessionTitle)
            update([](Fields& fields) { fields.editingSessionTitle = false; });
    });
}

} // namespace velmora
