#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryCatalogLoader.h"

#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace velmora {

class AppSettings;
class Clock;
class UserDefaults;
struct LongSessionStoreEnvironment;
enum class LongSessionPhase;
enum class LongSessionPhaseEvent;

// As in LongSessionHotwords.h: the record folder of a session directory.
using LongSessionHistoryFolderName = std::function<QString(const QString& sessionDirectory)>;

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
    // Told of a step the phase table refuses in the phase shown, after the
    // refusal is logged: a road took a step its session cannot be in, which
    // the tests' environment fails the case on. None only logs.
    std::function<void(LongSessionPhase shown, LongSessionPhaseEvent refused)> phaseStepRefused = {};
};

} // namespace velmora
