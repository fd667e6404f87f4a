#pragma once

#include "VelmoraTrovik/longsession/LongSessionMessage.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// The transcript's slice of the session's state, which LongSessionTranscript
// writes: the text and its layout as put in, the preview line, the segments,
// the edit state, the title, the note flag, the latencies and the input's
// levels.
// Plain fields. The rule of the slices: see docs/architecture.md, "The
// session's state and its owners".
struct LongSessionTranscriptSlice {
    // How many of the input's last levels are kept.
    static constexpr int kInputLevelSampleCount = 120;

    QString sessionTitle;
    bool isManualNote = false;

    // ---- The text ----
    QString rawText;
    // The layout of the whole transcript as it was last put in.
    QString formattedRawText;
    QStringList transcriptBlocks;
    // Visible characters (not white space) of rawText.
    qsizetype rawCharCount = 0;
    // The user's layout is kept: the text is shown as written.
    bool preservesRawLayout = false;
    // Pieces were appended since the last whole transcript was put in.
    bool appendedSinceInstall = false;
    // Counts the assignments of the raw text: what is worked out from the
    // text (the preview line, the insight panel's checks) is keyed by it
    // without comparing whole transcripts.
    quint64 rawRevision = 0;
    QString partialText;

    // ---- Editing ----
    bool rawEditingAllowed = false;
    std::optional<LongSessionMessage> rawEditError;

    // ---- Segments ----
    int completedSegmentCount = 0;
    int queueDepth = 0;
    LongSessionMessage throughputStatus;
    std::optional<LongSessionMessage> recognitionRetryStatus;
    std::optional<double> lastSegmentLatencySeconds;
    std::optional<double> latencyP95Seconds;

    // ---- The input ----
    // The input's last levels (0 ... 1), newest last.
    QList<float> inputLevels = QList<float>(kInputLevelSampleCount, 0.0f);
    float inputLevel = 0;
    int capturedBufferCount = 0;
    QDateTime lastWaveformLevelsAt;
};

} // namespace velmora
