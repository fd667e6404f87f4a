#pragma once

#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionNewLiveDirectory.h"
#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// The session binding's slice of the session's state, which
// LongSessionSessionBinding writes: which session the roads work on and what
// the screen shows of it.
// Plain fields. The rule of the slices: see docs/architecture.md, "The
// session's state and its owners".
struct LongSessionBindingSlice {
    // ---- The session bound ----
    // The store the roads work on, and its generation: a late result of an
    // older binding is stale.
    std::optional<LongSessionTranscriptStore> store;
    QUuid generation = QUuid::createUuid();
    // The live recording that appends to the bound session, and what it
    // appended so far.
    std::optional<LongSessionContinuationContext> continuation;
    QString continuationAppendedText;
    // How the bound session's transcript is revised.
    LongSessionRevisionState revision;
    // The folder a live start made for the session, with its clean-up claim.
    LongSessionNewLiveDirectory newLiveDirectory;

    // ---- Capture status ----
    LongSessionMode mode = LongSessionMode::live;
    LongSessionSessionOrigin sessionOrigin = LongSessionSessionOrigin::unknown;
    std::optional<QString> activeSessionDirectory;
    bool sessionBound = false;
    bool retainAudioForRetry = false;
    std::optional<LongSessionMessage> errorMessage;
    LongSessionMessage statusDetail;
    // "zh", "en" or "mixed".
    QString recognitionLanguageRaw = QStringLiteral("mixed");
    std::optional<LongSessionEngine> selectedEngine;

    // ---- Shown time ----
    double elapsedSeconds = 0;
    std::optional<double> continuationBaseSeconds;

    // ---- The open record ----
    bool isOpeningHistoricalSession = false;
    int historicalSessionOpenCount = 0;
    bool isDeletingSession = false;
    std::optional<QString> resumableSessionDirectory;
    bool hasSourceAudioFile = false;
    bool recordArchiveRootUnavailable = false;
    std::optional<LongSessionMessage> historyError;
};

} // namespace velmora
