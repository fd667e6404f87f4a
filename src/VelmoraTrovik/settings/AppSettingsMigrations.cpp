/*
 * Brings stored preferences up to the keys and values the settings now use. runMigrations passes
 * one UserDefaults through a fixed series of steps, and that store is all they share, so a later
 * step sees what an earlier one wrote. Some steps are guarded by a flag and do their work once;
 * others run every time and must find nothing left to change on a second pass. Strings are read
 * through a helper that ignores values of another type, and writes go through one that logs a
 * failure and lets the migration carry on.
 */
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/values/DeliveryEngine.h"
#include "VelmoraTrovik/values/QwenAsrModelVariant.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"
#include "VelmoraTrovik/values/HotkeyBinding.h"
#include "VelmoraTrovik/values/RecordingShortcutChord.h"

namespace velmora {

namespace {

bool flagIsSet(const UserDefaults& defaults, const char* flag)
{
    return defaults.boolValue(QString::fromLatin1(flag));
}

void store(UserDefaults& defaults, const QString& key, const QVariant& value)
{
    if (const auto written = defaults.set(key, value); !written)
        TROVLOG_ERROR(Trovlog::general, "AppSettings: migration write of %{public}s failed", key);
}

void setFlag(UserDefaults& defaults, const char* flag)
{
    store(defaults, QString::fromLatin1(flag), true);
}

// The string of a key only when a string is stored there.
std::optional<QString> storedString(const UserDefaults& defaults, const QString& key)
{
    const auto value = defaults.object(key);
    if (!value || value->typeId() != QMetaType::QString)
        return std::nullopt;
    return value->toString();
}

} // namespace

// Tries the exact engine name first and falls back to lower-case aliases, so hand-typed forms
// still count: " Qwen3-ASR\n" is trimmed, lowered to "qwen3-asr" and read as qwen3Asr. Text that
// neither step knows gives no engine rather than a default, which lets callers tell an unknown
// value from a choice.
std::optional<DeliveryEngine> AppSettings::parseDeliveryEngine(const QString& text)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(text);
    if (const auto exact = deliveryEngineFromString(trimmed))
        return exact;
    const QString lower = trimmed.toLower();
    for (const char* alias : {"qwen", "qwen3", "qwen3asr", "qwen3-asr", "qwen3_asr"}) {
        if (lower == QLatin1String(alias))
            return DeliveryEngine::qwen3Asr;
    }
    if (lower == u"whisper")
        return DeliveryEngine::whisper;
    if (lower == u"apple")
        return DeliveryEngine::apple;
    return std::nullopt;
}

// The order matters. The cloud service label is derived from the base URL, so it must be worked
// out before the preset URLs are cleared. The Fn trigger step reads "recordingShortcut" before the
// hotkey step may rewrite it, and the hotkey step prefers the chord that the V2 step has just
// stored.
void AppSettings::runMigrations(UserDefaults& defaults)
{
    migrateRecognitionModelSelection(defaults);
    migrateLegacySharedStructureModelIfNeeded(defaults);
    migrateLegacyCloudServiceIfNeeded(defaults);
    migratePresetCloudFieldsToManualEntryIfNeeded(defaults);
    migrateLegacyCloudTimeoutIfNeeded(defaults);
    migrateHiddenAppleIntelligenceProviderIfNeeded(defaults);
    migrateLegacyFnDefaultTriggerToToggleIfNeeded(defaults);
    migrateRecordingShortcutV2IfNeeded(defaults);
    migrateRecordingHotkeyBindingIfNeeded(defaults);
}

void AppSettings::migrateRecognitionModelSelection(UserDefaults& defaults)
{
    const QString longVariantKey = QStringLiteral("longSessionQwenModelVariant");
    const QString legacyVariantKey = QStringLiteral("qwenAsrModelVariant");
    // An existing value under the new key wins; the legacy one is copied only when the new key is
    // absent, and is parsed first so that a variant name in its current form is stored.
    if (!defaults.object(longVariantKey)) {
        if (const auto legacy = storedString(defaults, legacyVariantKey))
            store(defaults, longVariantKey, toString(parseQwenAsrModelVariant(*legacy)));
    }
    // Sits before the flag check, so a legacy key that turns up again later is still dropped.
    if (defaults.object(legacyVariantKey))
        (void)defaults.remove(legacyVariantKey);

    // The rest must not run twice: it ends by setting "deliveryEngine" to Whisper, which a second
    // run would take as the first local choice and so turn a Qwen long session into Whisper.
    if (flagIsSet(defaults, "recognitionRoleSplitMigrationV1"))
        return;

    const auto engineAt = [&](const char* key) -> std::optional<DeliveryEngine> {
        const auto text = storedString(defaults, QString::fromLatin1(key));
        return text ? parseDeliveryEngine(*text) : std::nullopt;
    };
    const QString recognizerID = TextTrimming::trimmedWhitespacesAndNewlines(
        storedString(defaults, QStringLiteral("shortDictationRecognizerID")).value_or(QString()));
    // Listed by precedence, since the loop below stops at the first usable entry.
    const std::optional<DeliveryEngine> sources[] = {
        engineAt("deliveryEngine"),
        engineAt("longSessionDeliveryEngine"),
        recognizerID.isEmpty() ? std::nullopt : parseDeliveryEngine(recognizerID),
    };
    std::optional<DeliveryEngine> firstLocal;
    for (const auto& source : sources) {
        // Apple and unreadable entries are passed over rather than ending the search. With
        // "deliveryEngine" at "apple" and "longSessionDeliveryEngine" at "qwen", the second entry
        // is taken and long sessions stay on qwen3Asr. If no entry qualifies, the comparison below
        // is false and Whisper is chosen.
        if (source && *source != DeliveryEngine::apple) {
            firstLocal = source;
            break;
        }
    }
    // Without a platform recogniser Whisper is the default local engine, so
    // only an explicit earlier Qwen choice keeps Qwen.
    const bool longIsQwen = firstLocal == DeliveryEngine::qwen3Asr;
    store(defaults, QStringLiteral("longSessionDeliveryEngine"),
          longIsQwen ? QStringLiteral("qwen3Asr") : QStringLiteral("whisper"));

    // Read again after the legacy copy above, so a variant moved there reaches both roles, which
    // start out with the same one.
    const QString variant = toString(parseQwenAsrModelVariant(storedString(defaults, longVariantKey)));
    store(defaults, longVariantKey, variant);
    store(defaults, QStringLiteral("shortDictationQwenModelVariant"), variant);

    // The old shared tier carries over to long sessions; a missing or unknown tier becomes small.
    const auto tier = whisperModelTierFromString(
        storedString(defaults, QStringLiteral("whisperModelTier")).value_or(QString()));
    store(defaults, QStringLiteral("longSessionWhisperModelTier"), toString(tier.value_or(WhisperModelTier::small)));

    // Short dictation starts on the default engine, which here is Whisper.
    store(defaults, QStringLiteral("deliveryEngine"), toString(DeliveryEngine::whisper));
    // Only a blank ID or one that names an engine is replaced. Any other ID is left as it was.
    if (recognizerID.isEmpty() || parseDeliveryEngine(recognizerID))
        store(defaults, QStringLiteral("shortDictationRecognizerID"), toString(DeliveryEngine::whisper));

    setFlag(defaults, "recognitionRoleSplitMigrationV1");
}

void AppSettings::migrateLegacySharedStructureModelIfNeeded(UserDefaults& defaults)
{
    if (flagIsSet(defaults, "structureModelRoleSplitMigrationV1"))
        return;
    const QString shortKey = QStringLiteral("structureLocalHTTPModel");
    const QString longKey = QStringLiteral("longSessionStructureLocalHTTPModel");
    const auto shortModel = storedString(defaults, shortKey);
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(shortModel.value_or(QString()));
    const auto longModel = storedString(defaults, longKey);
    // A value that is not a string also counts as free, because it reads as blank here. Only a
    // non-blank string is treated as the user's own long-session model and kept.
    const bool longIsFree =
        !defaults.object(longKey) || TextTrimming::isBlank(longModel.value_or(QString()));
    // With " gemma4:12b" as the short model and no long one, the long key gets "gemma4:12b" and
    // the short key "qwen3.5:4b". If the long key is taken, the short key is still switched and
    // the long one stays. Other models are not touched.
    if (shortModel && (trimmed == u"gemma4:e4b" || trimmed == u"gemma4:12b")) {
        if (longIsFree)
            store(defaults, longKey, trimmed);
        store(defaults, shortKey, QStringLiteral("qwen3.5:4b"));
    }
    setFlag(defaults, "structureModelRoleSplitMigrationV1");
}

// Has no flag, so the label is derived afresh from the stored URL on every run and follows a URL
// edited in between.
void AppSettings::migrateLegacyCloudServiceIfNeeded(UserDefaults& defaults)
{
    const auto baseURL = storedString(defaults, QStringLiteral("structureCloudBaseURL"));
    // A blank URL names no service. Reading it as "custom" would rewrite the
    // label on the launch after migration 4 clears a preset URL, and after
    // every reset, so a second launch would change what the first left.
    if (!baseURL || TextTrimming::isBlank(*baseURL))
        return;
    const QString lower = baseURL->toLower();
    QString service = QStringLiteral("custom");
    if (lower.contains(u"deepseek"))
        service = QStringLiteral("deepSeek");
    else if (lower.contains(u"moonshot") || lower.contains(u"kimi"))
        service = QStringLiteral("kimi");
    else if (lower.contains(u"openai"))
        service = QStringLiteral("openAI");
    const QString serviceKey = QStringLiteral("structureCloudService");
    // A missing label never equals the derived one, so it is written; an equal label saves the
    // write.
    if (storedString(defaults, serviceKey) == service)
        return;
    store(defaults, serviceKey, service);
}

void AppSettings::migratePresetCloudFieldsToManualEntryIfNeeded(UserDefaults& defaults)
{
    if (flagIsSet(defaults, "manualCloudFieldsMigrationV1"))
        return;
    const QStringList presetBaseURLs{QStringLiteral("https://api.deepseek.com/v1"),
                                     QStringLiteral("https://api.openai.com/v1"),
                                     QStringLiteral("https://api.moonshot.cn/v1")};
    const QStringList presetModels{QStringLiteral("deepseek-chat"),     QStringLiteral("deepseek-reasoner"),
                                   QStringLiteral("gpt-4o-mini"),       QStringLiteral("gpt-4.1-mini"),
                                   QStringLiteral("gpt-4.1"),           QStringLiteral("kimi-k2.5"),
                                   QStringLiteral("kimi-k2-turbo-preview")};
    const auto clearIfIn = [&](const QString& key, const QStringList& presets) {
        const auto value = storedString(defaults, key);
        if (value && presets.contains(*value, Qt::CaseSensitive))
            store(defaults, key, QString());
    };
    clearIfIn(QStringLiteral("structureCloudBaseURL"), presetBaseURLs);
    clearIfIn(QStringLiteral("structureCloudModel"), presetModels);
    clearIfIn(QStringLiteral("longSessionStructureCloudModel"), presetModels);
    setFlag(defaults, "manualCloudFieldsMigrationV1");
}

void AppSettings::migrateLegacyCloudTimeoutIfNeeded(UserDefaults& defaults)
{
    if (flagIsSet(defaults, "cloudTimeout90MigrationV1"))
        return;
    const QString key = QStringLiteral("structureCloudTimeoutSeconds");
    // A missing timeout and anything up to and including 30 become 90, while 31 or 45 is kept. The
    // negated comparison also catches NaN, which is never greater than 30.
    if (!defaults.object(key) || !(defaults.doubleValue(key) > 30))
        store(defaults, key, 90.0);
    setFlag(defaults, "cloudTimeout90MigrationV1");
}

// Runs without a flag, so "foundationModels" is replaced whenever it is found, for either role.
// Other providers, and a key with no string, are left alone.
void AppSettings::migrateHiddenAppleIntelligenceProviderIfNeeded(UserDefaults& defaults)
{
    for (const char* name : {"structureProvider", "longSessionStructureProvider"}) {
        const QString key = QString::fromLatin1(name);
        if (storedString(defaults, key) == u"foundationModels")
            store(defaults, key, QStringLiteral("localHTTP"));
    }
}

void AppSettings::migrateLegacyFnDefaultTriggerToToggleIfNeeded(UserDefaults& defaults)
{
    if (flagIsSet(defaults, "fnDefaultTriggerToggleMigrationV1"))
        return;
    // With no shortcut stored, Fn is assumed, so such settings are migrated as well.
    const QString shortcut =
        storedString(defaults, QStringLiteral("recordingShortcut")).value_or(QStringLiteral("Fn"));
    const QString modeKey = QStringLiteral("recordingTriggerMode");
    // Only an explicit "hold" is changed; a missing mode is not filled in.
    if (shortcut.compare(u"Fn", Qt::CaseInsensitive) == 0 && storedString(defaults, modeKey) == u"hold")
        store(defaults, modeKey, QStringLiteral("toggle"));
    setFlag(defaults, "fnDefaultTriggerToggleMigrationV1");
}

// A stored chord that decodes serves as the done mark in place of a flag. Absent or undecodable
// data is rebuilt from the legacy token, and if that fails nothing is written and the next run
// tries again.
void AppSettings::migrateRecordingShortcutV2IfNeeded(UserDefaults& defaults)
{
    if (RecordingShortcutChord::decode(defaults.data(QStringLiteral("recordingShortcutV2"))))
        return;
    const auto token = storedString(defaults, QStringLiteral("recordingShortcut"));
    if (!token)
        return;
    const auto chord = RecordingShortcutChord::migrateLegacy(*token);
    if (!chord)
        return;
    const QByteArray encoded = chord->encode();
    if (!encoded.isEmpty())
        store(defaults, QStringLiteral("recordingShortcutV2"), encoded);
}

void AppSettings::migrateRecordingHotkeyBindingIfNeeded(UserDefaults& defaults)
{
    if (HotkeyBinding::decode(defaults.data(QStringLiteral("recordingHotkeyBinding"))))
        return;
    std::optional<HotkeyBinding> binding;
    if (const auto chord = RecordingShortcutChord::decode(defaults.data(QStringLiteral("recordingShortcutV2"))))
        binding = HotkeyBinding::fromChord(*chord);
    // The legacy token is the fallback for when the V2 data gave no binding.
    if (!binding) {
        if (const auto token = storedString(defaults, QStringLiteral("recordingShortcut"))) {
            if (const auto chord = RecordingShortcutChord::migrateLegacy(*token))
                binding = HotkeyBinding::fromChord(*chord);
        }
    }
    if (!binding)
        return;
    const QByteArray encoded = binding->encode();
    if (encoded.isEmpty())
        return;
    // The display text is written along with the binding so that the plain shortcut string names
    // the same keys. An empty encoding has already returned, leaving both keys as they were.
    store(defaults, QStringLiteral("recordingHotkeyBinding"), encoded);
    store(defaults, QStringLiteral("recordingShortcut"), binding->displayText());
}

} // namespace velmora
