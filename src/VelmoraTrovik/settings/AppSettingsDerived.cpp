/*
 * Turns stored setting texts and one environment variable into typed values, and performs the two
 * writes that touch several keys together. Engine reads ask the environment first and fall back to
 * the stored text, while the silence time-out and the structure providers come from storage alone.
 * Nothing is cached here, so a changed key or variable shows at the next call. Unrecognised stored
 * text ends in a fallback value rather than an error.
 */
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/values/DeliveryEngine.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"

#include <cmath>

namespace velmora {

namespace {

const QString kDeliveryEngineVariable = QStringLiteral("VELMORA_DELIVERY_ENGINE");

std::optional<QString> trimmedNonEmpty(const QString& text)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

StructureProviderKind providerFromStorage(const QString& stored)
{
    // Only the exact text "cloud" selects the cloud; an empty, differently cased or unknown value
    // stays on local HTTP.
    return stored == u"cloud" ? StructureProviderKind::cloud : StructureProviderKind::localHTTP;
}

} // namespace

std::optional<QString> AppSettings::normalizedOptionalModel(const QString& name)
{
    return trimmedNonEmpty(name);
}

QString AppSettings::environmentEngineText() const
{
    // Calling an empty std::function would throw, so an environment without a reader counts as a
    // variable that is not set.
    if (!m_environment.variable)
        return {};
    return TextTrimming::trimmedWhitespacesAndNewlines(
        m_environment.variable(kDeliveryEngineVariable).value_or(QString()));
}

DeliveryEngine AppSettings::deliveryEngine() const
{
    if (const auto overridden = parseDeliveryEngine(environmentEngineText()))
        return *overridden;
    const QString stored = deliveryEngineStorage();
    if (stored == u"qwen3Asr")
        return DeliveryEngine::qwen3Asr;
    if (stored == u"apple")
        return DeliveryEngine::apple;
    // Anything unrecognised takes the registered default, the engine that
    // runs here.
    return DeliveryEngine::whisper;
}

void AppSettings::setDeliveryEngine(DeliveryEngine engine)
{
    // Both keys are written before the signal, so a directly connected listener never reads the
    // new engine beside the old recognizer.
    setDeliveryEngineStorage(toString(engine));
    setShortDictationRecognizerIDStorage(toString(engine));
    Q_EMIT objectWillChange();
}

QString AppSettings::shortDictationRecognizerID() const
{
    // An override naming no engine still counts here: "foo" is returned as it stands, while
    // deliveryEngine() ignores it and reads the stored engine.
    if (const QString overridden = environmentEngineText(); !overridden.isEmpty()) {
        if (const auto engine = parseDeliveryEngine(overridden))
            return toString(*engine);
        return overridden;
    }
    const QString stored = TextTrimming::trimmedWhitespacesAndNewlines(shortDictationRecognizerIDStorage());
    // A stored text that names an engine is not returned itself; the engine key decides. With
    // "qwen3" stored here, "apple" as the engine and no override, the result is apple.
    if (!stored.isEmpty() && !parseDeliveryEngine(stored))
        return stored;
    return toString(deliveryEngine());
}

LongSessionEngine AppSettings::longSessionDeliveryEngine() const
{
    // An override of apple matches neither branch and leaves the choice to the stored value.
    if (const auto overridden = parseDeliveryEngine(environmentEngineText())) {
        if (*overridden == DeliveryEngine::qwen3Asr)
            return LongSessionEngine::qwen3Asr;
        if (*overridden == DeliveryEngine::whisper)
            return LongSessionEngine::whisper;
    }
    // Unknown text falls to qwen3Asr here, whereas deliveryEngine() falls to whisper.
    return longSessionDeliveryEngineStorage() == u"whisper" ? LongSessionEngine::whisper
                                                            : LongSessionEngine::qwen3Asr;
}

std::optional<double> AppSettings::configuredSilenceTimeout() const
{
    const QString text = silenceTimeout();
    // The empty check must come before front() and back(), which need at least one character.
    if (text == u"off" || text.isEmpty())
        return std::nullopt;
    // Surrounding blanks make the text no number; toDouble would skip them.
    if (text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    // A zero, negative, infinite or NaN time-out would stop a dictation at
    // once or never; only a real positive duration is a time-out.
    if (!ok || !std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    return seconds;
}

StructureProviderKind AppSettings::structureProvider() const
{
    return providerFromStorage(structureProviderStorage());
}

StructureProviderKind AppSettings::effectiveLongSessionStructureProvider() const
{
    return providerFromStorage(useSeparateLongSessionStructureAI() ? longSessionStructureProviderStorage()
                                                                   : structureProviderStorage());
}

void AppSettings::ensureLongSessionCloudConnectionSeeded(const CancellationToken& cancel)
{
    if (!useSeparateLongSessionStructureAI() || longSessionStructureCloudConnectionSeeded())
        return;
    // Any address, acknowledgement or host already present marks the connection as touched, and
    // the keyring is then not asked.
    bool untouched = TextTrimming::isBlank(longSessionStructureCloudBaseURL()) && !longSessionCloudPrivacyAcknowledged()
        && longSessionCloudPrivacyAcknowledgedHost().isEmpty();
    if (untouched) {
        const std::optional<QString> longKey = longSessionStructureCloudAPIKeyStorage(cancel);
        // No value means the wait was ended, an empty one that no key is stored. Returning before
        // the flag is set keeps the next call able to try.
        if (!longKey)
            return;
        untouched = longKey->isEmpty();
    }
    if (untouched) {
        // Both keys are known before anything is copied.
        const std::optional<QString> shortKey = structureCloudAPIKeyStorage(cancel);
        if (!shortKey)
            return;
        setLongSessionStructureCloudBaseURL(structureCloudBaseURL());
        setLongSessionStructureCloudAPIKeyStorage(*shortKey, cancel);
        // The acknowledgement holds for one host, so it is copied along with the base URL it
        // belongs to.
        setLongSessionCloudPrivacyAcknowledged(cloudPrivacyAcknowledged());
        setLongSessionCloudPrivacyAcknowledgedHost(cloudPrivacyAcknowledgedHost());
    }
    // Set even when nothing was copied, so a connection the user empties later is not filled
    // again.
    setLongSessionStructureCloudConnectionSeeded(true);
    Q_EMIT objectWillChange();
}

} // namespace velmora
