#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/settingsui/SettingsBindings.h"
#include "VelmoraTrovik/values/QwenAsrModelVariant.h"
#include "VelmoraTrovik/values/WhisperModelIntegrityState.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class AppSettings;

// What the recognition page shows and writes: the engine menus of short
// dictation and of long recordings, and the state of each local model row.
// Every value is worked out afresh from the settings and the model states.
//
// A menu option's value is a tag naming an engine and its model: "apple",
// "qwen3Asr:<variant>" or "whisper:<tier>".
namespace SettingsRecognitionChoices {

// Whether a model can be used now.
struct Readiness {
    std::function<bool(QwenAsrModelVariant)> qwen;
    std::function<bool(WhisperModelTier)> whisper;
};

inline const QString kAppleTag = QStringLiteral("apple");
QString tag(QwenAsrModelVariant variant);
QString tag(WhisperModelTier tier);

// A stored tier text; one that names no tier counts as small.
WhisperModelTier storedTier(const QString& text);

// The current choice of each scope, from the effective engines (so an
// engine forced through the environment shows).
QString shortSelectionTag(const AppSettings& settings);
QString longSelectionTag(const AppSettings& settings);

// The Qwen builds, then the Whisper tiers, each with the not-downloaded
// suffix when not ready.
QList<SettingsBindings::Option> localOptions(AppLanguage language, const Readiness& readiness);
// The local tags that are not ready, except the current one.
QSet<QString> localDisabledValues(const QString& currentTag, const Readiness& readiness);

// The short menu has the system dictation option first; it never runs here,
// so it is disabled unless it is the current choice.
QList<SettingsBindings::Option> shortOptions(AppLanguage language, const Readiness& readiness);
QSet<QString> shortDisabledValues(const AppSettings& settings, const Readiness& readiness);
QList<SettingsBindings::Option> longOptions(AppLanguage language, const Readiness& readiness);
QSet<QString> longDisabledValues(const AppSettings& settings, const Readiness& readiness);

enum class SelectionWrite {
    written, // the settings now name the choice
    refused, // the model is not ready; nothing changed
    ignored, // not a choice of this menu; nothing changed
};
SelectionWrite writeShortSelection(AppSettings& settings, const QString& tag, const Readiness& readiness);
SelectionWrite writeLongSelection(AppSettings& settings, const QString& tag, const Readiness& readiness);

// Whether the stored model of each scope is still to be downloaded.
struct PendingDownloads {
    bool shortMissing = false;
    bool longMissing = false;
    bool operator==(const PendingDownloads&) const = default;
};
PendingDownloads pendingDownloads(const AppSettings& settings, const Readiness& readiness);

// ---- Model rows ----

// Which recording scopes use a model.
struct ScopeUse {
    bool shortScope = false;
    bool longScope = false;
    bool any() const { return shortScope || longScope; }
    bool operator==(const ScopeUse&) const = default;
};
ScopeUse scopeUse(const AppSettings& settings, QwenAsrModelVariant variant);
ScopeUse scopeUse(const AppSettings& settings, WhisperModelTier tier);

QString rowTitle(QwenAsrModelVariant variant, AppLanguage language);
QString rowTitle(WhisperModelTier tier, AppLanguage language);

struct RowState {
    enum class Trailing {
        progress, // the download's progress and a Cancel button
        download, // a download, retry, continue or repair button
        uninstall,
        nothing,
    };

    QString title;
    bool emphasised = false; // the model is selected
    std::optional<QString> pill;
    bool pillSuccess = false;
    std::optional<QString> status;
    bool statusDanger = false;
    Trailing trailing = Trailing::nothing;
    QString buttonTitle; // empty for nothing
    bool buttonEnabled = true;
    // The progress follows the manager's fraction (else a spinner).
    bool followsManagerProgress = false;

    bool operator==(const RowState&) const = default;
};

struct QwenRowInputs {
    QwenAsrModelVariant variant = QwenAsrModelVariant::full;
    ScopeUse use;
    bool installed = false;
    bool setupUnsupported = false;
    std::optional<QwenAsrModelVariant> downloadingVariant;
    std::optional<QwenAsrModelManager::DownloadInterruption> interruption;
    QString statusText; // the manager's line of the running download
};
RowState qwenRowState(const QwenRowInputs& inputs, AppLanguage language);

struct WhisperRowInputs {
    WhisperModelTier tier = WhisperModelTier::small;
    ScopeUse use;
    WhisperModelIntegrityState state = WhisperModelIntegrityState::missing;
    bool binaryAvailable = false;
    std::optional<WhisperModelTier> preparingTier;
    bool isDownloading = false;
    std::optional<WhisperModelTier> downloadingTier;
    // The file has the right size and another digest.
    bool digestMismatch = false;
    // A partial download on disk, as a share of the model.
    std::optional<double> keptShare;
    // A retry wait or restart of this tier's running download.
    std::optional<WhisperModelManager::DownloadNotice> notice;
};
// Ready: the file counts as installed and a whisper binary is found.
bool whisperReady(WhisperModelIntegrityState state, bool binaryAvailable);
// The line a running download shows for a notice.
QString downloadNoticeText(const WhisperModelManager::DownloadNotice& notice, AppLanguage language);
RowState whisperRowState(const WhisperRowInputs& inputs, AppLanguage language);

} // namespace SettingsRecognitionChoices

} // namespace velmora
