/*
 * Decides whether a delivery step deserves a short notice, which text it carries and how long it
 * stays. The functions keep no state: they work from their arguments and from the wording
 * DeliveryTexts holds for a language. Feedback from the structure step is recognised by comparing
 * its text with that wording, so a feedback in another language would fall through to the last
 * case.
 */
#include "VelmoraTrovik/delivery/ShortDictationNotices.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/delivery/DeliveryTexts.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QStringView>

#include <algorithm>

namespace velmora {

std::optional<DeliveryNotice> ShortDictationNotices::copiedConfirmation(
    const AccessibilityWriter::PasteResult& result, AppLanguage language)
{
    using Status = AccessibilityWriter::PasteStatus;
    // A reason outranks the status: even with clipboardWritten, nothing is confirmed here once one
    // is set.
    if (result.clipboardOnlyReason)
        return std::nullopt;
    if (result.status != Status::clipboardWritten && result.status != Status::clipboardOnly)
        return std::nullopt;
    return DeliveryNotice { DeliveryTexts::copiedToClipboard(language), kOutcomeSeconds };
}

QString ShortDictationNotices::structuredResult(const QString& commitText, const QString& rawText,
    const std::optional<QString>& feedback, bool structuredAdviceAccepted, AppLanguage language)
{
    const QString pasted = DeliveryTexts::pastedOrganized(language);
    const QString unchanged = DeliveryTexts::pastedOrganizedUnchanged(language);
    const QString punctuationOnly = DeliveryTexts::pastedPunctuationOnly(language);
    const QString noModel = DeliveryTexts::noModelPastedOriginal(language);
    const QString draftReady = DeliveryTexts::pastedOriginalDraftReady(language);
    const QString emptyAnswer = DeliveryTexts::organizerReturnedEmpty(language);
    const QString failed = DeliveryTexts::organizeFailed(language);
    const QString noUsableDraft = DeliveryTexts::noUsableDraft(language);

    // A changed text settles the matter first; feedback then merely picks between two wordings,
    // and missing feedback gives the general one.
    if (commitText != rawText)
        return feedback && feedback->startsWith(punctuationOnly) ? punctuationOnly : pasted;
    if (feedback) {
        if (*feedback == noModel)
            return *feedback;
        // The bare phrase is returned, dropping any detail that follows it; the draft-ready case
        // below passes the whole feedback on.
        if (feedback->startsWith(unchanged))
            return unchanged;
        if (feedback->startsWith(pasted))
            return pasted;
        if (feedback->startsWith(draftReady))
            return *feedback;
        if (feedback->startsWith(emptyAnswer) || feedback->startsWith(failed))
            return noUsableDraft;
    }
    // Reached without feedback or with one that matches no known phrase.
    return structuredAdviceAccepted ? unchanged : noUsableDraft;
}

std::optional<DeliveryNotice> ShortDictationNotices::structureStart(const QString& text,
    const AppSettings& settings, const std::function<QString(qint64 inputChars)>& message)
{
    const qint64 count = structureContentLength(text);
    // With a threshold of 20, a count of 20 shows nothing and 21 does; a threshold below 1 turns
    // the length test off.
    const qint64 threshold = settings.structureSkipBelowChars();
    // A shorter text shows nothing: the structure step skips it.
    if (!(threshold < 1 || threshold < count))
        return std::nullopt;
    const double timeout = settings.structureProviderStorage() == QStringLiteral("cloud")
        ? settings.structureCloudTimeoutSeconds()
        : settings.structureTimeoutSeconds();
    // A time-out of 10 seconds gives 12; one of 2 gives 4, raised to 5. `message` must hold a
    // callable, since calling an empty std::function throws.
    return DeliveryNotice { message(count), std::max(timeout + 2.0, 5.0) };
}

qint64 ShortDictationNotices::structureContentLength(const QString& text)
{
    qint64 count = 0;
    // Going through UTF-32 counts a surrogate pair once: a letter, a space and one emoji of two
    // QChars give 2.
    for (char32_t scalar : QStringView(text).toUcs4()) {
        if (!TextTrimming::isWhitespaceOrNewline(scalar))
            ++count;
    }
    return count;
}

} // namespace velmora
