// The model's making, and the announcement of its changes to its listener:
// the two faces are made, and their signals fired, here.

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include "VelmoraBase/concurrency/InFlightWork.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryListPresence.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPreviewLine.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModelState.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"

#include <utility>

namespace velmora {

LongSessionSessionModel::LongSessionSessionModel(QString historyBaseDirectory, Environment environment)
    : m_state(std::make_unique<State>(std::move(environment)))
    , m_historyBaseDirectory(std::move(historyBaseDirectory))
    , m_previewLine(std::make_unique<LongSessionPreviewLine>())
{
    // The first values the environment gives: the stored recognition
    // language (a value an older version stored is read as its language; it
    // is written back only when the user picks one), the live insights
    // switch, the idle status line and the history's catalog loader.
    const LongSessionSettings settings(m_state->environment.defaults);
    LongSessionSessionSlices& slices = m_state->slices;
    slices.binding.recognitionLanguageRaw
        = toString(migratingLongSessionLanguage(settings.recognitionLanguageStorage()));
    slices.binding.statusDetail = LongSessionMessage::of<&LongSessionL10n::statusIdle>();
    slices.insights.liveInsightsEnabled = settings.liveInsightsEnabled();
    if (m_state->environment.historyCatalogLoader)
        slices.history.browsing.historyCatalogLoader = m_state->environment.historyCatalogLoader;
    else if (m_state->environment.store)
        slices.history.browsing.historyCatalogLoader
            = LongSessionHistoryScreen::defaultHistoryCatalogLoader(*m_state->environment.store);
    slices.history.historyReads = InFlightWork::make();
    m_history = std::make_unique<LongSessionHistoryScreen>(*this, slices.history);
    m_insights = std::make_unique<LongSessionInsightScreen>(*this, slices.insights, slices.transcript);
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
    const LongSessionHistoryItemsChange historyItems = std::exchange(m_historyItemsChange, {});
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
    if (isLiveActive() || activeSessionDirectory() || m_state->slices.history.selectedHistoryItem)
        return true;
    return sessionBound();
}

// ---- What the owners announce ----

void LongSessionSessionModel::Announcer::rawTextAssigned(const QString& before, const QString& now) const
{
    LongSessionTranscriptChange& change = m_model->m_transcriptChange;
    if (!change.replaced && now.size() >= before.size() && QStringView(now).first(before.size()) == before) {
        change.appendedText += QStringView(now).mid(before.size());
    } else {
        change.replaced = true;
        change.appendedText.clear();
    }
    changed(Property::rawText);
}

void LongSessionSessionModel::Announcer::historyRowsAppended(qsizetype from) const
{
    m_model->m_historyItemsChange.noteAppended(from);
}

void LongSessionSessionModel::Announcer::historyRowsReplaced() const
{
    m_model->m_historyItemsChange.noteReplaced();
}

void LongSessionSessionModel::Announcer::askNavigation(Destination destination) const
{
    if (m_model->m_listener)
        m_model->m_listener->navigationAsked(destination);
}

void LongSessionSessionModel::Announcer::askHistoryList(bool shown) const
{
    m_model->m_changes.askHistoryList(shown);
    if (!m_model->m_changes.batching())
        m_model->fireChanges();
}

void LongSessionSessionModel::Announcer::announceSessionLeftScreen() const
{
    if (m_model->m_listener)
        m_model->m_listener->sessionLeft();
}

} // namespace velmora
