#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"
#include "VelmoraTrovik/sessions/analysisrecords/PersonalSourceFrame.h"
#include "VelmoraTrovik/values/StructureMode.h"

#include <QList>
#include <QSet>
#include <QString>

#include <expected>
#include <optional>

// The window extraction modes of both purposes, the reader of their answers,
// the unit listing personal inputs embed and the reader of the source-frame
// answer. Pure functions; any thread.
namespace velmora::PostMeetingAnalysis {

// The attribution paragraph the frame-aware personal prompts insert: the
// unknown one also for a run without a frame. One line, no line feed.
const QString& sourceFrameParagraph(const std::optional<PersonalSourceFrame>& frame);

// The mode of one window extraction call. The cloud-meeting flag and the
// language hint do not change it.
StructureMode makeExtractionMode(qint64 maxInputCharacters, LongSessionPromptPurpose purpose,
    bool cloudMeeting, bool local, const std::optional<QString>& transcriptLanguageHint,
    const std::optional<PersonalSourceFrame>& personalFrame);

// "[id] text" per unit in the given order, joined by line feeds.
QString personalUnitLines(const QList<LongSessionSourceUnit>& units);

// The candidates of one window extraction answer, numbered "<window>-C0001"
// on among the accepted ones; what cannot be used only counts (items and
// dropped details) or is skipped (malformed detail elements). Never fails.
LongSessionPostMeetingAnalysisStages::ParsedExtraction parseExtraction(const QString& output,
    const QString& windowID, const QSet<QString>& allowedSourceIDs,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, LongSessionPromptPurpose purpose);

// The frame of a {"kind","evidenceSourceIDs"} answer: the kind exactly as
// named, the ids distinct, allowed and, unless the kind is unknown, not
// empty; else "invalid-source-frame". The object reader's failure comes
// back as it is.
std::expected<PersonalSourceFrame, PersonalFidelityValidationError> parsePersonalSourceFrame(
    const QString& output, const QSet<QString>& allowedIDs);

} // namespace velmora::PostMeetingAnalysis
