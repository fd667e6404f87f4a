/*
 * Gives the application's settings typed accessors over a UserDefaults store, and supplies the
 * launch defaults and the reset to them. Plain settings are read with a fallback and written under
 * the same key literal, while the two cloud API keys go through m_apiKeys instead. A default value
 * can therefore stand in up to three places, the getter's fallback, registeredDefaults and
 * resetToDefaults, and a change to one has to be carried to the others by hand. Writes come back
 * to listeners as settingsChanged through the connection made in the constructor; objectWillChange
 * is emitted explicitly, by setRecordingShortcut and resetToDefaults. Setters store what they are
 * given without checking it.
 */
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/AppSettingsDecodedCaches.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"
#include "VelmoraTrovik/values/DeliveryEngine.h"
#include "VelmoraTrovik/values/HotkeyNotifications.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"
#include "VelmoraTrovik/values/StructureMode.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace velmora {

namespace {

// Loopback address shared by registeredDefaults, the getter's fallback and resetToDefaults, so
// that the three cannot drift apart.
const QString kLocalHTTPBaseURLDefault = QStringLiteral("http://127.0.0.1:11434/v1");
// Names under which m_apiKeys is asked for the two keys. Neither is listed in registeredDefaults
// nor read through the plain read helpers, so a key is reached only by way of the key store.
const QString kStructureCloudAPIKey = QStringLiteral("structureCloudAPIKey");
const QString kLongSessionStructureCloudAPIKey = QStringLiteral("longSessionStructureCloudAPIKey");

} // namespace

// Both members are callables rather than values: the language list and the variables are looked up
// at each call, and a test can pass an environment with lambdas of its own.
AppSettingsEnvironment AppSettingsEnvironment::system()
{
    return AppSettingsEnvironment {
        .preferredLanguages = [] { return systemPreferredLanguages(); },
        .variable = [](const QString& name) -> std::optional<QString> {
            // Taken afresh for each lookup, so a variable changed in this process after start-up
            // is seen by the next call.
            const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // Keeps an unset variable apart from one set to nothing: without NAME the result is
            // nullopt, with NAME= it is an optional holding an empty string. value() alone would
            // give an empty string for both.
            if (!environment.contains(name))
                return std::nullopt;
            return environment.value(name);
        },
    };
}

AppSettings::AppSettings() : AppSettings(UserDefaults::standard()) { }

// Creates a key store of its own and hands it over as the owning pointer, with null in the place
// of a borrowed one.
AppSettings::AppSettings(UserDefaults& defaults)
    : AppSettings(
        defaults, nullptr, std::make_unique<CloudApiKeyStore>(), AppSettingsEnvironment::system(), nullptr)
{
}

// The key store stays the caller's property: only its address is passed on and m_ownApiKeys
// remains null. The caller has to keep both the defaults and the store alive for as long as this
// object uses them.
AppSettings::AppSettings(
    UserDefaults& defaults, CloudApiKeyStore& apiKeys, AppSettingsEnvironment environment, QObject* parent)
    : AppSettings(defaults, &apiKeys, nullptr, std::move(environment), parent)
{
}

// Target of the other constructors. At least one of apiKeys and ownApiKeys must be non-null, since
// m_apiKeys is bound by dereferencing one of them; a borrowed store wins if both are given.
// Members are initialised in the order of their declaration, so m_ownApiKeys has to be declared
// before m_apiKeys, and m_environment before m_defaultAppLanguageRaw, which calls into it.
AppSettings::AppSettings(UserDefaults& defaults, CloudApiKeyStore* apiKeys,
    std::unique_ptr<CloudApiKeyStore> ownApiKeys, AppSettingsEnvironment environment, QObject* parent)
    : QObject(parent)
    , SettingsGroup(defaults, "AppSettings")
    , m_defaults(defaults)
    , m_ownApiKeys(std::move(ownApiKeys))
    , m_apiKeys(apiKeys ? *apiKeys : *m_ownApiKeys)
    , m_environment(std::move(environment))
    , m_defaultAppLanguageRaw(toString(appLanguageFromPreferredLanguages(m_environment.preferredLanguages())))
    , m_decodedCaches(std::make_unique<AppSettingsDecodedCaches>())
{
    // Signal to signal: whenever the defaults emit changed, settingsChanged follows, also when
    // another object wrote to the same defaults, as LongSessionSettings does during a reset. Qt
    // drops the connection when either end is destroyed.
    connect(&m_defaults, &UserDefaults::changed, this, &AppSettings::settingsChanged);
}

// Defaulted here and not in the class, because destroying the unique_ptr needs the complete
// AppSettingsDecodedCaches, which this file includes.
AppSettings::~AppSettings() = default;

// Returns a mutable cache from a const method; that compiles because the constness of a unique_ptr
// does not extend to what it points to. The reference is valid only while these settings live.
// Entries are held as shared_ptr<const void>, so whoever reads one must cast it back to exactly
// the type that was stored.
DecodedSettingsCache<std::shared_ptr<const void>>& AppSettings::folderProfilesCache() const
{
    return m_decodedCaches->folderProfiles;
}

// Builds the map from scratch at each call; the language argument affects the appLanguage entry
// alone. The keys appThemePreference, customRecognitionPhrases and workspaceSplitDefault are
// absent, so for them the getter's fallback is the only default. Several longSession entries have
// no accessor here and are reached through LongSessionSettings.
QVariantMap AppSettings::registeredDefaults(AppLanguage language)
{
    QVariantMap defaults;
    defaults.insert(QStringLiteral("appLanguage"), QVariant(toString(language)));
    defaults.insert(QStringLiteral("recognitionLanguage"), QVariant(QStringLiteral("auto")));
    defaults.insert(QStringLiteral("recordingShortcut"), QVariant(QStringLiteral("Fn")));
    // Registered as an empty QByteArray, the same type and value that the blob getters fall back
    // to and that setRecordingShortcut writes to clear an older binding.
    defaults.insert(QStringLiteral("recordingShortcutV2"), QVariant(QByteArray()));
    defaults.insert(QStringLiteral("recordingHotkeyBinding"), QVariant(QByteArray()));
    defaults.insert(QStringLiteral("recordingTriggerMode"), QVariant(QStringLiteral("toggle")));
    defaults.insert(QStringLiteral("longSessionDisplayMode"), QVariant(QStringLiteral("minimal")));
    defaults.insert(QStringLiteral("longSessionRecordFolderName"), QVariant(QString()));
    defaults.insert(QStringLiteral("longSessionLastPromptPurpose"), QVariant(QStringLiteral("meeting")));
    defaults.insert(QStringLiteral("shortRecordArchiveEnabled"), QVariant(true));
    defaults.insert(QStringLiteral("shortRecordArchiveRootPath"), QVariant(QString()));
    defaults.insert(QStringLiteral("longSessionShowsDefaultRecordFolder"), QVariant(true));
    // Text, not a number, to match the string accessors of this key.
    defaults.insert(QStringLiteral("silenceTimeout"), QVariant(QStringLiteral("30")));
    defaults.insert(QStringLiteral("realtimeRecognition"), QVariant(true));
    defaults.insert(QStringLiteral("aiHotwordLibraryText"), QVariant(QString()));
    defaults.insert(QStringLiteral("shortContextualCorrectionRulesV1"), QVariant(QByteArray()));
    defaults.insert(QStringLiteral("longSessionFolderLibraryV1"), QVariant(QByteArray()));
    // Empty here, whereas resetToDefaults writes "whisper". A profile that was never reset and one
    // that was can thus read differently, and readers of this key must cope with the empty string.
    defaults.insert(QStringLiteral("shortDictationRecognizerID"), QVariant(QString()));
    defaults.insert(QStringLiteral("deliveryEngine"), QVariant(QStringLiteral("whisper")));
    defaults.insert(QStringLiteral("shortDictationQwenModelVariant"), QVariant(QStringLiteral("full")));
    defaults.insert(QStringLiteral("longSessionDeliveryEngine"), QVariant(QStringLiteral("whisper")));
    defaults.insert(QStringLiteral("longSessionQwenModelVariant"), QVariant(QStringLiteral("full")));
    defaults.insert(QStringLiteral("longSessionWhisperModelTier"), QVariant(QStringLiteral("small")));
    defaults.insert(QStringLiteral("whisperModelTier"), QVariant(QStringLiteral("small")));
    defaults.insert(QStringLiteral("postDictationAction"), QVariant(QStringLiteral("pasteRaw")));
    defaults.insert(QStringLiteral("structureModeId"), QVariant(defaultStructureModeId()));
    defaults.insert(QStringLiteral("structureProvider"), QVariant(QStringLiteral("localHTTP")));
    defaults.insert(QStringLiteral("structureCloudBaseURL"), QVariant(QString()));
    defaults.insert(QStringLiteral("structureCloudService"), QVariant(QStringLiteral("deepSeek")));
    defaults.insert(QStringLiteral("structureCloudModel"), QVariant(QString()));
    defaults.insert(QStringLiteral("cloudPrivacyAcknowledged"), QVariant(false));
    defaults.insert(QStringLiteral("cloudPrivacyAcknowledgedHost"), QVariant(QString()));
    defaults.insert(QStringLiteral("structureLocalHTTPBaseURL"), QVariant(kLocalHTTPBaseURLDefault));
    defaults.insert(QStringLiteral("structureLocalHTTPModel"), QVariant(QString()));
    defaults.insert(QStringLiteral("useSeparateLongSessionStructureAI"), QVariant(false));
    defaults.insert(QStringLiteral("longSessionStructureProvider"), QVariant(QStringLiteral("localHTTP")));
    defaults.insert(QStringLiteral("longSessionStructureLocalHTTPModel"), QVariant(QString()));
    defaults.insert(QStringLiteral("longSessionStructureCloudModel"), QVariant(QString()));
    defaults.insert(QStringLiteral("longSessionStructureCloudBaseURL"), QVariant(QString()));
    defaults.insert(QStringLiteral("longSessionStructureCloudConnectionSeeded"), QVariant(false));
    defaults.insert(QStringLiteral("longSessionCloudPrivacyAcknowledged"), QVariant(false));
    defaults.insert(QStringLiteral("longSessionCloudPrivacyAcknowledgedHost"), QVariant(QString()));
    // Written as 90.0 so that the QVariant holds a double, the type the timeout getters read.
    defaults.insert(QStringLiteral("structureTimeoutSeconds"), QVariant(90.0));
    defaults.insert(QStringLiteral("structureCloudTimeoutSeconds"), QVariant(90.0));
    defaults.insert(QStringLiteral("structureWeakASRRepair"), QVariant(false));
    defaults.insert(QStringLiteral("longSessionLiveInsightsEnabled"), QVariant(false));
    defaults.insert(QStringLiteral("longSessionAutoCleanPolicy"), QVariant(QStringLiteral("local_only")));
    defaults.insert(QStringLiteral("autoCorrectionEnabled"), QVariant(false));
    // The cast makes the QVariant hold a 64-bit integer, like the getter's fallback; a bare 24
    // would be stored as an int.
    defaults.insert(QStringLiteral("structureSkipBelowChars"), QVariant(qint64(24)));
    defaults.insert(QStringLiteral("structureLocalEndpointKind"), QVariant(QStringLiteral("auto")));
    defaults.insert(QStringLiteral("structureSpeedHintShown"), QVariant(false));
    defaults.insert(QStringLiteral("autoCopyOnExport"), QVariant(true));
    defaults.insert(QStringLiteral("diagnosticsSessionSamplingEnabled"), QVariant(false));
    // These three take their values from functions that the getters call too, so both sides agree
    // without a repeated literal. resetToDefaults leaves all three alone.
    defaults.insert(QStringLiteral("whisperModelHubHost"), QVariant(defaultWhisperModelHubHost()));
    defaults.insert(QStringLiteral("whisperModelMirrorHost"), QVariant(defaultWhisperModelMirrorHost()));
    defaults.insert(
        QStringLiteral("whisperModelRepositoryOwner"), QVariant(defaultWhisperModelRepositoryOwner()));
    return defaults;
}

// Meant for launch, before settings are read. Migrations run ahead of the registration, so they
// work on the store as it was before this call's defaults were added; keep that order when
// changing either step.
void AppSettings::registerLaunchDefaults(UserDefaults& defaults, const QStringList& preferredLanguages)
{
    runMigrations(defaults);
    const AppLanguage language = appLanguageFromPreferredLanguages(preferredLanguages);
    // A failure is logged and start-up goes on. Settings stay readable, as each getter passes a
    // fallback of its own.
    if (const auto registered = defaults.registerDefaults(registeredDefaults(language)); !registered)
        TROVLOG_ERROR(Trovlog::general, "AppSettings: registering the defaults failed");
}

// Works on the standard defaults, the same store that the parameterless constructor uses, so the
// two belong together.
void AppSettings::registerLaunchDefaults(const QStringList& preferredLanguages)
{
    registerLaunchDefaults(UserDefaults::standard(), preferredLanguages);
}

// Writes a value for each setting it covers instead of removing the keys, so the result does not
// depend on registerLaunchDefaults having run. Not covered are workspaceSplitDefault and the three
// whisperModel host and owner settings, which keep what the user had. The API keys survive too
// unless clearAPIKey is true.
void AppSettings::resetToDefaults(bool clearAPIKey)
{
    // Worked out from the preferred languages of this moment, not from m_defaultAppLanguageRaw,
    // which was fixed at construction and may be out of date if the system's list has changed
    // since.
    setAppLanguageRaw(toString(appLanguageFromPreferredLanguages(m_environment.preferredLanguages())));
    setRecognitionLanguage(QStringLiteral("auto"));
    setAppThemePreferenceStorage(QStringLiteral("system"));
    // The setters called here do not emit objectWillChange themselves, apart from
    // setRecordingShortcut, so the reset does it. Despite its name the signal comes after the
    // write. A directly connected slot runs at once, in the middle of the reset, and finds the
    // settings further down still at their old values.
    Q_EMIT objectWillChange();

    // Goes through the full setter and not the raw storage one, so that the hotkey notification is
    // posted as well.
    setRecordingShortcut(QStringLiteral("Fn"));

    setRecordingShortcutV2Storage(QByteArray());
    setRecordingHotkeyBindingStorage(QByteArray());
    setRecordingTriggerModeStorage(QStringLiteral("toggle"));
    Q_EMIT objectWillChange();

    // A short-lived view over the same defaults: what it writes lands in the store used here, and
    // its changes are reported through this object's settingsChanged connection. Its setters do
    // not have this object's objectWillChange, hence the explicit emissions between them.
    LongSessionSettings longSession(m_defaults);
    longSession.setDisplayModeStorage(QStringLiteral("minimal"));
    Q_EMIT objectWillChange();
    longSession.setRecordFolderNameStorage(QString());
    Q_EMIT objectWillChange();
    // Reset hides the default folder although its registered default shows it.
    longSession.setShowsDefaultRecordFolder(false);
    longSession.setLastPromptPurposeStorage(QStringLiteral("meeting"));
    Q_EMIT objectWillChange();

    setShortRecordArchiveEnabled(true);
    setShortRecordArchiveRootPathStorage(QString());
    setSilenceTimeout(QStringLiteral("30"));
    setRealtimeRecognition(true);
    setCustomRecognitionPhrases(QString());
    setAiHotwordLibraryText(QString());
    setShortContextualCorrectionRulesData(QByteArray());
    setLongSessionFolderLibraryData(QByteArray());
    setAutoCopyOnExport(true);
    setDiagnosticsSessionSamplingEnabled(false);

    // No platform recogniser here: Whisper is both the engine and the final recogniser.
    setDeliveryEngineStorage(QStringLiteral("whisper"));
    setShortDictationRecognizerIDStorage(QStringLiteral("whisper"));
    Q_EMIT objectWillChange();

    setWhisperModelTierStorage(QStringLiteral("small"));
    Q_EMIT objectWillChange();
    setLongSessionDeliveryEngineStorage(QStringLiteral("whisper"));
    Q_EMIT objectWillChange();
    setLongSessionWhisperModelTierStorage(QStringLiteral("small"));
    Q_EMIT objectWillChange();
    setPostDictationActionStorage(QStringLiteral("pasteRaw"));
    Q_EMIT objectWillChange();

    setStructureModeId(defaultStructureModeId());
    setStructureProviderStorage(QStringLiteral("localHTTP"));
    Q_EMIT objectWillChange();
    setStructureCloudBaseURL(QString());
    setStructureCloudServiceStorage(QStringLiteral("deepSeek"));
    Q_EMIT objectWillChange();

    setStructureCloudModel(QString());
    // Flag and host are cleared together, so that no acknowledgement given for an earlier host
    // outlives the reset of the address above. The long-session pair further down is treated
    // likewise.
    setCloudPrivacyAcknowledged(false);
    setCloudPrivacyAcknowledgedHost(QString());
    // The one address that is not emptied: a local server is also the default provider, so the
    // reset leaves a complete address but no model name.
    setStructureLocalHTTPBaseURL(kLocalHTTPBaseURLDefault);
    setStructureLocalHTTPModel(QString());
    setUseSeparateLongSessionStructureAI(false);
    setLongSessionStructureProviderStorage(QStringLiteral("localHTTP"));
    Q_EMIT objectWillChange();

    setLongSessionStructureLocalHTTPModel(QString());
    setLongSessionStructureCloudModel(QString());
    setLongSessionStructureCloudBaseURL(QString());
    setLongSessionStructureCloudConnectionSeeded(false);
    setLongSessionCloudPrivacyAcknowledged(false);
    setLongSessionCloudPrivacyAcknowledgedHost(QString());
    setStructureTimeoutSeconds(90.0);
    setStructureCloudTimeoutSeconds(90.0);
    setStructureWeakASRRepair(false);
    longSession.setLiveInsightsEnabled(false);
    longSession.setAutoCleanPolicyStorage(QStringLiteral("local_only"));
    Q_EMIT objectWillChange();

    setAutoCorrectionEnabled(false);
    setStructureSkipBelowChars(24);
    setStructureLocalEndpointKindStorage(QStringLiteral("auto"));
    Q_EMIT objectWillChange();
    setStructureSpeedHintShown(false);
    setQwenAsrModelVariantStorage(QStringLiteral("full"));
    Q_EMIT objectWillChange();
    setLongSessionQwenModelVariantStorage(QStringLiteral("full"));
    Q_EMIT objectWillChange();

    // With false both keys stay stored although the provider, address and model around them have
    // been reset, so the user need not enter them again.
    if (clearAPIKey) {
        // Cleared for this session at once; the keyring's items go when it
        // answers, and nothing waits for it.
        CancellationToken noWait;
        noWait.cancel();
        // An empty value is how a key is cleared. The SaveOutcome of both writes is dropped and
        // the reset returns nothing, so a caller that needs the result has to call the setters
        // itself.
        setStructureCloudAPIKeyStorage(QString(), noWait);
        Q_EMIT objectWillChange();
        setLongSessionStructureCloudAPIKeyStorage(QString(), noWait);
        Q_EMIT objectWillChange();
    }
    // Emitted in either case. By now all values have been written, so a slot that reads again on
    // this signal sees the finished state and not a half-way one.
    Q_EMIT objectWillChange();
}

// Keeps the three shortcut keys consistent: storing a token empties both blobs, so no earlier
// binding remains beside it. After setRecordingShortcut("Fn") the store holds "Fn", an empty V2
// blob and an empty binding. All three writes come before the signal and the notification, so
// whoever reads back on either of those finds the new set complete.
void AppSettings::setRecordingShortcut(const QString& token)
{
    setRecordingShortcutStorage(token);
    setRecordingShortcutV2Storage(QByteArray());
    setRecordingHotkeyBindingStorage(QByteArray());
    Q_EMIT objectWillChange();
    postHotkeyBindingsChanged();
}

// Announces a change of the recording hotkey process-wide, for listeners that hold no connection
// to this object. The raw storage setters do not call it; code that writes a binding through them
// has to post it separately.
void AppSettings::postHotkeyBindingsChanged()
{
    // Without an application (tools, tests) no process's center is set and
    // nothing listens.
    if (!NotificationCenter::hasShared())
        return;
    // The sender travels as a plain QObject* under "object", so a receiver can compare it without
    // knowing this class. It is an unowned pointer and must not be kept beyond the life of these
    // settings.
    NotificationCenter::shared().post(hotkeyBindingsChangedNotification(),
        { { QStringLiteral("object"), QVariant::fromValue<QObject*>(this) } });
}

// Decodes the stored text. If appLanguageFromString does not accept it, the language is derived
// from the current preferred languages; the stored text is left as it is, so appLanguageRaw keeps
// returning the unaccepted value.
AppLanguage AppSettings::appLanguage() const
{
    if (const auto language = appLanguageFromString(appLanguageRaw()))
        return *language;
    return appLanguageFromPreferredLanguages(m_environment.preferredLanguages());
}

// The fallback was computed once in the constructor, so it does not follow later changes of the
// system's languages, unlike the one in appLanguage.
QString AppSettings::appLanguageRaw() const
{
    return readString(QStringLiteral("appLanguage"), m_defaultAppLanguageRaw);
}

// Stores the text unchecked; a value that cannot be decoded shows up later, when appLanguage falls
// back.
void AppSettings::setAppLanguageRaw(const QString& value)
{
    write(QStringLiteral("appLanguage"), value);
}

QString AppSettings::recognitionLanguage() const
{
    return readString(QStringLiteral("recognitionLanguage"), QStringLiteral("auto"));
}

void AppSettings::setRecognitionLanguage(const QString& value)
{
    write(QStringLiteral("recognitionLanguage"), value);
}

// This key has no registered default, so "system" comes from this fallback until a value is
// written.
QString AppSettings::appThemePreferenceStorage() const
{
    return readString(QStringLiteral("appThemePreference"), QStringLiteral("system"));
}

void AppSettings::setAppThemePreferenceStorage(const QString& value)
{
    write(QStringLiteral("appThemePreference"), value);
}

QString AppSettings::recordingShortcutStorage() const
{
    return readString(QStringLiteral("recordingShortcut"), QStringLiteral("Fn"));
}

// Writes the token alone. The two blobs keep their contents and nobody is told about the hotkey;
// setRecordingShortcut is the call that does all of it.
void AppSettings::setRecordingShortcutStorage(const QString& value)
{
    write(QStringLiteral("recordingShortcut"), value);
}

// An empty result covers both a binding that was never stored and one that was cleared, so callers
// cannot tell the two apart. The same holds for recordingHotkeyBindingStorage.
QByteArray AppSettings::recordingShortcutV2Storage() const
{
    return readBlob(QStringLiteral("recordingShortcutV2"), QByteArray());
}

void AppSettings::setRecordingShortcutV2Storage(const QByteArray& value)
{
    write(QStringLiteral("recordingShortcutV2"), value);
}

QByteArray AppSettings::recordingHotkeyBindingStorage() const
{
    return readBlob(QStringLiteral("recordingHotkeyBinding"), QByteArray());
}

void AppSettings::setRecordingHotkeyBindingStorage(const QByteArray& value)
{
    write(QStringLiteral("recordingHotkeyBinding"), value);
}

QString AppSettings::recordingTriggerModeStorage() const
{
    return readString(QStringLiteral("recordingTriggerMode"), QStringLiteral("toggle"));
}

void AppSettings::setRecordingTriggerModeStorage(const QString& value)
{
    write(QStringLiteral("recordingTriggerMode"), value);
}

// Neither registered nor reset: "half" stems from this fallback, and a stored choice survives
// resetToDefaults.
QString AppSettings::workspaceSplitDefaultStorage() const
{
    return readString(QStringLiteral("workspaceSplitDefault"), QStringLiteral("half"));
}

void AppSettings::setWorkspaceSplitDefaultStorage(const QString& value)
{
    write(QStringLiteral("workspaceSplitDefault"), value);
}

bool AppSettings::shortRecordArchiveEnabled() const
{
    return readBool(QStringLiteral("shortRecordArchiveEnabled"), true);
}

void AppSettings::setShortRecordArchiveEnabled(bool value)
{
    write(QStringLiteral("shortRecordArchiveEnabled"), value);
}

QString AppSettings::shortRecordArchiveRootPathStorage() const
{
    return readString(QStringLiteral("shortRecordArchiveRootPath"), QString());
}

void AppSettings::setShortRecordArchiveRootPathStorage(const QString& value)
{
    write(QStringLiteral("shortRecordArchiveRootPath"), value);
}

// Returned as text such as "30". The caller has to parse it and be ready for text that is not a
// number, since the setter accepts any string.
QString AppSettings::silenceTimeout() const
{
    return readString(QStringLiteral("silenceTimeout"), QStringLiteral("30"));
}

void AppSettings::setSilenceTimeout(const QString& value)
{
    write(QStringLiteral("silenceTimeout"), value);
}

bool AppSettings::realtimeRecognition() const
{
    return readBool(QStringLiteral("realtimeRecognition"), true);
}

void AppSettings::setRealtimeRecognition(bool value)
{
    write(QStringLiteral("realtimeRecognition"), value);
}

// Has no registered default, but unlike workspaceSplitDefault it is emptied by resetToDefaults.
QString AppSettings::customRecognitionPhrases() const
{
    return readString(QStringLiteral("customRecognitionPhrases"), QString());
}

void AppSettings::setCustomRecognitionPhrases(const QString& value)
{
    write(QStringLiteral("customRecognitionPhrases"), value);
}

QString AppSettings::aiHotwordLibraryText() const
{
    return readString(QStringLiteral("aiHotwordLibraryText"), QString());
}

void AppSettings::setAiHotwordLibraryText(const QString& value)
{
    write(QStringLiteral("aiHotwordLibraryText"), value);
}

// Raw bytes, neither parsed nor validated here. The V1 suffix belongs to the stored key: changing
// it in one accessor only would separate readers from the data already saved.
QByteArray AppSettings::shortContextualCorrectionRulesData() const
{
    return readBlob(QStringLiteral("shortContextualCorrectionRulesV1"), QByteArray());
}

void AppSettings::setShortContextualCorrectionRulesData(const QByteArray& value)
{
    write(QStringLiteral("shortContextualCorrectionRulesV1"), value);
}

QByteArray AppSettings::longSessionFolderLibraryData() const
{
    return readBlob(QStringLiteral("longSessionFolderLibraryV1"), QByteArray());
}

void AppSettings::setLongSessionFolderLibraryData(const QByteArray& value)
{
    write(QStringLiteral("longSessionFolderLibraryV1"), value);
}

// Empty until something is written, "whisper" after a reset; the caller decides what an empty
// identifier means.
QString AppSettings::shortDictationRecognizerIDStorage() const
{
    return readString(QStringLiteral("shortDictationRecognizerID"), QString());
}

void AppSettings::setShortDictationRecognizerIDStorage(const QString& value)
{
    write(QStringLiteral("shortDictationRecognizerID"), value);
}

QString AppSettings::deliveryEngineStorage() const
{
    return readString(QStringLiteral("deliveryEngine"), QStringLiteral("whisper"));
}

void AppSettings::setDeliveryEngineStorage(const QString& value)
{
    write(QStringLiteral("deliveryEngine"), value);
}

// The key does not follow the method's name: it is shortDictationQwenModelVariant, also in the
// setter and in registeredDefaults. Renaming it to match would lose the stored choice.
QString AppSettings::qwenAsrModelVariantStorage() const
{
    return readString(QStringLiteral("shortDictationQwenModelVariant"), QStringLiteral("full"));
}

void AppSettings::setQwenAsrModelVariantStorage(const QString& value)
{
    write(QStringLiteral("shortDictationQwenModelVariant"), value);
}

// Independent of deliveryEngine. The long-session engine, Qwen variant and Whisper tier each have
// a key and a fallback of their own, so changing the short-dictation setting never alters them.
QString AppSettings::longSessionDeliveryEngineStorage() const
{
    return readString(QStringLiteral("longSessionDeliveryEngine"), QStringLiteral("whisper"));
}

void AppSettings::setLongSessionDeliveryEngineStorage(const QString& value)
{
    write(QStringLiteral("longSessionDeliveryEngine"), value);
}

QString AppSettings::longSessionQwenModelVariantStorage() const
{
    return readString(QStringLiteral("longSessionQwenModelVariant"), QStringLiteral("full"));
}

void AppSettings::setLongSessionQwenModelVariantStorage(const QString& value)
{
    write(QStringLiteral("longSessionQwenModelVariant"), value);
}

QString AppSettings::longSessionWhisperModelTierStorage() const
{
    return readString(QStringLiteral("longSessionWhisperModelTier"), QStringLiteral("small"));
}

void AppSettings::setLongSessionWhisperModelTierStorage(const QString& value)
{
    write(QStringLiteral("longSessionWhisperModelTier"), value);
}

QString AppSettings::whisperModelTierStorage() const
{
    return readString(QStringLiteral("whisperModelTier"), QStringLiteral("small"));
}

void AppSettings::setWhisperModelTierStorage(const QString& value)
{
    write(QStringLiteral("whisperModelTier"), value);
}

QString AppSettings::postDictationActionStorage() const
{
    return readString(QStringLiteral("postDictationAction"), QStringLiteral("pasteRaw"));
}

void AppSettings::setPostDictationActionStorage(const QString& value)
{
    write(QStringLiteral("postDictationAction"), value);
}

// The fallback calls the same function as registeredDefaults and resetToDefaults, so a new default
// mode has to be set in one place only.
QString AppSettings::structureModeId() const
{
    return readString(QStringLiteral("structureModeId"), defaultStructureModeId());
}

void AppSettings::setStructureModeId(const QString& value)
{
    write(QStringLiteral("structureModeId"), value);
}

QString AppSettings::structureProviderStorage() const
{
    return readString(QStringLiteral("structureProvider"), QStringLiteral("localHTTP"));
}

void AppSettings::setStructureProviderStorage(const QString& value)
{
    write(QStringLiteral("structureProvider"), value);
}

// Empty when no address is stored. No address is derived here from structureCloudService, whose
// default is "deepSeek" even while this one is blank.
QString AppSettings::structureCloudBaseURL() const
{
    return readString(QStringLiteral("structureCloudBaseURL"), QString());
}

void AppSettings::setStructureCloudBaseURL(const QString& value)
{
    write(QStringLiteral("structureCloudBaseURL"), value);
}

QString AppSettings::structureCloudServiceStorage() const
{
    return readString(QStringLiteral("structureCloudService"), QStringLiteral("deepSeek"));
}

void AppSettings::setStructureCloudServiceStorage(const QString& value)
{
    write(QStringLiteral("structureCloudService"), value);
}

QString AppSettings::structureCloudModel() const
{
    return readString(QStringLiteral("structureCloudModel"), QString());
}

void AppSettings::setStructureCloudModel(const QString& value)
{
    write(QStringLiteral("structureCloudModel"), value);
}

// Belongs with cloudPrivacyAcknowledgedHost but is stored separately. setStructureCloudBaseURL
// changes neither of them and nothing here compares the host with the current address, so a caller
// that relies on the flag has to look at the host as well.
bool AppSettings::cloudPrivacyAcknowledged() const
{
    return readBool(QStringLiteral("cloudPrivacyAcknowledged"), false);
}

void AppSettings::setCloudPrivacyAcknowledged(bool value)
{
    write(QStringLiteral("cloudPrivacyAcknowledged"), value);
}

QString AppSettings::cloudPrivacyAcknowledgedHost() const
{
    return readString(QStringLiteral("cloudPrivacyAcknowledgedHost"), QString());
}

void AppSettings::setCloudPrivacyAcknowledgedHost(const QString& value)
{
    write(QStringLiteral("cloudPrivacyAcknowledgedHost"), value);
}

QString AppSettings::structureLocalHTTPBaseURL() const
{
    return readString(QStringLiteral("structureLocalHTTPBaseURL"), kLocalHTTPBaseURLDefault);
}

void AppSettings::setStructureLocalHTTPBaseURL(const QString& value)
{
    write(QStringLiteral("structureLocalHTTPBaseURL"), value);
}

QString AppSettings::structureLocalHTTPModel() const
{
    return readString(QStringLiteral("structureLocalHTTPModel"), QString());
}

void AppSettings::setStructureLocalHTTPModel(const QString& value)
{
    write(QStringLiteral("structureLocalHTTPModel"), value);
}

// Only a stored switch: the longSession getters below do not consult it and return their own
// values even when it is false. Choosing between the two sets is left to the caller.
bool AppSettings::useSeparateLongSessionStructureAI() const
{
    return readBool(QStringLiteral("useSeparateLongSessionStructureAI"), false);
}

void AppSettings::setUseSeparateLongSessionStructureAI(bool value)
{
    write(QStringLiteral("useSeparateLongSessionStructureAI"), value);
}

QString AppSettings::longSessionStructureProviderStorage() const
{
    return readString(QStringLiteral("longSessionStructureProvider"), QStringLiteral("localHTTP"));
}

void AppSettings::setLongSessionStructureProviderStorage(const QString& value)
{
    write(QStringLiteral("longSessionStructureProvider"), value);
}

// An empty result is not replaced by structureLocalHTTPModel. The base address of the local server
// has no long-session counterpart among these accessors; only the model name has.
QString AppSettings::longSessionStructureLocalHTTPModel() const
{
    return readString(QStringLiteral("longSessionStructureLocalHTTPModel"), QString());
}

void AppSettings::setLongSessionStructureLocalHTTPModel(const QString& value)
{
    write(QStringLiteral("longSessionStructureLocalHTTPModel"), value);
}

QString AppSettings::longSessionStructureCloudModel() const
{
    return readString(QStringLiteral("longSessionStructureCloudModel"), QString());
}

void AppSettings::setLongSessionStructureCloudModel(const QString& value)
{
    write(QStringLiteral("longSessionStructureCloudModel"), value);
}

QString AppSettings::longSessionStructureCloudBaseURL() const
{
    return readString(QStringLiteral("longSessionStructureCloudBaseURL"), QString());
}

void AppSettings::setLongSessionStructureCloudBaseURL(const QString& value)
{
    write(QStringLiteral("longSessionStructureCloudBaseURL"), value);
}

// Stored apart from the connection it refers to: writing the long-session cloud address, model or
// key does not change it. The code that fills in the connection has to set the flag itself, and
// resetToDefaults lowers it after emptying the address and model.
bool AppSettings::longSessionStructureCloudConnectionSeeded() const
{
    return readBool(QStringLiteral("longSessionStructureCloudConnectionSeeded"), false);
}

void AppSettings::setLongSessionStructureCloudConnectionSeeded(bool value)
{
    write(QStringLiteral("longSessionStructureCloudConnectionSeeded"), value);
}

// Long-session twin of cloudPrivacyAcknowledged, with a host key of its own. An acknowledgement
// given for one is not visible through the other.
bool AppSettings::longSessionCloudPrivacyAcknowledged() const
{
    return readBool(QStringLiteral("longSessionCloudPrivacyAcknowledged"), false);
}

void AppSettings::setLongSessionCloudPrivacyAcknowledged(bool value)
{
    write(QStringLiteral("longSessionCloudPrivacyAcknowledged"), value);
}

QString AppSettings::longSessionCloudPrivacyAcknowledgedHost() const
{
    return readString(QStringLiteral("longSessionCloudPrivacyAcknowledgedHost"), QString());
}

void AppSettings::setLongSessionCloudPrivacyAcknowledgedHost(const QString& value)
{
    write(QStringLiteral("longSessionCloudPrivacyAcknowledgedHost"), value);
}

// Seconds as a double, returned as stored. The setter applies no limits, so zero or a negative
// number would come back unchanged and has to be handled where the time-out is used.
double AppSettings::structureTimeoutSeconds() const
{
    return readDouble(QStringLiteral("structureTimeoutSeconds"), 90.0);
}

void AppSettings::setStructureTimeoutSeconds(double value)
{
    write(QStringLiteral("structureTimeoutSeconds"), value);
}

// Separate from structureTimeoutSeconds although both start at 90.0; raising one leaves the other
// where it was.
double AppSettings::structureCloudTimeoutSeconds() const
{
    return readDouble(QStringLiteral("structureCloudTimeoutSeconds"), 90.0);
}

void AppSettings::setStructureCloudTimeoutSeconds(double value)
{
    write(QStringLiteral("structureCloudTimeoutSeconds"), value);
}

bool AppSettings::structureWeakASRRepair() const
{
    return readBool(QStringLiteral("structureWeakASRRepair"), false);
}

void AppSettings::setStructureWeakASRRepair(bool value)
{
    write(QStringLiteral("structureWeakASRRepair"), value);
}

bool AppSettings::autoCorrectionEnabled() const
{
    return readBool(QStringLiteral("autoCorrectionEnabled"), false);
}

void AppSettings::setAutoCorrectionEnabled(bool value)
{
    write(QStringLiteral("autoCorrectionEnabled"), value);
}

// Passed through without a range check, so zero and negative values are possible. The default of
// 24 is repeated in registeredDefaults and resetToDefaults.
qint64 AppSettings::structureSkipBelowChars() const
{
    return readInteger(QStringLiteral("structureSkipBelowChars"), qint64(24));
}

void AppSettings::setStructureSkipBelowChars(qint64 value)
{
    write(QStringLiteral("structureSkipBelowChars"), value);
}

QString AppSettings::structureLocalEndpointKindStorage() const
{
    return readString(QStringLiteral("structureLocalEndpointKind"), QStringLiteral("auto"));
}

void AppSettings::setStructureLocalEndpointKindStorage(const QString& value)
{
    write(QStringLiteral("structureLocalEndpointKind"), value);
}

bool AppSettings::structureSpeedHintShown() const
{
    return readBool(QStringLiteral("structureSpeedHintShown"), false);
}

void AppSettings::setStructureSpeedHintShown(bool value)
{
    write(QStringLiteral("structureSpeedHintShown"), value);
}

bool AppSettings::autoCopyOnExport() const
{
    return readBool(QStringLiteral("autoCopyOnExport"), true);
}

void AppSettings::setAutoCopyOnExport(bool value)
{
    write(QStringLiteral("autoCopyOnExport"), value);
}

bool AppSettings::diagnosticsSessionSamplingEnabled() const
{
    return readBool(QStringLiteral("diagnosticsSessionSamplingEnabled"), false);
}

void AppSettings::setDiagnosticsSessionSamplingEnabled(bool value)
{
    write(QStringLiteral("diagnosticsSessionSamplingEnabled"), value);
}

// Host and owner settings of the Whisper models. Since resetToDefaults does not write them, a
// custom value here outlasts a reset and has to be changed back through its setter.
QString AppSettings::whisperModelHubHost() const
{
    return readString(QStringLiteral("whisperModelHubHost"), defaultWhisperModelHubHost());
}

void AppSettings::setWhisperModelHubHost(const QString& value)
{
    write(QStringLiteral("whisperModelHubHost"), value);
}

QString AppSettings::whisperModelMirrorHost() const
{
    return readString(QStringLiteral("whisperModelMirrorHost"), defaultWhisperModelMirrorHost());
}

void AppSettings::setWhisperModelMirrorHost(const QString& value)
{
    write(QStringLiteral("whisperModelMirrorHost"), value);
}

QString AppSettings::whisperModelRepositoryOwner() const
{
    return readString(QStringLiteral("whisperModelRepositoryOwner"), defaultWhisperModelRepositoryOwner());
}

void AppSettings::setWhisperModelRepositoryOwner(const QString& value)
{
    write(QStringLiteral("whisperModelRepositoryOwner"), value);
}

// Asks the key store and passes the defaults along. Takes no token, so the caller cannot cut the
// call short, and a plain QString carries no error; cloudAPIKeyReadFailure is the place to ask
// about a failed read.
QString AppSettings::structureCloudAPIKeyStorage() const
{
    return m_apiKeys.read(kStructureCloudAPIKey, m_defaults);
}

// Cancellable variant. The optional can be empty, which is not the same as an empty key, so test
// it before using the text.
std::optional<QString> AppSettings::structureCloudAPIKeyStorage(const CancellationToken& cancel) const
{
    return m_apiKeys.read(kStructureCloudAPIKey, m_defaults, cancel);
}

// The flag selects which of the two keys is meant, with the same mapping as in knownCloudAPIKey:
// true is the long-session key, false the general one.
std::optional<Error> AppSettings::cloudAPIKeyReadFailure(bool longSession) const
{
    return m_apiKeys.readFailure(longSession ? kLongSessionStructureCloudAPIKey : kStructureCloudAPIKey);
}

// Queries known() and not read(), with neither the defaults nor a token. An empty optional should
// not be taken as proof that no key is stored; the read methods are there for that.
std::optional<QString> AppSettings::knownCloudAPIKey(bool longSession) const
{
    return m_apiKeys.known(longSession ? kLongSessionStructureCloudAPIKey : kStructureCloudAPIKey);
}

// Unlike the plain setters it returns an outcome, which the caller should inspect if the key must
// be kept. It emits no objectWillChange; resetToDefaults does so after each call.
CloudApiKeyStore::SaveOutcome AppSettings::setStructureCloudAPIKeyStorage(
    const QString& value, const CancellationToken& cancel)
{
    return m_apiKeys.write(kStructureCloudAPIKey, value, m_defaults, cancel);
}

// Reads the long-session key only. It does not turn to the general key when this one is empty, nor
// does it look at useSeparateLongSessionStructureAI.
QString AppSettings::longSessionStructureCloudAPIKeyStorage() const
{
    return m_apiKeys.read(kLongSessionStructureCloudAPIKey, m_defaults);
}

std::optional<QString> AppSettings::longSessionStructureCloudAPIKeyStorage(const CancellationToken& cancel) const
{
    return m_apiKeys.read(kLongSessionStructureCloudAPIKey, m_defaults, cancel);
}

// Writes under the long-session name alone, so clearing or replacing this key leaves the general
// one in place. A full clean-up needs both setters, as in resetToDefaults.
CloudApiKeyStore::SaveOutcome AppSettings::setLongSessionStructureCloudAPIKeyStorage(
    const QString& value, const CancellationToken& cancel)
{
    return m_apiKeys.write(kLongSessionStructureCloudAPIKey, value, m_defaults, cancel);
}

} // namespace velmora
