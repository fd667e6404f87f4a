/*
 * Raw dictation is the fallback throughout: structured text is committed only on request and when
 * it is not blank, while pendingAdvice decides whether a model's answer is worth offering, and
 * that outcome picks the success message.
 */
#include "VelmoraTrovik/llm/StructureDeliveryPolicy.h"

#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/llm/LanguageModelTexts.h"

namespace velmora {

QString StructureDeliveryPolicy::commitText(
    const QString& raw, const std::optional<QString>& structured, PostDictationAction action)
{
    // Whitespace-only output counts as no output, so a blank answer cannot replace the dictation.
    // The trimming serves this test alone.
    if (action == PostDictationAction::pasteStructured && structured
        && !TextTrimming::trimmedWhitespacesAndNewlines(*structured).isEmpty())
        return *structured;
    return raw;
}

std::optional<QString> StructureDeliveryPolicy::pendingAdvice(const QString& raw, const QString& structuredOutput)
{
    // Both sides are trimmed before comparing: raw "hi" and output "hi\n" count as equal and give
    // no advice.
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(structuredOutput);
    // A model that only changed the Unicode composition changed nothing.
    if (trimmed.isEmpty()
        || Normalization::canonicallyEqual(trimmed, TextTrimming::trimmedWhitespacesAndNewlines(raw)))
        return std::nullopt;
    // Returned untrimmed, with the model's outer whitespace.
    return structuredOutput;
}

QString StructureDeliveryPolicy::successFeedback(
    const QString& providerId, bool hasPendingAdvice, AppLanguage language)
{
    return hasPendingAdvice ? LanguageModelTexts::pastedOriginalDraftReady(language)
                            : LanguageModelTexts::pastedOriginalNoChanges(language, providerId);
}

QString StructureDeliveryPolicy::failureFeedback(const QString& errorDescription, AppLanguage language)
{
    return LanguageModelTexts::organizeFailedPastedOriginal(language, errorDescription);
}

} // namespace velmora
