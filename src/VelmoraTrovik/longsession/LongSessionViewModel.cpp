#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraTrovik/sessions/store/LongSessionHistoryBackgroundActivity.h"

namespace velmora {

LongSessionViewModel::LongSessionViewModel(LongSessionSessionModel& model, QObject* parent)
    : QObject(parent), m_model(model), m_listened(model)
{
    m_listened.setListener(this);
}

LongSessionViewModel::~LongSessionViewModel()
{
    m_listened.setListener(nullptr);
}

Calendar LongSessionViewModel::calendar() const
{
    return m_model.calendar();
}

std::optional<LongSessionViewModel::HistoryBackgroundActivity>
LongSessionViewModel::historyBackgroundActivity(const QString& sessionDirectory) const
{
    return m_model.historyBackgroundActivity(sessionDirectory);
}

// Each of the screen's own properties has its notifier here; the faces fire
// theirs themselves.
#define VELMORA_LONG_SESSION_PROJECTED_screen(name) Q_EMIT name##Changed();
#define VELMORA_LONG_SESSION_PROJECTED_history(name)
#define VELMORA_LONG_SESSION_PROJECTED_insights(name)
#define VELMORA_LONG_SESSION_PROJECTED_NOTIFIER(name, face, group)                                           \
    case Property::name:                                                                                     \
        VELMORA_LONG_SESSION_PROJECTED_##face(name) return;

void LongSessionViewModel::propertyChanged(Property property)
{
    switch (property) {
        VELMORA_LONG_SESSION_SCREEN_PROPERTIES(VELMORA_LONG_SESSION_PROJECTED_NOTIFIER)
    }
}

#undef VELMORA_LONG_SESSION_PROJECTED_NOTIFIER
#undef VELMORA_LONG_SESSION_PROJECTED_insights
#undef VELMORA_LONG_SESSION_PROJECTED_history
#undef VELMORA_LONG_SESSION_PROJECTED_screen

void LongSessionViewModel::historyListAsked(bool shown)
{
    Q_EMIT historyListRequested(shown);
}

void LongSessionViewModel::groupChanged(Group group, const LongSessionTranscriptChange& transcript)
{
    switch (group) {
    case Group::status:
        Q_EMIT statusChanged();
        return;
    case Group::transcript:
        Q_EMIT transcriptChanged(transcript);
        return;
    case Group::structure:
        Q_EMIT structureChanged();
        return;
    case Group::insights:
        Q_EMIT insightsChanged();
        return;
    case Group::history:
        Q_EMIT historyChanged();
        return;
    case Group::metrics:
        Q_EMIT metricsChanged();
        return;
    case Group::fileProgress:
        Q_EMIT fileProgressChanged();
        return;
    }
}

void LongSessionViewModel::navigationAsked(Destination destination)
{
    Q_EMIT navigationRequested(destination);
}

void LongSessionViewModel::sessionLeft()
{
    Q_EMIT sessionLeftScreen();
}

} // namespace velmora
