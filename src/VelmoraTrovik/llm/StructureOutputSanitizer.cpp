/*
 * Finds the parts of a text that filler removal must leave alone, and the point where a line's
 * Markdown markers end. Each marking pass adds flags to one shared mask, which needs an entry for
 * every character because writes beyond its end are dropped. Passes respect earlier flags:
 * backticks in fenced code open no inline span, and a link or opening quote inside protected text
 * starts nothing. Fenced code therefore has to be marked before inline code, and both before links
 * and quotations.
 */
#include "VelmoraTrovik/llm/StructureOutputSanitizer.h"

#include "VelmoraBase/text/UnicodeProperties.h"

namespace velmora {

namespace {

using Characters = StructureOutputSanitizer::Characters;
using Mask = StructureOutputSanitizer::Mask;

// Whether a character is the single UTF-16 unit `u`; the scans below compare
// every character of a transcript, so without building a string for it.
bool isUnit(const QString& c, char16_t u)
{
    return c.size() == 1 && c.front().unicode() == u;
}

bool isWhite(const QString& c)
{
    return !c.isEmpty() && UnicodeProperties::isWhiteSpace(UnicodeProperties::firstScalar(c));
}

void mark(Mask& mask, qsizetype from, qsizetype to)
{
    // The range is half-open and clamped to the mask, so a caller may pass an end beyond the text.
    const auto n = static_cast<qsizetype>(mask.size());
    for (qsizetype i = std::max<qsizetype>(0, from); i < std::min(to, n); ++i)
        mask[static_cast<size_t>(i)] = true;
}

bool isProtected(const Mask& mask, qsizetype i)
{
    // A position outside the mask counts as unprotected.
    return i >= 0 && static_cast<size_t>(i) < mask.size() && mask[static_cast<size_t>(i)];
}

struct Fence {
    QString character;
    qsizetype length = 0;
};

std::optional<Fence> fenceAt(qsizetype lineStart, qsizetype lineEnd, const Characters& characters)
{
    // Indentation of any depth is accepted before a fence.
    qsizetype i = lineStart;
    while (i < lineEnd && isWhite(characters[i]))
        ++i;
    if (i >= lineEnd || lineEnd - i < 3)
        return std::nullopt;
    const QString& c = characters[i];
    if (!isUnit(c, u'`') && !isUnit(c, u'~'))
        return std::nullopt;
    // Only the run itself is measured, so text after it, such as a language name, does not matter.
    qsizetype run = 0;
    while (i + run < lineEnd && characters[i + run] == c)
        ++run;
    if (run < 3)
        return std::nullopt;
    return Fence { c, run };
}

} // namespace

std::optional<qsizetype> StructureOutputSanitizer::indexOfNewline(
    qsizetype from, const Characters& characters)
{
    for (qsizetype i = std::max<qsizetype>(0, from); i < characters.size(); ++i) {
        if (isUnit(characters[i], u'\n'))
            return i;
    }
    return std::nullopt;
}

void StructureOutputSanitizer::markFencedCode(const Characters& characters, Mask& protectedMask)
{
    const qsizetype n = characters.size();
    std::optional<Fence> open;
    qsizetype lineStart = 0;
    // Uses <= so that the empty line after a final newline is visited as well; fenceAt finds
    // nothing there and the loop ends.
    while (lineStart <= n) {
        const qsizetype lineEnd = indexOfNewline(lineStart, characters).value_or(n);
        const auto fence = fenceAt(lineStart, lineEnd, characters);
        bool insideAfter = false;
        if (!open) {
            if (fence) {
                open = fence;
                mark(protectedMask, lineStart, lineEnd);
                insideAfter = true;
            }
        } else {
            mark(protectedMask, lineStart, lineEnd);
            // A fence closes only with the same character and at least the opening length. A block
            // opened with four backticks thus runs on past a line of three.
            if (fence && fence->character == open->character && fence->length >= open->length)
                open.reset();
            else
                insideAfter = true;
        }
        // The newline belongs to the block as long as the block goes on after it. The newline
        // behind the closing fence stays unprotected.
        if (insideAfter && lineEnd < n)
            mark(protectedMask, lineEnd, lineEnd + 1);
        if (lineEnd >= n)
            break;
        lineStart = lineEnd + 1;
    }
}

void StructureOutputSanitizer::markInlineCode(const Characters& characters, Mask& protectedMask)
{
    const qsizetype n = characters.size();
    // Backticks that are already protected neither open nor close a span.
    const auto isTick
        = [&](qsizetype k) { return isUnit(characters[k], u'`') && !isProtected(protectedMask, k); };
    qsizetype i = 0;
    while (i < n) {
        if (!isTick(i)) {
            ++i;
            continue;
        }
        qsizetype runEnd = i;
        while (runEnd < n && isTick(runEnd))
            ++runEnd;
        const qsizetype length = runEnd - i;
        // An opening run at the very end has nothing to close it and is protected as it stands.
        if (runEnd >= n) {
            mark(protectedMask, i, n);
            return;
        }
        qsizetype j = runEnd;
        std::optional<qsizetype> closeEnd;
        while (j < n) {
            if (!isTick(j)) {
                ++j;
                continue;
            }
            qsizetype k = j;
            while (k < n && isTick(k))
                ++k;
            // Only a run of exactly the opening length closes the span. In "``a`b``" the single
            // backtick in the middle is passed over as a whole run, and the final pair closes.
            if (k - j == length) {
                closeEnd = k;
                break;
            }
            j = k;
        }
        // An unclosed span protects the rest of the text, since where the code ends is unknown.
        if (!closeEnd) {
            mark(protectedMask, i, n);
            return;
        }
        mark(protectedMask, i, *closeEnd);
        i = *closeEnd;
    }
}

void StructureOutputSanitizer::markURLs(const Characters& characters, Mask& protectedMask)
{
    static const QString prefixes[]
        = { QStringLiteral("https://"), QStringLiteral("http://"), QStringLiteral("www.") };
    const qsizetype n = characters.size();
    qsizetype i = 0;
    while (i < n) {
        if (isProtected(protectedMask, i)) {
            ++i;
            continue;
        }
        qsizetype matched = 0;
        for (const QString& prefix : prefixes) {
            if (i + prefix.size() > n)
                continue;
            bool ok = true;
            for (qsizetype k = 0; k < prefix.size() && ok; ++k) {
                const QString& c = characters[i + k];
                ok = c.size() == 1 && c[0].unicode() < 0x80 && c[0].toLower() == prefix[k];
            }
            if (ok) {
                matched = prefix.size();
                break;
            }
        }
        if (matched == 0) {
            ++i;
            continue;
        }
        qsizetype end = i + matched;
        while (end < n && !isWhite(characters[end]) && !isUnit(characters[end], u'\n')
            && !isUnit(characters[end], u'\r'))
            ++end;
        mark(protectedMask, i, end);
        i = end;
    }
}

void StructureOutputSanitizer::markQuotedSpans(const Characters& characters, Mask& protectedMask)
{
    static constexpr std::pair<char16_t, char16_t> pairs[] = {
        { u'\u201C', u'\u201D' },
        { u'\u2018', u'\u2019' },
        { u'\u300C', u'\u300D' },
        { u'\u300E', u'\u300F' },
        { u'\u300A', u'\u300B' },
        { u'\u3008', u'\u3009' },
        { u'\u3010', u'\u3011' },
    };
    const qsizetype n = characters.size();
    for (const auto& [open, close] : pairs) {
        qsizetype i = 0;
        // Once a search for the closing mark has run to the end, no later
        // opening mark finds one either: searching again from each of them
        // would be quadratic in a text full of opening marks.
        bool closeAhead = true;
        while (i < n) {
            // Marks inside a span that is already protected, including one from an earlier pair,
            // do not open another.
            if (!isUnit(characters[i], open) || isProtected(protectedMask, i)) {
                ++i;
                continue;
            }
            // The search crosses line breaks and accepts a closing mark that is itself protected.
            qsizetype j = i + 1;
            while (closeAhead && j < n && !isUnit(characters[j], close))
                ++j;
            if (!closeAhead || j >= n) {
                closeAhead = false;
                // An opening mark without a partner protects only itself, so the text behind it
                // can still be cleaned.
                mark(protectedMask, i, i + 1);
                ++i;
                continue;
            }
            mark(protectedMask, i, j + 1);
            i = j + 1;
        }
    }
    // Straight quotes look the same at both ends, so they are paired in order of appearance. In
    // 'say "hi" now' the quotes at 4 and 7 protect positions 4 to 7.
    std::optional<qsizetype> openAt;
    for (qsizetype i = 0; i < n; ++i) {
        if (!isUnit(characters[i], u'"') || isProtected(protectedMask, i))
            continue;
        // A quote after a backslash is escaped and must not shift the pairing of the others.
        if (i > 0 && isUnit(characters[i - 1], u'\\'))
            continue;
        if (!openAt) {
            openAt = i;
        } else {
            mark(protectedMask, *openAt, i + 1);
            openAt.reset();
        }
    }
    // Unlike a lone typographic mark, an unpaired straight quote protects everything up to the end
    // of the text.
    if (openAt)
        mark(protectedMask, *openAt, n);
}

qsizetype StructureOutputSanitizer::structuralPrefixEnd(
    const Characters& characters, qsizetype lineStart, qsizetype lineEnd)
{
    qsizetype p = lineStart;
    const auto skipWhite = [&](qsizetype k) {
        while (k < lineEnd && isWhite(characters[k]))
            ++k;
        return k;
    };
    p = skipWhite(p);
    if (p >= lineEnd)
        return lineEnd;
    // Markers may be nested, so each round strips one and starts again. For "  - [x] 1. Buy" the
    // position moves from 2 to 4, 8 and 11, where the content begins. Each round that continues
    // moves forward, which ends the loop.
    for (;;) {
        if (p >= lineEnd)
            return lineEnd;
        const QString& c = characters[p];
        // A dash, star or plus is a bullet only before white space, so the sign in "-5" remains
        // content.
        const bool whiteNext = p + 1 < lineEnd && isWhite(characters[p + 1]);
        if (c == u">" || c == u"\u2022") {
            p = skipWhite(p + 1);
            continue;
        }
        if (c == u"#") {
            qsizetype k = p;
            while (k < lineEnd && characters[k] == u"#")
                ++k;
            // A heading has one to six signs followed by white space; "#tag" or seven signs are
            // content.
            if (k - p <= 6 && k < lineEnd && isWhite(characters[k])) {
                p = skipWhite(k);
                continue;
            }
            return p;
        }
        if ((c == u"-" || c == u"*" || c == u"+") && whiteNext) {
            p = skipWhite(p + 1);
            continue;
        }
        if (c == u"[" && p + 2 < lineEnd
            && (characters[p + 1] == u" " || characters[p + 1] == u"x" || characters[p + 1] == u"X")
            && characters[p + 2] == u"]") {
            p = skipWhite(p + 3);
            continue;
        }
        const auto isNumberChar = [&](qsizetype k) {
            return UnicodeProperties::consistsOfScalars(
                characters[k], [](char32_t s) { return UnicodeProperties::isNumeric(s); });
        };
        if (isNumberChar(p)) {
            qsizetype k = p;
            while (k < lineEnd && isNumberChar(k))
                ++k;
            // The white space after the mark tells a list number from a decimal: "1. Buy" has a
            // prefix, "1.5 m" has none.
            if (k < lineEnd && (characters[k] == u"." || characters[k] == u")") && k + 1 < lineEnd
                && isWhite(characters[k + 1])) {
                p = skipWhite(k + 1);
                continue;
            }
        }
        return p;
    }
}

} // namespace velmora
