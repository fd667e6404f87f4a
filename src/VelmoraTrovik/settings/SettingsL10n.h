#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/values/LaunchAtLoginFailureKind.h"
#include "VelmoraTrovik/values/ModelQualitySpeedTier.h"
#include "VelmoraTrovik/values/RecordingShortcutChord.h"
#include "VelmoraTrovik/values/WhisperModelIntegrityState.h"

#include <QString>
#include <QStringList>

#include <optional>

// Texts of the settings window, the panel header and the hotkey service that
// depend on values. Every builder is a pure function of its arguments and may
// be called from any thread; integers are inserted as plain decimal digits.
namespace velmora::SettingsL10n {

// The interface language for code that has no settings object at hand: the
// stored "appLanguage" when it is exactly a raw value, otherwise the system's
// preferred languages decide. Reads the standard user defaults on every call,
// so a change in the settings window applies to the next text at once.
AppLanguage currentAppLanguage();

// A "host" line (only when the host is present and non-empty) followed by the
// sentence that asks to confirm sending dictations to the cloud endpoint.
QString structureCloudPrivacyConfirmMessage(AppLanguage lang, const std::optional<QString>& host);

// No text for `missing` and `verified`.
std::optional<QString> whisperIntegrityStatus(WhisperModelIntegrityState state, AppLanguage lang);

QString uninstallModelPermanentMessage(AppLanguage lang, const QString& name);

// Tags are trimmed and blank ones dropped; with none left the name stands in
// for the tag list.
QString uninstallOllamaMessage(AppLanguage lang, const QString& name, const QStringList& tags);

// The empty string when neither model is missing.
QString recognitionPendingDownloadHint(AppLanguage lang, bool shortMissing, bool longMissing);

QString sizeAccessibility(AppLanguage lang, const QString& size);
QString downloadProgressAccessibility(AppLanguage lang, qint64 percent);
QString charCountLabel(AppLanguage lang, qint64 n);

// The position is shown exactly as passed.
QString localModelQueuedStatus(AppLanguage lang, std::optional<qint64> position);

QString longInputStructureEstimateToast(AppLanguage lang, qint64 inputChars, qint64 estimatedSeconds);

QString launchAtLoginFailureMessage(LaunchAtLoginFailureKind kind, AppLanguage lang);

// While capturing, the capture prompt whatever the trigger mode.
QString shortcutDesc(bool hold, bool capturing, AppLanguage lang);

QString shortcutCaptureError(RecordingShortcutChord::ValidationError error, AppLanguage lang);

// "<size> · <n> daily files · <m> entries"; the size in decimal kilobytes,
// megabytes or gigabytes.
QString shortRecordHistoryUsageSummary(
    AppLanguage lang, qint64 byteCount, qint64 dayFileCount, qint64 entryCount);

QString shortRecordHistoryLegacyNotice(AppLanguage lang, qint64 count);
QString shortRecordHistoryMigrationSucceeded(AppLanguage lang, qint64 dayFiles);

// Lists up to three day names (then "…"); with none, names the retention.
QString sessionSamplesPrunedToast(const QStringList& dayNames, qint64 retentionDays, AppLanguage lang);

// Where the application's data stays after it is uninstalled, one item a line.
QString residualInventoryBody(qint64 retentionDays, AppLanguage lang);

QString autoPasteDesc(bool granted, bool requiredForMouseShortcut, AppLanguage lang);
QString globalHotkeyDesc(bool granted, bool requiresInputMonitoring, AppLanguage lang);

// No tier means the current settings match no preset.
QString qualityReportMatchedTier(AppLanguage lang, const std::optional<QString>& tier);
QString qualityTierTitle(AppLanguage lang, ModelQualitySpeedTier::Profile::ID id);
QString qualityTierDetail(AppLanguage lang, ModelQualitySpeedTier::Profile::ID id);
QString qualityScoreLabel(AppLanguage lang, qint64 q, qint64 s);
QString qualityAppliedToast(AppLanguage lang, const QString& tier);
QString qualitySizeLabel(AppLanguage lang, const QString& size);

// Why a key could not be read from or written to the keyring: none answers,
// or it refused the request.
QString keyringUnavailable(AppLanguage lang);
QString keyringRefused(AppLanguage lang);
// The cloud service's stored API key could not be read: the keyring said
// `reason` (locked, refused or absent).
QString apiKeyNotReadFromKeyring(AppLanguage lang, const QString& reason);
// The keyring answered the read of a cloud API key: no key is saved.
QString apiKeyNotSaved(AppLanguage lang);
// The keyring has not answered the read of a cloud API key (locked, or no
// keyring at all), so whether a key is saved is not known.
QString apiKeyKeyringNotAnswered(AppLanguage lang);
// A cloud API key found in the settings file while no keyring takes it.
QString cloudKeyInClearText(AppLanguage lang, const QString& settingsFile, const QString& keyName);
// The settings file was not a preferences file: it was moved to `setAside`
// and the app started on its defaults.
QString preferencesFileSetAside(AppLanguage lang, const QString& setAside);
QString preferencesFileSetAsideTitle(AppLanguage lang);

} // namespace velmora::SettingsL10n
