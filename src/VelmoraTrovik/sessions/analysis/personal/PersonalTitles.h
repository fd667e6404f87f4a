#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionMeetingCandidate.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"
#include "VelmoraTrovik/values/StructureMode.h"

#include <QList>
#include <QString>

#include <optional>

// The title calls built from the final cards: the compact title input
// within a budget, the language requirement of the personal title prompt,
// and the personal and note-title meeting title modes. Pure functions; any
// thread.
namespace velmora::PostMeetingAnalysis {

// The header, for a personal title the trimmed summary, then one line per
// card as long as it fits the budget (the first line that does not fit
// ends the list). A card without a placement is cut to 220 characters.
QString finalTitleInput(const QList<LongSessionMeetingCandidate>& candidates,
    const std::optional<QString>& summary, qint64 characterLimit, LongSessionPromptPurpose purpose);

// English for a hint that begins with "en" or names English, Chinese for
// one that begins with "zh" or names Chinese, else the source's language.
QString personalTitleLanguageDirective(const std::optional<QString>& transcriptLanguageHint);

StructureMode makePersonalTitleMode(
    qint64 maxInputCharacters, const std::optional<QString>& transcriptLanguageHint, bool cloud);

// The meeting title from final-note titles; `wholeMeetingLead` ("zh" or
// "en") names the main prose language of a mixed-language meeting.
StructureMode makeTitleMode(qint64 maxInputCharacters, const std::optional<QString>& transcriptLanguageHint,
    const std::optional<QString>& wholeMeetingLead);

} // namespace velmora::PostMeetingAnalysis
