#pragma once

#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmora {

class LongSessionOwnerKey;
struct LongSessionRawPresentation;
struct LongSessionTranscriptSlice;

// The transcript's owner: it writes its slice of the session's state
// (LongSessionTranscriptSlice), the raw text and its layout as put in, the
// preview line, the segment counts and queue, the throughput and retry
// lines, whether the transcript may be edited and why an edit was refused,
// the title, the manual-note flag, the segment latencies and the input's
// levels. It decides what each happening it is told writes (a piece joined
// with the assembler's spacing, the screen's layout told how to follow, a
// shorter stored transcript refused) and keeps nothing beside its slice.
// Who tells it and who reads the slice: see docs/architecture.md, "The
// session's state and its owners".
//
// Thread rule: main thread only.
class LongSessionTranscript {
public:
    using Announcer = LongSessionSessionModel::Announcer;

    // Writes `slice` and announces through `changes`; built by the holder of
    // the owners' key alone.
    LongSessionTranscript(const LongSessionOwnerKey& key, LongSessionTranscriptSlice& slice, Announcer changes);
    LongSessionTranscript(const LongSessionTranscript&) = delete;
    LongSessionTranscript& operator=(const LongSessionTranscript&) = delete;

    // ---- The text
    // A recognised piece was published: appended with the assembler's
    // spacing, the shown layout following at most every 2 seconds; white
    // space alone changes nothing.
    void piecePublished(const QString& piece);
    // A transcript read from the store is shown in full, with its layout;
    // the preview line and the edit error go.
    void transcriptRead(const LongSessionRawPresentation& presentation);
    // A whole text became the transcript as its writer laid it out (an
    // edit saved, a continuation's baseline, what the store holds), and is
    // kept so by later appends.
    void textTaken(const QString& text);
    // The store's published segments were read back: shown unless empty,
    // the same as shown, or shorter than the shown transcript.
    void storedSegmentsRead(const PublishedTranscriptAssembler::Document& document);
    // The bound session left the screen, or another takes its place: its
    // transcript goes, with the note flag, the counts, the preview, the
    // retry line and the edit permission and error. What else was made from
    // it is its owners' (forgetSessionOnScreen tells them all).
    void sessionForgotten();
    // The capture paused: the whole transcript is shown laid out and the
    // input is still.
    void capturePaused();

    // ---- The preview line
    // A partial result was heard; a live session that has ended keeps no
    // preview line.
    void previewHeard(const QString& text);
    void previewEnded();

    // ---- Segments
    void segmentQueued();
    void segmentLeftQueue();
    void segmentCompleted();
    // `count` segments wait for recognition.
    void segmentsWaiting(int count);
    // `count` segments are done.
    void segmentsDone(int count);
    // No segment done and none waiting.
    void segmentCountsCleared();
    void throughputReported(LongSessionMessage status);
    void throughputCleared();
    void recognitionRetrying(LongSessionMessage status);
    void recognitionRetryEnded();
    // The newest segment's latency and the 95th percentile, none when
    // unknown.
    void segmentLatencyMeasured(std::optional<double> latest, std::optional<double> p95);

    // ---- Editing, title and note
    void editingAllowed(bool allowed);
    void editRefused(LongSessionMessage error);
    void editErrorCleared();
    void titleShown(QString title);
    void manualNoteBound(bool isManualNote);

    // ---- The input
    // A level of 0...1 heard at `at`, with the buffers captured so far.
    void inputLevelHeard(float level, QDateTime at, int capturedBuffers);
    // No input yet: no level, no buffers, a flat waveform.
    void inputReset();

private:
    // Puts `text` in as the raw text, announced as the text appended when it
    // only grew.
    void assignRawText(QString text);
    // After a whole transcript was put in: the count, and the screen's
    // layout follows it.
    void rawReplacedInFull();
    // Shows `presentation` in full; the preview line and the edit error go.
    void showInFull(const LongSessionRawPresentation& presentation);

    LongSessionTranscriptSlice& m_slice;
    Announcer m_changes;
};

} // namespace velmora
