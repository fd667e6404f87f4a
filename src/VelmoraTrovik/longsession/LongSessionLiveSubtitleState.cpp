/*
 * Keeps the subtitle line from two sources of previews, which both end in update. Each preview
 * lives in one of two places: the active field for the segment being captured, or the pending map
 * for earlier ones, and freeze moves it from the first to the second. Platform updates also record
 * a mark, which blocks model previews, and a baseline, which a retraction restores. Completion
 * raises a mark below which updates are ignored.
 */
#include "VelmoraTrovik/longsession/LongSessionLiveSubtitleState.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"

namespace velmora {

QString LongSessionLiveSubtitleState::currentPreview(int segmentIndex) const
{
    if (segmentIndex < activeSegmentIndex) {
        const auto found = pendingSegmentPreviews.find(segmentIndex);
        return found == pendingSegmentPreviews.end() ? QString() : found->second;
    }
    if (segmentIndex == activeSegmentIndex)
        return activeCapturePreview;
    return {};
}

void LongSessionLiveSubtitleState::update(const QString& text, int segmentIndex)
{
    if (segmentIndex <= completedThrough)
        return;
    // A jump of more than one segment loses the active preview: with segment 2 active and an
    // update for 4, freeze(3) clears the field without storing it, then makes 4 active.
    if (segmentIndex > activeSegmentIndex)
        freeze(segmentIndex - 1);
    const QString incoming = TextTrimming::trimmedWhitespacesAndNewlines(text);
    const QString current = currentPreview(segmentIndex);
    // After "hello world", an incoming "hello" is dropped, while "hello there" replaces it because
    // it is no prefix. The grapheme count lets through a prefix that is shorter only in code
    // units.
    if (current.startsWith(incoming) && Graphemes::count(incoming) < Graphemes::count(current))
        return;
    if (segmentIndex < activeSegmentIndex)
        pendingSegmentPreviews[segmentIndex] = incoming;
    else
        activeCapturePreview = incoming;
}

void LongSessionLiveSubtitleState::updateApple(
    const std::optional<QString>& text, int segmentIndex, bool isAvailable)
{
    if (segmentIndex <= completedThrough)
        return;
    if (text) {
        update(*text, segmentIndex);
        // Read back rather than taken from the argument, because update trims the text and may
        // have kept a longer preview.
        const QString preview = currentPreview(segmentIndex);
        if (preview.isEmpty())
            appleBaselinePreviews.erase(segmentIndex);
        else
            appleBaselinePreviews[segmentIndex] = preview;
        if (isAvailable) {
            if (!text->isEmpty())
                applePreviewedSegments.insert(segmentIndex);
            // An empty text from an available recogniser leaves an earlier mark as it was.
            return;
        }
    } else if (isAvailable) {
        return;
    }
    // Reached whenever the recogniser is no longer available, with or without text: the preview
    // and baseline stay, but model previews may now replace them.
    applePreviewedSegments.erase(segmentIndex);
}

void LongSessionLiveSubtitleState::updateModelPreview(const QString& text, int segmentIndex)
{
    if (applePreviewedSegments.contains(segmentIndex))
        return;
    update(text, segmentIndex);
}

void LongSessionLiveSubtitleState::retractUnsafeModelPreview(int segmentIndex)
{
    if (segmentIndex <= completedThrough || applePreviewedSegments.contains(segmentIndex))
        return;
    const auto found = appleBaselinePreviews.find(segmentIndex);
    const QString baseline = found == appleBaselinePreviews.end() ? QString() : found->second;
    // An empty baseline removes the pending entry instead of storing an empty string. A segment
    // past the active one has no preview yet, so neither branch applies.
    if (segmentIndex < activeSegmentIndex) {
        if (baseline.isEmpty())
            pendingSegmentPreviews.erase(segmentIndex);
        else
            pendingSegmentPreviews[segmentIndex] = baseline;
    } else if (segmentIndex == activeSegmentIndex) {
        activeCapturePreview = baseline;
    }
}

void LongSessionLiveSubtitleState::freeze(int segmentIndex)
{
    if (segmentIndex < activeSegmentIndex)
        return;
    if (segmentIndex == activeSegmentIndex && !activeCapturePreview.isEmpty())
        pendingSegmentPreviews[segmentIndex] = activeCapturePreview;
    activeCapturePreview.clear();
    activeSegmentIndex = segmentIndex + 1;
}

void LongSessionLiveSubtitleState::complete(int segmentIndex)
{
    // Completions may arrive out of order: complete(1) after complete(3) leaves the mark at 3.
    completedThrough = std::max(completedThrough, segmentIndex);
    std::erase_if(
        pendingSegmentPreviews, [this](const auto& entry) { return entry.first <= completedThrough; });
    std::erase_if(applePreviewedSegments, [this](int index) { return index <= completedThrough; });
    std::erase_if(
        appleBaselinePreviews, [this](const auto& entry) { return entry.first <= completedThrough; });
}

QString LongSessionLiveSubtitleState::text() const
{
    QString line;
    for (const auto& [index, preview] : pendingSegmentPreviews)
        PublishedTranscriptAssembler::appendPublishedPiece(preview, line);
    PublishedTranscriptAssembler::appendPublishedPiece(activeCapturePreview, line);
    return line;
}

} // namespace velmora
