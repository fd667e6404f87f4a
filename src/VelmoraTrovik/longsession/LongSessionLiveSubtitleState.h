#pragma once

#include <QString>

#include <map>
#include <optional>
#include <set>

namespace velmora {

// The one subtitle line of a live session until the segments' final texts
// are published: the previews of the platform recogniser and of the
// session's own recognition model, per segment. A segment's preview moves
// from active (its audio is being captured) to pending (its audio is with
// recognition) to gone (its final text is published). A platform preview
// wins over a model preview of the same segment.
//
// A plain value, used only on the coordinator's main thread.
struct LongSessionLiveSubtitleState {
    int activeSegmentIndex = 0;
    QString activeCapturePreview;
    std::map<int, QString> pendingSegmentPreviews;
    // Segments the platform recogniser gave a non-empty preview for while it
    // was available.
    std::set<int> applePreviewedSegments;
    // Each segment's preview after the last platform update: what is shown
    // again when a model preview is withdrawn.
    std::map<int, QString> appleBaselinePreviews;
    int completedThrough = -1;

    // The state at the start (or the end) of a session: the next segment
    // active, everything before it done, nothing shown.
    explicit LongSessionLiveSubtitleState(int nextSegmentIndex = 0)
        : activeSegmentIndex(nextSegmentIndex), completedThrough(nextSegmentIndex - 1)
    {
    }

    // A new preview for segment `segmentIndex` (trimmed). A later segment
    // first freezes the one before it; a preview never shrinks back to one
    // of its own prefixes, so an empty text never clears one.
    void update(const QString& text, int segmentIndex);
    // A preview of the platform recogniser: no text and not available means
    // it has nothing for the segment, whose model previews then count.
    void updateApple(const std::optional<QString>& text, int segmentIndex, bool isAvailable);
    // Ignored for a segment with a platform preview.
    void updateModelPreview(const QString& text, int segmentIndex);
    // Withdraws a model preview that may not be shown, back to the last
    // platform preview or to nothing.
    void retractUnsafeModelPreview(int segmentIndex);
    // The segment's audio went to recognition: its preview becomes pending
    // and the next segment is active. An index past the active one drops
    // the active preview.
    void freeze(int segmentIndex);
    // The segment's final text is published: it and every earlier segment
    // are forgotten.
    void complete(int segmentIndex);

    // The pending previews in segment order, then the active one, joined by
    // the published-transcript rule.
    QString text() const;

    bool operator==(const LongSessionLiveSubtitleState&) const = default;

private:
    QString currentPreview(int segmentIndex) const;
};

} // namespace velmora
