#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/settings/CloudApiKeyStore.h"
#include "VelmoraTrovik/settings/SettingsGroup.h"
#include "VelmoraTrovik/settings/StructureLocalModelHeal.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class UserDefaults;
struct HotkeyBinding;
struct RecordingShortcutChord;
template <class Value> class DecodedSettingsCache;
struct AppSettingsDecodedCaches;
enum class DeliveryEngine;
enum class LongSessionEngine;
enum class StructureProviderKind;

// What the settings store reads from the process around it; tests replace it.
struct AppSettingsEnvironment {
    // The user's preferred interface languages, most preferred first.
    std::function<QStringList()> preferredLanguages;
    // One environment variable of the process; nothing when it is not set.
    std::function<std::optional<QString>(const QString& name)> variable;

    // The system's languages and the real process environment.
    static AppSettingsEnvironment system();
};

// The settings of the whole application: typed views of keys in the user
// defaults. No value is copied: each read returns what is stored under its
// key, else the key's default, so every instance over the same defaults sees
// a write through any other at once. Instances are cheap; create one where
// settings are needed.
//
// A plain property write does not emit objectWillChange; the operations that
// do say so. settingsChanged() follows every change of the underlying
// defaults (on the main thread, after the change).
//
// Reads and writes may come from any thread; objectWillChange is emitted on
// the thread of the call that emits it.
//
// Values derived with the help of higher areas are computed there, over an
// instance of this class: the structure runtime configurations in llm/, the
// record-folder profiles in records/, the long-session hotwords in
// sessions/ and the short-dictation correction snapshot in dictation/.
class AppSettings final : public QObject, private SettingsGroup {
    Q_OBJECT

public:
    // The application's settings: over its defaults, the API-key store it
    // shares with every settings object of the process, and the system.
    AppSettings(UserDefaults& defaults, CloudApiKeyStore& apiKeys,
        AppSettingsEnvironment environment = AppSettingsEnvironment::system(), QObject* parent = nullptr);
    // Over the given (or the standard) defaults with an API-key store of its
    // own that has no keyring: keys written through it last only as long as
    // this object. For code that reads no API keys, such as tests and tools.
    AppSettings();
    explicit AppSettings(UserDefaults& defaults);
    ~AppSettings() override;

    // Run once at launch, before anything reads settings: the one-time
    // migrations of older stored values, then the registered defaults, with
    // "appLanguage" chosen from `preferredLanguages`. Never overrides a stored
    // value and persists nothing of its own.
    static void registerLaunchDefaults(UserDefaults& defaults, const QStringList& preferredLanguages);
    static void registerLaunchDefaults(const QStringList& preferredLanguages);

    // The one-time migrations of values stored by older builds, in the order
    // registerLaunchDefaults runs them. Each works on stored values only and
    // is safe to run again: it is guarded by a flag key or finds nothing to do.
    static void migrateRecognitionModelSelection(UserDefaults& defaults);
    static void migrateLegacySharedStructureModelIfNeeded(UserDefaults& defaults);
    static void migrateLegacyCloudServiceIfNeeded(UserDefaults& defaults);
    static void migratePresetCloudFieldsToManualEntryIfNeeded(UserDefaults& defaults);
    static void migrateLegacyCloudTimeoutIfNeeded(UserDefaults& defaults);
    static void migrateHiddenAppleIntelligenceProviderIfNeeded(UserDefaults& defaults);
    static void migrateLegacyFnDefaultTriggerToToggleIfNeeded(UserDefaults& defaults);
    static void migrateRecordingShortcutV2IfNeeded(UserDefaults& defaults);
    static void migrateRecordingHotkeyBindingIfNeeded(UserDefaults& defaults);

    // Lenient engine name: a trimmed raw value, else a lower-case alias
    // ("qwen", "qwen3", "qwen3-asr", ...); nothing for anything else.
    static std::optional<DeliveryEngine> parseDeliveryEngine(const QString& text);
    // The trimmed model name; nothing when that is empty.
    static std::optional<QString> normalizedOptionalModel(const QString& name);

    // Derived values, computed afresh from the stored values at every call.
    // "VELMORA_DELIVERY_ENGINE" in the environment overrides the stored
    // engines at every read; stored values are matched exactly.
    DeliveryEngine deliveryEngine() const;
    // Stores the engine as both the engine and the final recognizer, then
    // emits objectWillChange once.
    void setDeliveryEngine(DeliveryEngine engine);
    // The final short-dictation recognizer: an engine's raw value, or a
    // custom identifier that names no engine.
    QString shortDictationRecognizerID() const;
    LongSessionEngine longSessionDeliveryEngine() const;
    // Seconds of silence that end a dictation; nothing means no time-out.
    std::optional<double> configuredSilenceTimeout() const;
    StructureProviderKind structureProvider() const;
    StructureProviderKind effectiveLongSessionStructureProvider() const;
    // With separate long-session models on, copies the short-dictation cloud
    // connection into a still untouched long-session one, once. When
    // `cancel` ends a wait for the keyring first, nothing is copied and the
    // next call tries again.
    void ensureLongSessionCloudConnectionSeeded(const CancellationToken& cancel = {});

    // Restores the defaults; the API keys too when `clearAPIKey` is set
    // (cleared for the session at once, without waiting for the keyring).
    // Leaves the split default, the folder order and the migration flags.
    void resetToDefaults(bool clearAPIKey);

    // Stores a legacy token ("Fn", a middle-mouse token, ...) as the whole
    // recording shortcut, drops the chord and the binding, emits
    // objectWillChange and posts hotkeyBindingsChanged.
    void setRecordingShortcut(const QString& token);

    // The interface language: the stored raw value when it is exactly one,
    // else the preferred-language rule over the current preferred languages.
    AppLanguage appLanguage() const;

    // Where the record-folder profile reader (records/) keeps the decoded
    // profiles blob of this instance; only that reader knows the value's type.
    DecodedSettingsCache<std::shared_ptr<const void>>& folderProfilesCache() const;

    // The recording shortcut: a binding wins over a chord, a chord over the
    // legacy token. Writes post hotkeyBindingsChanged.
    std::optional<RecordingShortcutChord> recordingShortcutV2() const;
    std::optional<HotkeyBinding> recordingHotkeyBinding() const;
    // A binding also becomes the token (its display text) and drops the
    // chord; nothing clears only the binding.
    void setRecordingHotkeyBinding(const std::optional<HotkeyBinding>& binding);
    QString effectiveRecordingShortcutDisplay() const;

    // The cloud privacy acknowledgement is bound to the host it was given
    // for. Acknowledging stores the current base URL's host; without an
    // allowed host nothing changes and the answer is false. Syncing drops an
    // acknowledgement whose host no longer matches the base URL.
    bool acknowledgeCloudPrivacyForCurrentBaseURL();
    bool acknowledgeLongSessionCloudPrivacyForCurrentBaseURL();
    void syncCloudPrivacyAcknowledgementWithCurrentHost();
    void syncLongSessionCloudPrivacyAcknowledgementWithCurrentHost();

    // The keys with their registered defaults (for tests and diagnostics).
    static QVariantMap registeredDefaults(AppLanguage language);

    UserDefaults& defaults() const { return m_defaults; }
    // The process and service operations this instance was built with.
    const AppSettingsEnvironment& environment() const { return m_environment; }

    // One getter and setter per stored setting.
    QString appLanguageRaw() const;
    void setAppLanguageRaw(const QString& value);
    QString recognitionLanguage() const;
    void setRecognitionLanguage(const QString& value);
    QString appThemePreferenceStorage() const;
    void setAppThemePreferenceStorage(const QString& value);
    QString recordingShortcutStorage() const;
    void setRecordingShortcutStorage(const QString& value);
    QByteArray recordingShortcutV2Storage() const;
    void setRecordingShortcutV2Storage(const QByteArray& value);
    QByteArray recordingHotkeyBindingStorage() const;
    void setRecordingHotkeyBindingStorage(const QByteArray& value);
    QString recordingTriggerModeStorage() const;
    void setRecordingTriggerModeStorage(const QString& value);
    QString workspaceSplitDefaultStorage() const;
    void setWorkspaceSplitDefaultStorage(const QString& value);
    bool shortRecordArchiveEnabled() const;
    void setShortRecordArchiveEnabled(bool value);
    QString shortRecordArchiveRootPathStorage() const;
    void setShortRecordArchiveRootPathStorage(const QString& value);
    QString silenceTimeout() const;
    void setSilenceTimeout(const QString& value);
    bool realtimeRecognition() const;
    void setRealtimeRecognition(bool value);
    QString customRecognitionPhrases() const;
    void setCustomRecognitionPhrases(const QString& value);
    QString aiHotwordLibraryText() const;
    void setAiHotwordLibraryText(const QString& value);
    QByteArray shortContextualCorrectionRulesData() const;
    void setShortContextualCorrectionRulesData(const QByteArray& value);
    QByteArray longSessionFolderLibraryData() const;
    void setLongSessionFolderLibraryData(const QByteArray& value);
    QString shortDictationRecognizerIDStorage() const;
    void setShortDictationRecognizerIDStorage(const QString& value);
    QString deliveryEngineStorage() const;
    void setDeliveryEngineStorage(const QString& value);
    QString qwenAsrModelVariantStorage() const;
    void setQwenAsrModelVariantStorage(const QString& value);
    QString longSessionDeliveryEngineStorage() const;
    void setLongSessionDeliveryEngineStorage(const QString& value);
    QString longSessionQwenModelVariantStorage() const;
    void setLongSessionQwenModelVariantStorage(const QString& value);
    QString longSessionWhisperModelTierStorage() const;
    void setLongSessionWhisperModelTierStorage(const QString& value);
    QString whisperModelTierStorage() const;
    void setWhisperModelTierStorage(const QString& value);
    QString postDictationActionStorage() const;
    void setPostDictationActionStorage(const QString& value);
    QString structureModeId() const;
    void setStructureModeId(const QString& value);
    QString structureProviderStorage() const;
    void setStructureProviderStorage(const QString& value);
    QString structureCloudBaseURL() const;
    void setStructureCloudBaseURL(const QString& value);
    QString structureCloudServiceStorage() const;
    void setStructureCloudServiceStorage(const QString& value);
    QString structureCloudModel() const;
    void setStructureCloudModel(const QString& value);
    bool cloudPrivacyAcknowledged() const;
    void setCloudPrivacyAcknowledged(bool value);
    QString cloudPrivacyAcknowledgedHost() const;
    void setCloudPrivacyAcknowledgedHost(const QString& value);
    QString structureLocalHTTPBaseURL() const;
    void setStructureLocalHTTPBaseURL(const QString& value);
    QString structureLocalHTTPModel() const;
    void setStructureLocalHTTPModel(const QString& value);
    bool useSeparateLongSessionStructureAI() const;
    void setUseSeparateLongSessionStructureAI(bool value);
    QString longSessionStructureProviderStorage() const;
    void setLongSessionStructureProviderStorage(const QString& value);
    QString longSessionStructureLocalHTTPModel() const;
    void setLongSessionStructureLocalHTTPModel(const QString& value);
    // Clears each local structure model selection whose model `isInstalled`
    // denies; a kept selection is left as stored.
    StructureLocalModelHeal::Report healMissingLocalStructureModels(
        const std::function<bool(const QString&)>& isInstalled);
    // Before a download: clears every selection naming `model` (under the
    // catalog's name rule) when the catalog confirmed it missing.
    void clearConfirmedMissingLocalModelBeforeDownload(const QString& model, bool confirmedMissing,
        const std::function<bool(const QString& stored, const QString& requested)>& modelNamesMatch);
    QString longSessionStructureCloudModel() const;
    void setLongSessionStructureCloudModel(const QString& value);
    QString longSessionStructureCloudBaseURL() const;
    void setLongSessionStructureCloudBaseURL(const QString& value);
    bool longSessionStructureCloudConnectionSeeded() const;
    void setLongSessionStructureCloudConnectionSeeded(bool value);
    bool longSessionCloudPrivacyAcknowledged() const;
    void setLongSessionCloudPrivacyAcknowledged(bool value);
    QString longSessionCloudPrivacyAcknowledgedHost() const;
    void setLongSessionCloudPrivacyAcknowledgedHost(const QString& value);
    double structureTimeoutSeconds() const;
    void setStructureTimeoutSeconds(double value);
    double structureCloudTimeoutSeconds() const;
    void setStructureCloudTimeoutSeconds(double value);
    bool structureWeakASRRepair() const;
    void setStructureWeakASRRepair(bool value);
    bool autoCorrectionEnabled() const;
    void setAutoCorrectionEnabled(bool value);
    qint64 structureSkipBelowChars() const;
    void setStructureSkipBelowChars(qint64 value);
    QString structureLocalEndpointKindStorage() const;
    void setStructureLocalEndpointKindStorage(const QString& value);
    bool structureSpeedHintShown() const;
    void setStructureSpeedHintShown(bool value);
    bool autoCopyOnExport() const;
    void setAutoCopyOnExport(bool value);
    bool diagnosticsSessionSamplingEnabled() const;
    void setDiagnosticsSessionSamplingEnabled(bool value);
    // Where Whisper models are downloaded from: the model hub, its mirror and
    // the owner of the whisper.cpp model repository.
    QString whisperModelHubHost() const;
    void setWhisperModelHubHost(const QString& value);
    QString whisperModelMirrorHost() const;
    void setWhisperModelMirrorHost(const QString& value);
    QString whisperModelRepositoryOwner() const;
    void setWhisperModelRepositoryOwner(const QString& value);

    // The cloud API keys: kept in the keyring, never in the preferences.
    // Reads return the stored text unchanged (consumers trim); writing the
    // empty string removes the key. The result of a write tells whether the
    // keyring took it or it lasts only for this session.
    // The reads taking a token give none when it ended the wait for the
    // keyring first; a write whose token has ended does not wait for the
    // keyring (CloudApiKeyStore).
    QString structureCloudAPIKeyStorage() const;
    std::optional<QString> structureCloudAPIKeyStorage(const CancellationToken& cancel) const;
    // Why the last read of the scope's key found none because the keyring
    // did not give it; none when it did. Answers at once, also while the
    // keyring is being asked.
    std::optional<Error> cloudAPIKeyReadFailure(bool longSession) const;
    // The scope's key as this session last read or wrote it, without asking
    // the keyring (CloudApiKeyStore::known): what a provider's text is
    // masked of.
    std::optional<QString> knownCloudAPIKey(bool longSession) const;
    CloudApiKeyStore::SaveOutcome setStructureCloudAPIKeyStorage(
        const QString& value, const CancellationToken& cancel = {});
    QString longSessionStructureCloudAPIKeyStorage() const;
    std::optional<QString> longSessionStructureCloudAPIKeyStorage(const CancellationToken& cancel) const;
    CloudApiKeyStore::SaveOutcome setLongSessionStructureCloudAPIKeyStorage(
        const QString& value, const CancellationToken& cancel = {});

Q_SIGNALS:
    void objectWillChange();
    void settingsChanged();

private:
    // `apiKeys`, or `ownApiKeys` when that is null.
    AppSettings(UserDefaults& defaults, CloudApiKeyStore* apiKeys,
        std::unique_ptr<CloudApiKeyStore> ownApiKeys, AppSettingsEnvironment environment, QObject* parent);

    static void runMigrations(UserDefaults& defaults);
    void postHotkeyBindingsChanged();


    QString environmentEngineText() const;

    UserDefaults& m_defaults;
    // Set only when this object has a key store of its own.
    std::unique_ptr<CloudApiKeyStore> m_ownApiKeys;
    CloudApiKeyStore& m_apiKeys;
    AppSettingsEnvironment m_environment;
    // The preferred-language rule over the languages at construction.
    QString m_defaultAppLanguageRaw;
    // The last decoded blobs of the structured keys (AppSettingsDecodedCaches.h).
    std::unique_ptr<AppSettingsDecodedCaches> m_decodedCaches;
};

} // namespace velmora
