#pragma once

// The insights of a meeting whose analysis finished, as the store keeps
// them once its record was written: one item, the notes made, the summary
// given and the viewpoint the person chose.

#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"

#include <QDateTime>
#include <QString>

namespace velmora::test {

inline LongSessionInsightState finishedInsightState(
    const LongSessionInsightItem& item, qsizetype digestedCharCount, const QString& summary, const QDateTime& at)
{
    LongSessionInsightState state;
    state.version = 6;
    state.enabled = true;
    state.phase = QStringLiteral("completed");
    state.finalNotesGenerated = true;
    state.digestedCharCount = digestedCharCount;
    state.items = { item };
    state.finalItems = QList<LongSessionInsightItem> { item };
    state.summary = summary;
    state.promptPurpose = LongSessionPromptPurpose::meeting;
    state.promptPurposeSelectedByUser = true;
    state.updatedAt = at;
    return state;
}

} // namespace velmora::test
