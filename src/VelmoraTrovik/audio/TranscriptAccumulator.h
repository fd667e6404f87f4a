#pragma once

#include "VelmoraTrovik/audio/TranscriptAccumulatorProtocol.h"

#include <QObject>
#include <QString>

#include <optional>
#include <span>

namespace velmora {

class SessionSampleRecorder;

// The live transcript of one short dictation while the recogniser streams.
// The recogniser resends the whole text of its current request with every
// result, and a request can be replaced or can silently restart its timing,
// so the text is kept in two parts: `lockedText`, which no later result can
// change (every committed segment ends with one "\n"), and `currentText`,
// the draft of the running request that each partial result replaces. The
// shown transcript is `lockedText` followed by `currentText`.
//
// Main thread only.
class TranscriptAccumulator final : public QObject, public TranscriptAccumulatorProtocol {
    Q_OBJECT
public:
    // Timing of one segment of a recogniser transcription, in seconds.
    struct Segment {
        double timestamp = 0;
        double duration = 0;

        bool operator==(const Segment&) const = default;
    };

    // `journal` receives every frame and rollover; it must outlive this.
    explicit TranscriptAccumulator(SessionSampleRecorder& journal);

    std::optional<QString> appendText(
        const QString& text, bool isFinal, const std::optional<TranscriptSpeechRange>& speechRange) override;
    void commitSegment() override;
    void reset() override;

    QString lockedText() const override { return m_lockedText; }
    QString currentText() const override { return m_currentText; }
    const std::optional<TranscriptSpeechRange>& currentSpeechRange() const { return m_currentSpeechRange; }

    // The span from the first segment's start to the latest segment end;
    // none without segments.
    static std::optional<TranscriptSpeechRange> speechRange(std::span<const Segment> segments);

Q_SIGNALS:
    // `lockedText` + `currentText` after each change.
    void textUpdated(const QString& text);

private:
    bool shouldCommitForTimestampRollover(const std::optional<TranscriptSpeechRange>& incoming) const;
    QString currentDraft(const QString& raw) const;
    void notifyTextUpdate();

    SessionSampleRecorder& m_journal;
    QString m_lockedText;
    QString m_currentText;
    std::optional<TranscriptSpeechRange> m_currentSpeechRange;
};

} // namespace velmora
