/*
 * Cuts a stretch of recognised text out of a preview by audio time. The token list is checked
 * first, and the searches that follow rely on the order this check proves: times never step back
 * and text ranges never overlap. A time window is then mapped to a range of UTF-16 offsets and the
 * trimmed slice is returned. Nullopt means the question cannot be answered, while an empty string
 * means that no text falls in the window.
 */
#include "VelmoraTrovik/audio/ShortDictationTimedPreview.h"

#include "VelmoraBase/text/TextTrimming.h"

#include <cmath>

namespace velmora {

namespace {

// Not between the two halves of a surrogate pair.
bool onScalarBoundary(const QString& text, qsizetype offset)
{
    // Both ends of the text count as boundaries, which also keeps the two lookups below within
    // range.
    if (offset <= 0 || offset >= text.size())
        return true;
    return !(text.at(offset).isLowSurrogate() && text.at(offset - 1).isHighSurrogate());
}

} // namespace

bool ShortDictationTimedPreview::hasValidTokens() const
{
    if (tokens.empty())
        return false;
    // Valid times are at least 0, so -1 lets the first token pass the order check.
    double previousStart = -1;
    double previousEnd = -1;
    qsizetype previousTextEnd = 0;
    for (const Token& t : tokens) {
        if (!std::isfinite(t.start) || !std::isfinite(t.end) || t.start < 0 || t.start >= t.end)
            return false;
        // Tokens may overlap in time, but neither starts nor ends may decrease; 0-2 followed by
        // 1-3 passes, 0-2 followed by 1-1.5 does not.
        if (t.start < previousStart || t.end < previousEnd)
            return false;
        if (t.utf16Location < 0 || t.utf16Location < previousTextEnd)
            return false;
        if (t.utf16Length <= 0 || t.utf16Location + t.utf16Length > text.size())
            return false;
        if (!onScalarBoundary(text, t.utf16Location)
            || !onScalarBoundary(text, t.utf16Location + t.utf16Length))
            return false;
        previousStart = t.start;
        previousEnd = t.end;
        previousTextEnd = t.utf16Location + t.utf16Length;
    }
    return true;
}

std::optional<QString> ShortDictationTimedPreview::portion(double after, std::optional<double> before) const
{
    if (!std::isfinite(after) || after < 0)
        return std::nullopt;
    if (before && (!std::isfinite(*before) || *before < 0))
        return std::nullopt;
    if (!hasValidTokens())
        return std::nullopt;
    // Ends never decrease, so every token after the first match also ends after `after`.
    const Token* first = nullptr;
    for (const Token& t : tokens) {
        if (t.end > after) {
            first = &t;
            break;
        }
    }
    if (!first)
        return QString();
    const qsizetype start = first->utf16Location;
    qsizetype end = text.size();
    if (before) {
        for (const Token& t : tokens) {
            // A token that spans the cut cannot be split by time. With a token at 1-2 s, a cut at
            // 1.5 gives nullopt, while a cut at 1 or 2 is clean.
            if (t.end > after && t.start < *before && *before < t.end)
                return std::nullopt;
        }
        for (const Token& t : tokens) {
            if (t.start >= *before) {
                end = t.utf16Location;
                break;
            }
        }
    }
    // Happens when `before` is not later than `after`, so the cut lands at or ahead of the first
    // token.
    if (start >= end)
        return QString();
    return TextTrimming::trimmedWhitespacesAndNewlines(QStringView(text).sliced(start, end - start));
}

std::optional<std::pair<double, double>> ShortDictationTimedPreview::validatedRange() const
{
    // A lower bound of 0 is always accepted, so this fails only for invalid tokens. Success also
    // means the list is not empty, which front() and back() need.
    if (!portion(0))
        return std::nullopt;
    return std::pair { tokens.front().start, tokens.back().end };
}

} // namespace velmora
