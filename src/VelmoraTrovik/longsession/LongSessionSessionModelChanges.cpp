// The model's making, and the announcement of its changes to its listener:
// the two faces are made, and their signals fired, here.

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include "VelmoraTrovik/longsession/LongSessionHistoryListPresence.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPreviewLine.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModelState.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include <utility>

namespace velmora {

LongSessionSessionModel::LongSessionSessionModel(QString historyBaseDirectory, Environment environment)
    : m_state(std::make_unique<State>(std::move(environment)))
    , m_longSessionSettings(std::make_unique<LongSessionSettings>(m_state->environment.defaults))
    , m_historyBaseDirectory(std::move(historyBaseDirectory))
    , m_phase(LongSessionPhase::idle)
    , m_mode(LongSessionMode::live)
    , m_sessionOrigin(SessionOrigin::unknown)
    , m_structurePhase(StructureUIPhase::idle)
    , m_insightPhase(LongSessionInsightPhase::idle)
    , m_previewLine(std::make_unique<LongSessionPreviewLine>())
    , m_history(std::make_unique<LongSessionHistoryScreen>(*this))
    , m_insights(std::make_unique<LongSessionInsightScreen>(*this))
{
    m_recognitionLanguageRaw = storedRecognitionLanguage(*m_longSessionSettings);
    m_liveInsightsEnabled = m_longSessionSettings->liveInsightsEnabled();
    refreshStatusDetail(interfaceLanguage());
}

LongSessionSessionModel::~LongSessionSessionModel() = default;

LongSessionSessionModel::ChangeBatch::~ChangeBatch()
{
    if (m_model.m_changes.leaveBatch())
        m_model.fireChanges();
}

void LongSessionSessionModel::markChanged(Group group)
{
    m_changes.mark(group);
    if (!m_changes.batching())
        fireChanges();
}

void LongSessionSessionModel::markChanged(Property property)
{
    m_changes.mark(property);
    if (!m_changes.batching())
        fireChanges();
}

// Each property's notice: the listener's for the screen's own, the face's
// notifier for the faces'.
#define VELMORA_LONG_SESSION_SCREEN_NOTICE_screen(name)                                                      \
    if (m_listener)                                                                                          \
        m_listener->propertyChanged(Property::name);
#define VELMORA_LONG_SESSION_SCREEN_NOTICE_history(name) Q_EMIT m_history->name##Changed();
#define VELMORA_LONG_SESSION_SCREEN_NOTICE_insights(name) Q_EMIT m_insights->name##Changed();
#define VELMORA_LONG_SESSION_SCREEN_NOTIFIER(name, face, group)                                              \
    case Property::name:                                                                                     \
        VELMORA_LONG_SESSION_SCREEN_NOTICE_##face(name) return;

void LongSessionSessionModel::emitNotifier(Property property)
{
    switch (property) {
        VELMORA_LONG_SESSION_SCREEN_PROPERTIES(VELMORA_LONG_SESSION_SCREEN_NOTIFIER)
    }
}

#undef VELMORA_LONG_SESSION_SCREEN_NOTIFIER
#undef VELMORA_LONG_SESSION_SCREEN_NOTICE_insights
#undef VELMORA_LONG_SESSION_SCREEN_NOTICE_history
#undef VELMORA_LONG_SESSION_SCREEN_NOTICE_screen

void LongSessionSessionModel::fireChanges()
{
    // Taken before any signal fires: a view that writes in its slot starts
    // an announcement of its own.
    const auto [changed, properties, historyListShown] = m_changes.take();
    const LongSessionTranscriptChange transcript = std::exchange(m_transcriptChange, {});
    const LongSessionHistoryItemsChange historyItems = m_history->takeItemsChange();
    for (int i = 0; i < kPropertyCount; ++i) {
        if (properties.test(static_cast<std::size_t>(i)))
            emitNotifier(static_cast<Property>(i));
    }
    // Before the groups: a panel redrawn by them reads the window's list as
    // it now stands.
    if (historyListShown && m_listener)
        m_listener->historyListAsked(*historyListShown);
    for (const Group group : { Group::status, Group::transcript, Group::structure, Group::insights,
             Group::history, Group::metrics, Group::fileProgress }) {
        if (!changed.testFlag(group))
            continue;
        if (group == Group::history && historyItems.changed())
            Q_EMIT m_history->historyItemsChanged(historyItems);
        if (m_listener)
            m_listener->groupChanged(group, transcript);
    }
}

bool LongSessionSessionModel::canDiscardCurrentSession(
    const LongSessionHistoryListPresence& historyList) const
{
    // The history browser stands over the session: a discard there would
    // hit a session the user does not see.
    if (historyList.showsHistoryList())
        return false;
    if (isLiveActive() || m_activeSessionDirectory || m_history->selectedHistoryItem())
        return true;
    return m_sessionBound;
}

} // namespace velmora
