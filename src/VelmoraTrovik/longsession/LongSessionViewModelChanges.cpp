// The screen's making, and the announcement of its changes: the two faces
// are made, and their signals fired, here.

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include "VelmoraTrovik/longsession/LongSessionHistoryListPresence.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPreviewLine.h"
#include "VelmoraTrovik/longsession/LongSessionViewModelState.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include <utility>

namespace velmora {

// Builds the screen state and decides when its signals go out. A change is marked by property or
// by group; with no batch open it fires at once, otherwise it waits until the destructor of a
// ChangeBatch gets true from leaveBatch(). Firing first takes the marks and the pending transcript
// and history records, then emits the property notifiers, the history list request and the group
// signals, in that order.
LongSessionViewModel::LongSessionViewModel(
    QString historyBaseDirectory, Environment environment, QObject* parent)
    : QObject(parent)
    , m_state(std::make_unique<State>(std::move(environment)))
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
    // Both settings are written straight to their fields, so neither assignment marks a change.
    m_recognitionLanguageRaw = storedRecognitionLanguage(*m_longSessionSettings);
    m_liveInsightsEnabled = m_longSessionSettings->liveInsightsEnabled();
    refreshStatusDetail(interfaceLanguage());
}

LongSessionViewModel::~LongSessionViewModel() = default;

// Firing from the destructor covers early returns too: a method that opens a batch needs no
// announcement of its own on any path.
LongSessionViewModel::ChangeBatch::~ChangeBatch()
{
    if (m_model.m_changes.leaveBatch())
        m_model.fireChanges();
}

void LongSessionViewModel::markChanged(Group group)
{
    // The mark comes before the batching test, because fireChanges() emits only what it finds in
    // m_changes.
    m_changes.mark(group);
    if (!m_changes.batching())
        fireChanges();
}

void LongSessionViewModel::markChanged(Property property)
{
    m_changes.mark(property);
    if (!m_changes.batching())
        fireChanges();
}

// Each property's notifier on the face the property list names for it.
#define VELMORA_LONG_SESSION_SCREEN_FACE_screen this
#define VELMORA_LONG_SESSION_SCREEN_FACE_history m_history
#define VELMORA_LONG_SESSION_SCREEN_FACE_insights m_insights
// The face token is pasted into a macro name: an entry with face history calls its signal through
// m_history, one with face screen through this. The group argument is not used here.
#define VELMORA_LONG_SESSION_SCREEN_NOTIFIER(name, face, group)                                              \
    case Property::name:                                                                                     \
        Q_EMIT VELMORA_LONG_SESSION_SCREEN_FACE_##face->name##Changed();                                     \
        return;

void LongSessionViewModel::emitNotifier(Property property)
{
    // The cases come from the property list, so an entry added there needs a signal named after
    // it, ending in Changed, on its face.
    switch (property) {
        VELMORA_LONG_SESSION_SCREEN_PROPERTIES(VELMORA_LONG_SESSION_SCREEN_NOTIFIER)
    }
}

#undef VELMORA_LONG_SESSION_SCREEN_NOTIFIER
#undef VELMORA_LONG_SESSION_SCREEN_FACE_insights
#undef VELMORA_LONG_SESSION_SCREEN_FACE_history
#undef VELMORA_LONG_SESSION_SCREEN_FACE_screen

void LongSessionViewModel::fireChanges()
{
    // Taken before any signal fires: a view that writes in its slot starts
    // an announcement of its own.
    const auto [changed, properties, historyListShown] = m_changes.take();
    // The exchange leaves an empty record behind, so text added by a slot during the firing is
    // gathered for the next announcement and not reported twice.
    const LongSessionTranscriptChange transcript = std::exchange(m_transcriptChange, {});
    const LongSessionHistoryItemsChange historyItems = m_history->takeItemsChange();
    // The index is cast straight to Property, so the enum's values must run from 0 to
    // kPropertyCount - 1. Notifiers fire in that order, not in the order of marking.
    for (int i = 0; i < kPropertyCount; ++i) {
        if (properties.test(static_cast<std::size_t>(i)))
            emitNotifier(static_cast<Property>(i));
    }
    // Before the groups: a panel redrawn by them reads the window's list as
    // it now stands.
    if (historyListShown)
        Q_EMIT historyListRequested(*historyListShown);
    if (changed.testFlag(Group::status))
        Q_EMIT statusChanged();
    // The record lets a slot append instead of reloading: text grown from "ab" to "abcd" arrives
    // with "cd" as appendedText and replaced unset.
    if (changed.testFlag(Group::transcript))
        Q_EMIT transcriptChanged(transcript);
    if (changed.testFlag(Group::structure))
        Q_EMIT structureChanged();
    if (changed.testFlag(Group::insights))
        Q_EMIT insightsChanged();
    // The item record goes out only when it holds a change, and ahead of the general signal, which
    // fires for the group either way.
    if (changed.testFlag(Group::history)) {
        if (historyItems.changed())
            Q_EMIT m_history->historyItemsChanged(historyItems);
        Q_EMIT historyChanged();
    }
    if (changed.testFlag(Group::metrics))
        Q_EMIT metricsChanged();
    if (changed.testFlag(Group::fileProgress))
        Q_EMIT fileProgressChanged();
}

bool LongSessionViewModel::canDiscardCurrentSession(const LongSessionHistoryListPresence& historyList) const
{
    // The history browser stands over the session: a discard there would
    // hit a session the user does not see.
    if (historyList.showsHistoryList())
        return false;
    // One of these is enough: a live session, an active session directory or a selected history
    // item. Without them the bound flag decides.
    if (isLiveActive() || m_activeSessionDirectory || m_history->selectedHistoryItem())
        return true;
    return m_sessionBound;
}

} // namespace velmora
