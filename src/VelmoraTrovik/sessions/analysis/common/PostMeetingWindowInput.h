#pragma once

#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisWindow.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceSegmenter.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"

#include <QString>
#include <QStringList>

// The analysis windows as model input, and the id helpers every stage uses
// on source units. Pure functions; any thread.
namespace velmora::PostMeetingAnalysis {

using UnitsByID = LongSessionSourceSegmenter::UnitsByID;

// The class of engine a run records: "cloud", or "local:" and the model id
// as given.
QString providerGroup(StructureProviderKind kind, const QString& modelID);

// The window as model input: "[CONTEXT_BEFORE_READ_ONLY]" and the context
// before (when there is any), "[CORE_SOURCE_UNITS]" and one "[id] text" line
// per known core unit, "[CONTEXT_AFTER_READ_ONLY]" and the context after
// (when there is any), the blocks separated by one empty line, no trailing
// line feed. The flag does not change the text.
QString extractionInput(
    const LongSessionAnalysisWindow& window, const UnitsByID& unitsByID, bool includeLocalMeetingStatusHints);

// The ids without repetitions, first occurrences in order.
QStringList orderedUnique(const QStringList& ids);

// The untrimmed texts of the known units among `ids`, each once, in text
// order (equal starts by id), joined by line feeds.
QString sourceText(const QStringList& ids, const UnitsByID& unitsByID);

// Whether the text holds at most `limit` user-perceived characters. No text
// holds more of them than UTF-16 code units, so a short text is not counted.
bool withinCharacterLimit(QStringView text, qint64 limit);

} // namespace velmora::PostMeetingAnalysis
