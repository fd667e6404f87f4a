/*
 * Turns the settings, the dictated text and an error into the small values the step needs: a
 * language, a time budget, a duration estimate, a toast text or a name for a failure. The
 * functions are static and keep no state, so each answer follows the settings as they are at the
 * call. The start toast builds on two of the others: it asks whether the provider counts as local
 * and, if so, picks its text by the estimate.
 */
#include "VelmoraTrovik/llm/ShortDictationStructureStep.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/llm/LanguageModelTexts.h"
#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/values/StructureMode.h"

#include <algorithm>
#include <cmath>

namespace velmora {

// An explicit recognition language wins over the interface language. With automatic recognition
// the switch breaks out and the interface language is returned, so there is always an answer.
AppLanguage ShortDictationStructureStep::structureLanguage(const AppSettings& settings)
{
    switch (parseRecognitionLanguage(settings.recognitionLanguage())) {
    case RecognitionLanguage::zhCN:
        return AppLanguage::zhCN;
    case RecognitionLanguage::zhTW:
        return AppLanguage::zhTW;
    case RecognitionLanguage::en:
        return AppLanguage::en;
    case RecognitionLanguage::automatic:
        break;
    }
    return settings.appLanguage();
}

// Both Chinese variants share the hint "zh". Unlike structureLanguage, automatic recognition gives
// no hint here instead of falling back to the interface language.
std::optional<QString> ShortDictationStructureStep::structureSanitizerLanguageHint(
    const AppSettings& settings)
{
    switch (parseRecognitionLanguage(settings.recognitionLanguage())) {
    case RecognitionLanguage::zhCN:
    case RecognitionLanguage::zhTW:
        return QStringLiteral("zh");
    case RecognitionLanguage::en:
        return QStringLiteral("en");
    case RecognitionLanguage::automatic:
        break;
    }
    return std::nullopt;
}

bool ShortDictationStructureStep::usesLocalStructureTimeout(const AppSettings& settings, const StructureMode&)
{
    // Any stored value other than exactly "cloud" counts as local, an empty or unknown one too.
    // The mode has no influence.
    return settings.structureProviderStorage() != QLatin1String("cloud");
}

qint64 ShortDictationStructureStep::structureContentLength(const QString& text)
{
    qint64 count = 0;
    // Counting UTF-32 code points makes a character outside the basic plane count once, not as two
    // surrogates.
    for (char32_t scalar : text.toUcs4()) {
        if (!TextTrimming::isWhitespaceOrNewline(scalar))
            ++count;
    }
    return count;
}

// The negated comparison also catches NaN, which `configuredSeconds < 5.0` would let through to
// std::min and so turn into 240. For example, 3 gives 5, 90 stays 90 and 600 gives 240.
double ShortDictationStructureStep::localStructureTimeoutSeconds(double configuredSeconds, qint64)
{
    // The user's own time-out bounds the whole wait: the dictated text is
    // pasted when it runs out, however long the text.
    if (!(configuredSeconds >= 5.0))
        return 5.0;
    return std::min(240.0, configuredSeconds);
}

// Reckons 0.15 seconds per character, with a negative length taken as 0. So 10 characters give
// 1.5, rounded to 2, and 400 give 60.
qint64 ShortDictationStructureStep::structureDurationEstimateSeconds(qint64 contentLength)
{
    // std::round rounds halves away from zero.
    return qint64(std::round(double(std::max<qint64>(contentLength, 0)) * 0.15));
}

QString ShortDictationStructureStep::structureStartToastMessage(
    qint64 inputChars, const AppSettings& settings, const StructureMode& mode)
{
    const AppLanguage language = settings.appLanguage();
    if (usesLocalStructureTimeout(settings, mode)) {
        const qint64 estimate = structureDurationEstimateSeconds(inputChars);
        // The estimate is already rounded: 403 characters give 60 and keep the plain toast, 404
        // give 61 and get the long one.
        if (estimate > 60)
            return SettingsL10n::longInputStructureEstimateToast(language, inputChars, estimate);
    }
    return LanguageModelTexts::structureStartToast(language);
}

bool ShortDictationStructureStep::shouldOfferSpeedHint(
    const AppSettings& settings, qint64 latencyMs, const std::optional<QString>& errorDescription)
{
    // This and the cloud check come first, so neither a slow run nor an error text can override
    // them. The flag is only read here; setting it is left to the caller.
    if (settings.structureSpeedHintShown())
        return false;
    if (settings.structureProviderStorage() == QLatin1String("cloud"))
        return false;
    if (latencyMs > 30000)
        return true;
    // A missing description becomes an empty text, which matches nothing. Lowering the case lets
    // "Timeout" match as well.
    const QString lowered = errorDescription.value_or(QString()).toLower();
    return lowered.contains(QStringLiteral("超时")) || lowered.contains(QStringLiteral("timeout"))
        || lowered.contains(QStringLiteral("404"));
}

QString ShortDictationStructureStep::structureErrorKind(const Error& error)
{
    const StructureError* structure = error.as<StructureError>();
    if (!structure)
        return QStringLiteral("engineError");
    using K = StructureError::Kind;
    // There is no default case, so a compiler that checks enum switches can report a new kind
    // without a name. Several kinds share a name, so the name alone does not give the kind back.
    switch (structure->kind) {
    case K::modelMissing:
        return QStringLiteral("modelMissing");
    case K::http:
    case K::unauthorized:
        return QStringLiteral("httpError");
    case K::providerUnavailable:
        return QStringLiteral("providerUnavailable");
    case K::underlying:
        return QStringLiteral("engineError");
    case K::emptyTranscript:
        return QStringLiteral("engineNoResult");
    case K::emptyResponse:
        return QStringLiteral("emptyResponse");
    case K::thinkingOnly:
        return QStringLiteral("thinkingOnly");
    case K::queueDeadline:
        return QStringLiteral("queueDeadline");
    case K::loadTimeout:
        return QStringLiteral("loadTimeout");
    case K::firstTokenTimeout:
        return QStringLiteral("firstTokenTimeout");
    case K::inferenceTimeout:
    case K::cloudResponseDeadline:
    case K::cloudFirstResponseTimeout:
    case K::cloudResponseIdleTimeout:
        return QStringLiteral("inferenceTimeout");
    case K::totalDeadline:
    case K::timeout:
        return QStringLiteral("totalDeadline");
    case K::inputTruncated:
        return QStringLiteral("inputTruncated");
    case K::outputTruncated:
        return QStringLiteral("outputTruncated");
    case K::malformedResponse:
        return QStringLiteral("malformedResponse");
    case K::endpointNotFound:
        return QStringLiteral("endpointNotFound");
    case K::cancelled:
        return QStringLiteral("cancelled");
    case K::superseded:
        return QStringLiteral("superseded");
    }
    return QStringLiteral("engineError");
}

} // namespace velmora
