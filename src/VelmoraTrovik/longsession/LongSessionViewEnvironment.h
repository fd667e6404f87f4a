#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryCatalogLoader.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"

#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace velmora {

class AppSettings;
class UserDefaults;
struct LongSessionStoreEnvironment;

// What changed in the transcript, announced with it so a view appends the
// new text instead of reading the whole transcript again.
struct LongSessionTranscriptChange {
    // The text added at the end of rawText() since the last announcement;
    // empty when the text did not grow (only the preview line or the edit
    // state changed) or when it was replaced.
    QString appendedText;
    // The transcript was laid out anew (loaded, edited, cleared): read
    // rawText() afresh.
    bool replaced = false;

    bool operator==(const LongSessionTranscriptChange&) const = default;
};

// The texts the backend produced for the long-session screen, as messages.
struct LongSessionViewMessages {
    std::optional<LongSessionMessage> errorMessage;
    std::optional<LongSessionMessage> historyError;
    LongSessionMessage statusDetail;
    LongSessionMessage structureStatusLabel;
    std::optional<LongSessionMessage> rawEditError;
    std::optional<LongSessionMessage> structureError;
    LongSessionMessage throughputStatus;
    std::optional<LongSessionMessage> recognitionRetryStatus;
    std::optional<LongSessionMessage> insightError;
    std::optional<LongSessionMessage> insightFallbackNotice;
    LongSessionMessage fileImportStatus;
    std::optional<LongSessionMessage> fileProgressNotice;
    std::optional<LongSessionMessage> insightStageStatusText;

    bool operator==(const LongSessionViewMessages&) const = default;
};

// What the long-session screen reads beyond its own state.
struct LongSessionViewEnvironment {
    // The user defaults of the long-session settings group, where the
    // recognition language and the live insights switch are read and
    // written.
    UserDefaults& defaults;
    // The application's settings, where the long-session engine is
    // stored and announced.
    AppSettings& settings;
    // The interface language the plain getters render messages in; none
    // reads as Simplified Chinese.
    LanguageProvider interfaceLanguage;
    Clock& clock;
    // The zone date texts are read in, and the locale of their calendar
    // (which decides the first day of the week).
    QTimeZone timeZone {};
    QString calendarLocaleId {};
    // History browsing. The store the history pages are read from, on
    // workers; it outlives the screen's reads (waitForHistoryReadsToEnd).
    // Without it no page is read.
    const LongSessionStoreEnvironment* store = nullptr;
    // The catalog of a base folder, run on a worker; it must not touch
    // the screen. None loads through `store` (defaultHistoryCatalogLoader).
    LongSessionHistoryCatalogLoader historyCatalogLoader {};
    // The record folder of a session directory, on a worker; none files
    // every session under the untracked marker.
    LongSessionHistoryFolderName historyFolderName {};
    // The record folder names of the records root, on a worker; none
    // lists no folders.
    std::function<Result<QStringList>()> configuredFolderNames {};
    // The screenshot preview: folders come from the manifests' own folder
    // names instead of the record archive.
    bool isAppStoreCapturePreview = false;
    // Puts plain text on the desktop clipboard in place of what it held.
    std::function<void(const QString&)> copyPlainText = {};
};

} // namespace velmora
