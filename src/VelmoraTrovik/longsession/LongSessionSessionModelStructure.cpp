/*
 * Decides whether the structure step may start and which message explains a refusal. Both checks
 * test the same joined text of transcript and partial, so a session that has only a partial can
 * start too.
 */
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraBase/text/TextTrimming.h"

namespace velmora {

bool LongSessionSessionModel::canStartStructure() const
{
    return structurePhase() != StructureUIPhase::running && !isLiveActive()
        && TextMetrics::nonBlankScalarCount(transcriptCopyPayload(rawText(), partialText())) > 0;
}

std::optional<QString> LongSessionSessionModel::structureBlockedReason(AppLanguage lang) const
{
    // No reason is given while a run is under way, although canStartStructure() is false then:
    // nullopt alone does not mean that a start is possible.
    if (structurePhase() == StructureUIPhase::running)
        return std::nullopt;
    if (isLiveActive())
        return LongSessionL10n::structureBlockedWhileLive(lang);
    if (TextMetrics::nonBlankScalarCount(transcriptCopyPayload(rawText(), partialText())) == 0)
        return LongSessionL10n::structureNothingToClean(lang);
    return std::nullopt;
}

QString LongSessionSessionModel::transcriptCopyPayload(const QString& rawText, const QString& partialText)
{
    const QString raw = TextTrimming::trimmedWhitespacesAndNewlines(rawText);
    const QString partial = TextTrimming::trimmedWhitespacesAndNewlines(partialText);
    // A side left empty by trimming adds no stray newline: "a " and "b\n" give "a\nb", two blank
    // texts an empty string.
    if (partial.isEmpty())
        return raw;
    if (raw.isEmpty())
        return partial;
    return raw + QLatin1Char('\n') + partial;
}

} // namespace velmora
