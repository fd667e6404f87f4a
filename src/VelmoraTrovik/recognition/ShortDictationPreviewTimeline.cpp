/*
 * Merges timed previews into an ordered list and answers which of their text lies after a given
 * second. A preview of a newer generation opens a new piece, one of an older generation is
 * dropped, and within a generation the time ranges decide between replacing and appending. Token
 * times are relative to a piece's own audio start, so the query shifts them before comparing.
 */
#include "VelmoraTrovik/recognition/ShortDictationPreviewTimeline.h"

#include "VelmoraBase/text/TextTrimming.h"

#include <cmath>

namespace velmora {

namespace {

bool usableStart(const std::optional<double>& start)
{
    return start && std::isfinite(*start) && *start >= 0;
}

} // namespace

void ShortDictationPreviewTimeline::update(const ShortDictationTimedPreview& preview)
{
    if (TextTrimming::trimmedWhitespacesAndNewlines(preview.text).isEmpty())
        return;
    if (pieces.empty()) {
        pieces.push_back(preview);
        return;
    }
    const ShortDictationTimedPreview& last = pieces.back();
    if (preview.generation < last.generation)
        return;
    if (preview.generation > last.generation) {
        pieces.push_back(preview);
        return;
    }
    const auto lastRange = last.validatedRange();
    const auto newRange = preview.validatedRange();
    // Without two valid ranges on the same audio start there is nothing to compare, so the newest
    // text wins.
    if (!lastRange || !newRange || last.audioStartSeconds != preview.audioStartSeconds) {
        pieces.back() = preview;
        return;
    }
    const auto [ls, le] = *lastRange;
    const auto [ns, ne] = *newRange;
    // Continuation: last 0 to 4 s and new 3.5 to 6 s gives 3.5 >= 3.25 and 6 > 4.05, so both stay.
    if (le - ls > 0.05 && ns > ls + 0.5 && ns >= le - 0.75 && ne > le + 0.05) {
        pieces.push_back(preview);
        return;
    }
    // The new preview starts no later than the last one and covers it; earlier pieces of this
    // generation that it also covers go too.
    if (ls >= ns && le > ns) {
        pieces.pop_back();
        while (!pieces.empty()) {
            const ShortDictationTimedPreview& p = pieces.back();
            const auto range = p.validatedRange();
            if (p.generation != preview.generation || !range || !(range->first >= ns && range->second > ns))
                break;
            pieces.pop_back();
        }
        pieces.push_back(preview);
        return;
    }
    // A last piece of 0 to 0.4 s followed by 0.4 to 2 s lands here. Without a start time the new
    // piece makes remainder() give up, unless a newer generation has begun by then.
    if (le <= ns) {
        ShortDictationTimedPreview detached = preview;
        detached.audioStartSeconds.reset();
        pieces.push_back(detached);
        return;
    }
    pieces.push_back(preview);
}

std::optional<QString> ShortDictationPreviewTimeline::remainder(double t) const
{
    if (!std::isfinite(t) || t < 0 || pieces.empty())
        return std::nullopt;
    QStringList parts;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const ShortDictationTimedPreview& piece = pieces[i];
        const ShortDictationTimedPreview* next = i + 1 < pieces.size() ? &pieces[i + 1] : nullptr;
        const auto range = piece.validatedRange();
        if (!usableStart(piece.audioStartSeconds) || !range) {
            // An untimed piece can be passed over only when a newer generation had already started
            // by t.
            if (next && next->generation > piece.generation && next->audioStartSeconds
                && std::isfinite(*next->audioStartSeconds) && *next->audioStartSeconds <= t)
                continue;
            return std::nullopt;
        }
        const double s = *piece.audioStartSeconds;
        const auto [ps, pe] = *range;
        if (pe + s <= t)
            continue;
        // With both starts at 10, a piece of 0 to 4 s and a next first token at 3 s, the cut is 3,
        // so overlapping words appear once.
        std::optional<double> cut;
        if (next && next->audioStartSeconds && next->hasValidTokens()) {
            const double ns = next->tokens.front().start + *next->audioStartSeconds;
            if (ps + s > ns)
                return std::nullopt;
            if (ns < pe + s)
                cut = ns - s;
        }
        const auto part = piece.portion(std::max(t - s, 0.0), cut);
        if (!part)
            return std::nullopt;
        if (!part->isEmpty())
            parts.push_back(*part);
    }
    return parts.join(QLatin1Char('\n'));
}

} // namespace velmora
