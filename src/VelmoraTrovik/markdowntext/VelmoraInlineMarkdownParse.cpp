/*
 * Turns Markdown text into a flat list of runs, each with its displayed text, its format and, per
 * displayed character, the index of the source character it came from. A cursor walks the text by
 * grapheme cluster: at each stop it tries an escape, then (at a line start) the block constructs,
 * then the inline constructs, and last takes plain text. Emphasis, strikethrough and heading
 * content is parsed by recursion, and its source indices are shifted back to the outer text
 * afterwards. Formats start from one base format and are refined by an optional styling object;
 * without it they carry properties alone. Most of these formats are kept in caches that live as
 * long as one parse.
 */
#include "VelmoraTrovik/markdowntext/VelmoraInlineMarkdownRuns.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraTrovik/markdowntext/VelmoraGuideAddress.h"

#include <QHash>
#include <QUuid>

#include <algorithm>
#include <optional>

#include <cmath>

namespace velmora {

namespace VelmoraInlineMarkdownRuns {

// Splits at grapheme cluster boundaries, so a letter with its combining marks is one entry. Source
// indices in the runs count these same units, not UTF-16 units.
QStringList characters(const QString& text)
{
    QStringList result;
    const QList<TextRange> clusters = Graphemes::clusters(text);
    result.reserve(clusters.size());
    for (const TextRange& range : clusters)
        result.append(text.mid(range.location, range.length));
    return result;
}

// Asked for every character of a text: units compared, not strings.
bool becomesSeparator(QStringView character)
{
    // A wider set than isLineBreak accepts: U+2029, U+FDD0 and U+FDD1 count here, yet they do not
    // end a Markdown line for the parser.
    if (character.size() == 1) {
        const char16_t unit = character[0].unicode();
        return unit == u'\n' || unit == u'\r' || unit == u'\u2029' || unit == u'\uFDD0' || unit == u'\uFDD1';
    }
    return character.size() == 2 && character[0] == u'\r' && character[1] == u'\n';
}

// A carriage return and line feed in one cluster count as one break, so stepping over any line end
// is a step of one character.
bool isLineBreak(QStringView character)
{
    if (character.size() == 1)
        return character[0] == u'\n' || character[0] == u'\r';
    return character.size() == 2 && character[0] == u'\r' && character[1] == u'\n';
}

} // namespace VelmoraInlineMarkdownRuns

namespace VelmoraInlineMarkdown {

namespace {

using Run = VelmoraInlineMarkdownRuns::Run;
using Styling = VelmoraInlineMarkdownRuns::Styling;

// One displayed character stands for a whole checkbox or picture, so such a run has exactly one
// source index.
const QChar kAttachment(QChar::ObjectReplacementCharacter);
// Must stay a single UTF-16 unit: nested() takes off one unit and one source index to remove it
// again.
const QString kWordJoiner = QStringLiteral("\u2060");

// An opening bracket is not in this set; run() accepts a backslash before it on its own. A marker
// followed by a combining mark is a cluster of two units and so is not escapable.
bool isEscapable(QStringView c)
{
    return c.size() == 1 && QStringView(u"\\*_#~`").contains(c[0]);
}

// Compares the whole cluster, so an asterisk carrying a combining accent is ordinary text and does
// not act as a marker.
bool isSingle(QStringView c, char16_t unit)
{
    return c.size() == 1 && c[0] == unit;
}

bool isLineBreak(QStringView c)
{
    return VelmoraInlineMarkdownRuns::isLineBreak(c);
}

// Judges a cluster by its first scalar, so an accented letter written as base plus combining mark
// still counts as a letter.
bool isLetterNumberOrUnderscore(QStringView c)
{
    if (isSingle(c, u'_'))
        return true;
    const char32_t scalar = UnicodeProperties::firstScalar(c);
    return UnicodeProperties::isLetter(scalar) || UnicodeProperties::isNumber(scalar);
}

// The two-unit line end needs its own test, since the size check below would otherwise class it as
// non-ASCII.
bool isAsciiCharacter(QStringView c)
{
    if (c == u"\r\n")
        return true;
    return c.size() == 1 && c[0].unicode() < 0x80;
}

// Builds the displayed pieces of one text; a nested call handles the
// content of emphasis, strikethrough and headings.
class Parser {
public:
    // The styling may be null. It is kept as a plain pointer and must outlive the parser.
    explicit Parser(const Styling* styling) : m_styling(styling)
    {
        if (m_styling)
            m_base = m_styling->base();
    }

    QList<Run> parse(const QString& markdown) const
    {
        const Text text(markdown);
        QList<Run> out;
        run(text, out);
        return out;
    }

private:
    // The characters of one text, with its line ends found once and the
    // closing-marker and bracket searches answered from sorted positions, so
    // that a long line costs the same per character as a short one.
    struct Text {
        explicit Text(const QString& markdown) : Text(markdown, Graphemes::boundaries(markdown)) { }
        // `bounds`: the boundaries of the characters of `markdown`, known.
        Text(const QString& markdown, QList<qsizetype> bounds) : c { markdown, std::move(bounds) }
        {
            const int n = size();
            // One entry more than there are characters, so that the position just past the text
            // can be asked for too.
            lineEnds.resize(n + 1);
            lineEnds[n] = n;
            // Filled from the back, each entry either being a break itself or taking its right
            // neighbour's answer. For "ab\nc" the entries are 2, 2, 2, 4, 4.
            for (int i = n - 1; i >= 0; --i)
                lineEnds[i] = isLineBreak(c[i]) ? i : lineEnds[i + 1];
            escaped.resize(n);
            int backslashes = 0;
            // Counts the backslashes directly before each character. In \* the asterisk is
            // escaped; in \\* the count is 2, so the asterisk is live and the second backslash is
            // the escaped one.
            for (int i = 0; i < n; ++i) {
                escaped[i] = backslashes % 2 == 1;
                backslashes = isSingle(c[i], u'\\') ? backslashes + 1 : 0;
            }
        }
        // The characters as views into the text, without a string each.
        struct Characters {
            QString text;
            QList<qsizetype> bounds;
            // The bounds hold the start of each character plus the end of the text, so even an
            // empty text must bring one entry or this would be negative.
            qsizetype size() const { return bounds.size() - 1; }
            // The view points into this object's text and is valid only while that lives; callers
            // that keep a character turn it into a string.
            QStringView operator[](qsizetype i) const
            {
                return QStringView(text).mid(bounds[i], bounds[i + 1] - bounds[i]);
            }
        };
        Characters c;
        // Entry i: the position of the first line break at or after i.
        QList<int> lineEnds;
        // Entry i: an odd run of backslashes stands right before i.
        QList<bool> escaped;
        // Sorted start positions per marker, filled by positions() on first request. Each marker
        // is thus searched for once per text, however many openings ask for it.
        mutable QHash<QString, QList<int>> hits;

        int size() const { return int(c.size()); }
        // Accepts positions outside the text and answers false, which lets callers look at cursor
        // - 1 or past the end without a check of their own.
        bool is(int i, char16_t unit) const { return i >= 0 && i < size() && isSingle(c[i], unit); }
        // Compares one UTF-16 unit with one whole character, so a marker may hold only units that
        // are characters by themselves. Its length then equals the number of characters to step
        // over.
        bool matches(int position, QStringView marker) const
        {
            if (position < 0 || position + marker.size() > size())
                return false;
            for (qsizetype k = 0; k < marker.size(); ++k) {
                if (!isSingle(c[position + k], marker[k].unicode()))
                    return false;
            }
            return true;
        }
        // Clamped because callers may ask just beyond the text, for example after an opening
        // marker that ends it.
        int lineEnd(int position) const { return lineEnds[std::clamp(position, 0, size())]; }
        // Takes character positions, not UTF-16 offsets; the bounds do the conversion. The end is
        // exclusive and may equal size().
        QString text(int from, int to) const
        {
            return c.text.mid(c.bounds[from], c.bounds[to] - c.bounds[from]);
        }
        // Every position where `marker` starts, in order.
        const QList<int>& positions(QStringView marker) const
        {
            // The result refers to an entry of the hash, and an insert may move entries. Finish
            // with one list before asking for the positions of another marker.
            const QString key = marker.toString();
            auto found = hits.find(key);
            if (found == hits.end()) {
                QList<int> list;
                // Overlapping starts are listed too: in *** the marker ** is found at 0 and at 1.
                // The test on the first unit spares a full comparison at most positions.
                for (int i = 0; i + int(marker.size()) <= size(); ++i) {
                    if (c.bounds[i + 1] - c.bounds[i] == 1 && c.text[c.bounds[i]] == marker[0]
                        && matches(i, marker))
                        list.append(i);
                }
                found = hits.insert(key, list);
            }
            return *found;
        }
        // The first `marker` at or after `from` that starts before `before`,
        // escaped or not.
        std::optional<int> next(QStringView marker, int from, int before) const
        {
            // The limit applies to the start of the marker, not its end. A caller looking for a
            // two-character marker within a line therefore passes the line end minus one.
            const QList<int>& list = positions(marker);
            const auto it = std::lower_bound(list.begin(), list.end(), from);
            if (it == list.end() || *it >= before)
                return std::nullopt;
            return *it;
        }
        // The first unescaped `marker` from `from` to the line end.
        std::optional<int> closingMarker(QStringView marker, int from) const
        {
            const int end = lineEnd(from);
            const QList<int>& list = positions(marker);
            for (auto it = std::lower_bound(list.begin(), list.end(), from); it != list.end(); ++it) {
                // The marker has to fit in whole before the line end, which keeps emphasis,
                // strikethrough and code spans within one line. Positions are sorted, so no later
                // one can fit either.
                if (*it + int(marker.size()) > end)
                    return std::nullopt;
                if (!escaped[*it])
                    return *it;
            }
            return std::nullopt;
        }
    };

    // Text in the attributes of the piece before it joins that piece, so a
    // long line is a few pieces, not one per mark; only where the two meet
    // between units that are clusters of their own, so that each piece
    // still splits into the same characters.
    static void append(QList<Run>& out, QString text, QTextCharFormat format, QList<int> sources)
    {
        if (text.isEmpty())
            return;
        if (!out.isEmpty()) {
            Run& last = out.last();
            // A run with a picture takes no further text. The emptiness test also guards the call
            // to back(), and the formats are compared last, after the cheaper tests.
            if (last.resource.isNull() && !last.text.isEmpty()
                && Graphemes::isStandaloneUnit(last.text.back().unicode())
                && Graphemes::isStandaloneUnit(text.front().unicode()) && last.format == format) {
                // Text and sources must grow together, or the indices of all later characters in
                // the run would point at the wrong place.
                last.text += text;
                last.sources.append(sources);
                return;
            }
        }
        out.append(Run { std::move(text), std::move(format), std::move(sources), QImage() });
    }

    // Sources for text shown exactly as written: one index per character, the end excluded.
    static QList<int> span(int from, int to)
    {
        QList<int> sources;
        sources.reserve(to - from);
        for (int i = from; i < to; ++i)
            sources.append(i);
        return sources;
    }

    // The text from `from` to `to` without the backslashes that escape.
    // In a link label a backslash also keeps "](" from ending it.
    static std::pair<QString, QList<int>> unescapedContent(
        const Text& text, int from, int to, bool label = false)
    {
        QString content;
        QList<int> sources;
        // The index recorded is that of the character shown, not of its backslash. With a\*b
        // starting at 0 the content is a*b and the sources are 0, 2, 3. A backslash that is the
        // last character of the range stays.
        for (int i = from; i < to; ++i) {
            if (text.is(i, u'\\') && i + 1 < to
                && (isEscapable(text.c[i + 1]) || (label && text.matches(i + 1, u"]("))))
                ++i;
            content += text.c[i];
            sources.append(i);
        }
        return { content, sources };
    }

    // The content parsed on its own, behind a word joiner that keeps it from
    // ever standing at a line start; sources shifted to `offset`.
    QList<Run> nested(const Text& text, int from, int to) const
    {
        // The content's characters are those of the text (it starts and
        // ends between characters, and the joiner is one of its own).
        const qsizetype start = text.c.bounds[from];
        // The joiner occupies the first unit, so every boundary moves by its length; the loop
        // includes the end position as the closing boundary. For hi inside **hi** this gives 0, 1,
        // 2, 3 without splitting the text into clusters again.
        QList<qsizetype> bounds;
        bounds.reserve(to - from + 2);
        bounds.append(0);
        for (int i = from; i <= to; ++i)
            bounds.append(text.c.bounds[i] - start + kWordJoiner.size());
        QList<Run> runs;
        run(Text(kWordJoiner + text.text(from, to), std::move(bounds)), runs);
        // The joiner is plain text at position 0, so it begins the first run. If the content opens
        // with a marker, that run may hold nothing else and has to go.
        if (!runs.isEmpty()) {
            runs.first().text.remove(0, 1);
            runs.first().sources.removeFirst();
            if (runs.first().text.isEmpty())
                runs.removeFirst();
        }
        // Inner index 1 is the first content character, hence the shift by from - 1. In **hi** the
        // content starts at 2, so h goes from 1 to 2 and i from 2 to 3.
        for (Run& r : runs) {
            for (int& source : r.sources)
                source += from - 1;
        }
        return runs;
    }

    // The attributes of markers, code, links and checkboxes are asked of the
    // styling once per parse (it reads fonts and theme colours, and draws
    // the checkbox): a list of ten thousand tasks shares two checkboxes.
    QTextCharFormat markerFormat(const QString& kind) const
    {
        auto found = m_markerFormats.constFind(kind);
        if (found != m_markerFormats.constEnd())
            return *found;
        QTextCharFormat format = m_base;
        // The kind is stored as a property before the styling is asked, so a piece can be told to
        // be a marker even when there is no styling.
        format.setProperty(blockMarkerKey, kind);
        if (m_styling)
            m_styling->marker(format, kind);
        m_markerFormats.insert(kind, format);
        return format;
    }

    QTextCharFormat codeFormat() const
    {
        if (m_codeFormat)
            return *m_codeFormat;
        QTextCharFormat format = m_base;
        format.setProperty(inlineCodeKey, true);
        if (m_styling)
            m_styling->code(format);
        m_codeFormat = format;
        return format;
    }

    // The extra property makes this format differ from the base, which keeps such underscores from
    // merging with the plain text beside them.
    QTextCharFormat bareUnderscoreFormat() const
    {
        if (!m_bareUnderscoreFormat) {
            m_bareUnderscoreFormat = m_base;
            m_bareUnderscoreFormat->setProperty(VelmoraInlineMarkdownRuns::bareUnderscoreProperty, true);
        }
        return *m_bareUnderscoreFormat;
    }

    // Cached by target because the target is part of the format. Neighbouring links to one target
    // have equal formats, so append() may join their labels into one run.
    QTextCharFormat linkFormat(const QString& target) const
    {
        auto found = m_linkFormats.constFind(target);
        if (found != m_linkFormats.constEnd())
            return *found;
        QTextCharFormat format = m_base;
        format.setProperty(linkURLKey, target);
        if (m_styling)
            m_styling->link(format);
        m_linkFormats.insert(target, format);
        return format;
    }

    // Not cached: the block ID differs for each fence, so no two fences could share a format.
    QTextCharFormat fenceFormat(const QString& info, const QString& blockID, bool placeholder) const
    {
        QTextCharFormat format = m_base;
        format.setProperty(codeFenceKey, true);
        format.setProperty(codeFenceLanguageKey, info);
        format.setProperty(codeFenceBlockIDKey, blockID);
        if (placeholder)
            format.setProperty(emptyCodeFenceKey, true);
        if (m_styling)
            m_styling->fence(format);
        return format;
    }

    // A format that sets neither a point size nor families answers with the base font, whatever
    // else it sets.
    QFont runFont(const QTextCharFormat& format) const
    {
        if (format.hasProperty(QTextFormat::FontPointSize) || format.hasProperty(QTextFormat::FontFamilies))
            return format.font();
        return m_base.font();
    }

    // The attributes of emphasis depend only on the attributes they are laid
    // over: a list whose every line has a bold word asks the styling (fonts,
    // theme colours) once per kind of piece, not once per line.
    void styled(QList<Run>& runs, bool bold, bool italic) const
    {
        for (Run& r : runs) {
            // Searched from front to back by comparing whole formats, which stays cheap because
            // the list is capped at kStyledKept entries.
            const auto known = std::find_if(m_styled.cbegin(), m_styled.cend(), [&](const Styled& entry) {
                return entry.bold == bold && entry.italic == italic && entry.before == r.format;
            });
            if (known != m_styled.cend()) {
                r.format = known->after;
                continue;
            }
            // The unchanged format has to be saved first, since emphasised() overwrites it in
            // place and it is the key for later lookups.
            Styled entry { r.format, {}, bold, italic };
            emphasised(r.format, bold, italic);
            entry.after = r.format;
            // Drops the entry added first, not the one unused for longest.
            if (m_styled.size() >= kStyledKept)
                m_styled.removeFirst();
            m_styled.append(std::move(entry));
        }
    }

    // Adds to what inner emphasis left. In **a _b_** the nested parse makes b italic first; the
    // outer pass then finds the italic property and asks the styling for bold and italic together.
    // The run's own font counts only when there is a styling.
    void emphasised(QTextCharFormat& format, bool bold, bool italic) const
    {
        const QFont own = runFont(format);
        const bool isBold = bold || format.hasProperty(inlineBoldKey) || (m_styling && own.bold());
        const bool isItalic = italic || format.hasProperty(inlineItalicKey) || (m_styling && own.italic());
        if (isBold)
            format.setProperty(inlineBoldKey, true);
        if (isItalic)
            format.setProperty(inlineItalicKey, true);
        if (m_styling)
            m_styling->emphasis(format, own, isBold, isItalic);
    }

    void headingStyled(QList<Run>& runs, int level) const
    {
        for (Run& r : runs) {
            QTextCharFormat& format = r.format;
            const QFont own = runFont(format);
            // With a styling the font decides, otherwise the properties do. Both properties are
            // then cleared and set anew, so that they agree with what is handed to the styling.
            const bool isBold = m_styling ? own.bold() : format.hasProperty(inlineBoldKey);
            const bool isItalic = m_styling ? own.italic() : format.hasProperty(inlineItalicKey);
            format.clearProperty(inlineBoldKey);
            format.clearProperty(inlineItalicKey);
            if (isBold)
                format.setProperty(inlineBoldKey, true);
            if (isItalic)
                format.setProperty(inlineItalicKey, true);
            format.setProperty(headingLevelKey, std::clamp(level, 1, 6));
            if (m_styling)
                m_styling->heading(format, level, isBold, isItalic);
        }
    }

    // Takes the position where the task marker starts as the source of the single character shown,
    // whichever form of the marker was written.
    void checkbox(QList<Run>& out, bool checked, int source) const
    {
        if (!m_styling) {
            QTextCharFormat format = m_base;
            format.setProperty(taskStateKey, checked);
            append(out, QString(kAttachment), format, { source });
            return;
        }
        // A reference, so the first checkbox of each state fills the cache and the later ones
        // reuse its format and image.
        std::optional<std::pair<QTextCharFormat, QImage>>& drawn = m_checkboxes[checked ? 1 : 0];
        if (!drawn)
            drawn = m_styling->checkbox(checked, m_base);
        // Appended directly, so it does not merge with the run before it.
        out.append(Run { QString(kAttachment), drawn->first, { source }, drawn->second });
    }

    // Returns false and adds nothing when the address does not resolve. The caller then leaves the
    // cursor alone, so ![a](x) shows an exclamation mark followed by a link labelled a.
    bool image(QList<Run>& out, const QString& alt, const QString& source, int markdownOffset) const
    {
        if (!VelmoraGuideAddress::resolve(source))
            return false;
        QTextCharFormat format = m_base;
        // Alt text and address arrive as written, with their backslashes, so the Markdown rebuilt
        // here equals the source although the run shows one character.
        format.setProperty(
            imageMarkdownKey, QStringLiteral("![") + alt + QStringLiteral("](") + source + u')');
        QImage picture;
        if (m_styling)
            picture = m_styling->picture(source, format);
        out.append(Run { QString(kAttachment), format, { markdownOffset }, picture });
        return true;
    }

    // A list, quote or task marker at `position`: a backslash before it at a
    // line start keeps it text.
    static bool isLineStartMarker(const Text& text, int position)
    {
        // The asterisk and the number sign are missing because isEscapable() covers them anywhere
        // in a line. Task markers in brackets begin with "- " and are covered by that entry.
        static const QStringView markers[] = { u"- ", u"+ ", u"> ", u"\u2610 ", u"\u2611 " };
        for (const QStringView marker : markers) {
            if (text.matches(position, marker))
                return true;
        }
        return false;
    }

    // Returns the start itself when no digit stands there. Numeric characters beyond ASCII count
    // as digits as well.
    static int digitsEnd(const Text& text, int start)
    {
        int i = start;
        while (i < text.size()) {
            const QStringView c = text.c[i];
            const bool asciiDigit = c.size() == 1 && c[0] >= u'0' && c[0] <= u'9';
            const char32_t scalar = UnicodeProperties::firstScalar(c);
            const bool otherDigit = scalar >= 0x80 && UnicodeProperties::isNumeric(scalar);
            if (!asciiDigit && !otherDigit)
                break;
            ++i;
        }
        return i;
    }

    // Gives the position after the space: for "12. x" at 0 the digits end at 2 and the result is
    // 4. Text that ends early fails the checks, since is() allows any position.
    static std::optional<int> orderedListPrefixEnd(const Text& text, int start)
    {
        const int i = digitsEnd(text, start);
        if (i == start || !text.is(i, u'.') || !text.is(i + 1, u' '))
            return std::nullopt;
        return i + 2;
    }

    // Fenced block from its opening line: info, content range, end, and the
    // line breaks of its hidden opening and closing lines.
    struct FenceSpan {
        QString info;
        int contentStart;
        // Where the closing line starts, so the content keeps the line break of its last line.
        // Without a closing line this is the end of the text.
        int contentEnd;
        // The position after the closing line and its break, where parsing goes on.
        int end;
        // Empty when the opening line ends the text; the closing one is also empty when no closing
        // line exists.
        QString openingBreak;
        QString closingBreak;
    };
    // For "```js\nx\n```\ny" the opening line ends at 5, the info is js, the content runs from 6
    // to 8 ("x\n") and parsing resumes at 12. A fence that is not closed takes the rest of the
    // text.
    static FenceSpan codeFenceSpan(const Text& text, int opening)
    {
        const int openingEnd = text.lineEnd(opening);
        QString info = text.text(opening + 3, openingEnd);
        while (info.startsWith(u'\r'))
            info.remove(0, 1);
        while (info.endsWith(u'\r'))
            info.chop(1);
        const QString openingBreak = openingEnd < text.size() ? text.c[openingEnd].toString() : QString();
        const int contentStart = std::min(openingEnd + 1, text.size());
        int line = contentStart;
        while (line < text.size()) {
            // Tested only at the first character of a line, so backticks further in do not close
            // the block. Whatever follows the three backticks on that line plays no part.
            if (text.matches(line, u"```")) {
                const int closingEnd = text.lineEnd(line);
                const QString closingBreak
                    = closingEnd < text.size() ? text.c[closingEnd].toString() : QString();
                return { info, contentStart, line, std::min(closingEnd + 1, text.size()), openingBreak,
                    closingBreak };
            }
            line = text.lineEnd(line) + 1;
        }
        return { info, contentStart, text.size(), text.size(), openingBreak, QString() };
    }

    // Limits underscores only, so that the ones in snake_case_name stay text; asterisks may open
    // and close inside a word.
    static bool isEmphasisBoundary(const Text& text, int open, int close)
    {
        if (!text.is(open, u'_'))
            return true;
        if (open > 0 && isLetterNumberOrUnderscore(text.c[open - 1]))
            return false;
        if (close + 1 < text.size() && isLetterNumberOrUnderscore(text.c[close + 1]))
            return false;
        return true;
    }

    // Must list every character that can open an inline construct or an escape, and each line
    // break. run() takes all others in one sweep, so a new construct whose opening character is
    // missing here would be passed over.
    static bool isStop(QStringView c)
    {
        if (c.size() != 1)
            return c.size() == 2 && c[0] == u'\r' && c[1] == u'\n';
        switch (c[0].unicode()) {
        case u'*':
        case u'_':
        case u'\\':
        case u'\n':
        case u'\r':
        case u'~':
        case u'`':
        case u'[':
        case u'!':
            return true;
        default:
            return false;
        }
    }

    // Tries the block constructs at a line start; true when one matched.
    bool block(const Text& text, int& cursor, bool& lineStart, QList<Run>& out) const
    {
        // Leaves lineStart as it is: the fence ends after a line break or at the end of the text,
        // so another block may follow at once.
        if (text.matches(cursor, u"```")) {
            const FenceSpan fence = codeFenceSpan(text, cursor);
            // A new ID on each parse. It also keeps two adjacent fences from having equal formats
            // and being joined by append().
            const QString blockID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            QTextCharFormat format = fenceFormat(fence.info, blockID, fence.contentStart == fence.contentEnd);
            // The hidden lines keep their own line ends for the Markdown.
            if (!fence.openingBreak.isEmpty() && fence.openingBreak != u"\n")
                format.setProperty(VelmoraInlineMarkdownRuns::fenceOpeningBreakProperty, fence.openingBreak);
            if (!fence.closingBreak.isEmpty() && fence.closingBreak != u"\n")
                format.setProperty(VelmoraInlineMarkdownRuns::fenceClosingBreakProperty, fence.closingBreak);
            // An empty block still needs a character to carry its format, so a line feed is shown
            // for it, with the opening backtick as its source.
            if (fence.contentStart == fence.contentEnd) {
                append(out, QStringLiteral("\n"), format, { cursor });
            } else {
                append(out, text.text(fence.contentStart, fence.contentEnd), format,
                    span(fence.contentStart, fence.contentEnd));
            }
            cursor = fence.end;
            return true;
        }
        struct Task {
            QStringView prefix;
            bool done;
        };
        static const Task tasks[] = { { u"- [ ] ", false }, { u"- [x] ", true }, { u"- [X] ", true },
            { u"\u2610 ", false }, { u"\u2611 ", true } };
        // Has to come before the bullet test, because "- [ ] " also starts with "- ". Without the
        // space after the bracket the line is a bullet.
        for (const Task& task : tasks) {
            if (!text.matches(cursor, task.prefix))
                continue;
            checkbox(out, task.done, cursor);
            cursor += int(task.prefix.size());
            lineStart = false;
            return true;
        }
        if (text.matches(cursor, u"> ")) {
            // Two characters shown for two in the source, so the usual pairing of characters and
            // indices holds; the bullet below does the same.
            append(out, QStringLiteral("\u258C "), markerFormat(QStringLiteral("blockquote")),
                { cursor, cursor + 1 });
            cursor += 2;
            lineStart = false;
            return true;
        }
        // At a line start an asterisk followed by a space is taken as a bullet here, before
        // inlineConstruct() could read it as emphasis.
        if (text.matches(cursor, u"- ") || text.matches(cursor, u"* ") || text.matches(cursor, u"+ ")) {
            append(out, QStringLiteral("\u2022 "), markerFormat(QStringLiteral("bullet")),
                { cursor, cursor + 1 });
            cursor += 2;
            lineStart = false;
            return true;
        }
        // «1\. » is the text «1. », not a list item.
        if (const int digits = digitsEnd(text, cursor); digits > cursor && text.matches(digits, u"\\. ")) {
            // Handled here because a full stop is not escapable for run(). With "1\. a" the digits
            // end at 1, the text is "1." with sources 0 and 2, and the cursor moves to 3, leaving
            // the space to follow as text.
            append(out, text.text(cursor, digits) + u'.', m_base, span(cursor, digits) << digits + 1);
            cursor = digits + 2;
            lineStart = false;
            return true;
        }
        if (const std::optional<int> end = orderedListPrefixEnd(text, cursor)) {
            append(
                out, text.text(cursor, *end), markerFormat(QStringLiteral("numbered")), span(cursor, *end));
            cursor = *end;
            lineStart = false;
            return true;
        }
        if (text.is(cursor, u'#')) {
            int contentStart = cursor;
            while (text.is(contentStart, u'#'))
                ++contentStart;
            const int level = contentStart - cursor;
            bool skipped = false;
            if (text.is(contentStart, u' ')) {
                ++contentStart;
                skipped = true;
            }
            const int end = text.lineEnd(contentStart);
            // The first test also ensures that a character exists at contentStart. A space after
            // the number signs is needed before ASCII text only: #tag stays text, while #é is a
            // heading. Seven or more signs, or no content, are text too.
            if (end > contentStart && level <= 6 && (skipped || !isAsciiCharacter(text.c[contentStart]))) {
                QList<Run> runs = nested(text, contentStart, end);
                headingStyled(runs, level);
                out.append(runs);
                // Stops at the line break and not after it. run() then adds the break in the base
                // format and sets lineStart again.
                cursor = end;
                lineStart = false;
                return true;
            }
        }
        return false;
    }

    // Tries the inline constructs that hide their markers; true when one
    // matched.
    bool inlineConstruct(const Text& text, int& cursor, QList<Run>& out) const
    {
        if (text.matches(cursor, u"~~")) {
            // The search starts after the opening marker and does not leave the line; without a
            // closing marker the tildes fall through and are shown as text.
            if (const std::optional<int> close = text.closingMarker(u"~~", cursor + 2)) {
                QList<Run> runs = nested(text, cursor + 2, *close);
                for (Run& r : runs) {
                    r.format.setProperty(strikethroughKey, true);
                    if (m_styling)
                        m_styling->strikethrough(r.format);
                }
                out.append(runs);
                cursor = *close + 2;
                return true;
            }
        }
        if (text.is(cursor, u'`')) {
            if (const std::optional<int> close = text.closingMarker(u"`", cursor + 1)) {
                // Code content is not parsed for other constructs; only its escaping backslashes
                // are removed, which is how an escaped backtick can appear in it.
                auto [content, sources] = unescapedContent(text, cursor + 1, *close);
                append(out, content, codeFormat(), sources);
                cursor = *close + 1;
                return true;
            }
        }
        const int end = text.lineEnd(cursor);
        if (text.is(cursor, u'[')) {
            // The limit is one less than the line end so that both characters fit in the line.
            // Escaped occurrences belong to the label and are skipped.
            std::optional<int> middle = text.next(u"](", cursor + 1, end - 1);
            while (middle && text.escaped[*middle])
                middle = text.next(u"](", *middle + 1, end - 1);
            const std::optional<int> close = middle ? text.next(u")", *middle + 2, end) : std::nullopt;
            // For [a](b) the middle is 2 and the closing bracket 5, giving label a with source 1,
            // target b and a cursor of 6. An empty label makes no link, an empty target does. The
            // target ends at the first closing parenthesis.
            if (middle && *middle > cursor + 1 && close) {
                auto [label, sources] = unescapedContent(text, cursor + 1, *middle, true);
                append(out, label, linkFormat(text.text(*middle + 2, *close)), sources);
                cursor = *close + 1;
                return true;
            }
        }
        struct Emphasis {
            QStringView marker;
            bool bold;
            bool italic;
        };
        // Longest first, or *** would be read as ** with an asterisk left over. If three have no
        // closing match, two are tried: ***a** becomes a bold *a.
        static const Emphasis strong[] = { { u"***", true, true }, { u"**", true, false } };
        for (const Emphasis& emphasis : strong) {
            if (!text.matches(cursor, emphasis.marker))
                continue;
            const int length = int(emphasis.marker.size());
            const std::optional<int> close = text.closingMarker(emphasis.marker, cursor + length);
            // Nothing between the markers means no emphasis, so **** stays as four asterisks.
            if (!close || *close == cursor + length)
                continue;
            QList<Run> runs = nested(text, cursor + length, *close);
            styled(runs, emphasis.bold, emphasis.italic);
            out.append(runs);
            cursor = *close + length;
            return true;
        }
        if (text.matches(cursor, u"![")) {
            // The alt text ends at the first closing bracket, and an opening parenthesis must
            // follow directly; otherwise it is no picture.
            const std::optional<int> bracket = text.next(u"]", cursor + 2, end);
            if (bracket && text.is(*bracket + 1, u'(') && *bracket + 1 < end) {
                if (const std::optional<int> close = text.next(u")", *bracket + 2, end)) {
                    if (image(
                            out, text.text(cursor + 2, *bracket), text.text(*bracket + 2, *close), cursor)) {
                        cursor = *close + 1;
                        return true;
                    }
                }
            }
        }
        // Comes after the double and triple markers. In **a* those find no end and the first
        // asterisk is shown as text; the next round starts at the second one and makes a italic.
        if (text.is(cursor, u'*') || text.is(cursor, u'_')) {
            const QString marker = text.c[cursor].toString();
            const std::optional<int> close = text.closingMarker(marker, cursor + 1);
            // Only the nearest closing marker is considered. If it fails the boundary test, the
            // opening one stays text.
            if (close && *close > cursor + 1 && isEmphasisBoundary(text, cursor, *close)) {
                QList<Run> runs = nested(text, cursor + 1, *close);
                styled(runs, false, true);
                out.append(runs);
                cursor = *close + 1;
                return true;
            }
        }
        return false;
    }

    // Each round moves the cursor forward by at least one character, which is what ends the loop.
    void run(const Text& text, QList<Run>& out) const
    {
        int cursor = 0;
        bool lineStart = true;
        while (cursor < text.size()) {
            // Checked before everything else, so that an escaped marker is not seen by block() or
            // inlineConstruct(). List and quote markers can be escaped at a line start only;
            // elsewhere the backslash remains visible.
            if (text.is(cursor, u'\\') && cursor + 1 < text.size()
                && (isEscapable(text.c[cursor + 1]) || text.is(cursor + 1, u'[')
                    || (lineStart && isLineStartMarker(text, cursor + 1)))) {
                append(out, text.c[cursor + 1].toString(), m_base, { cursor + 1 });
                cursor += 2;
                lineStart = false;
                continue;
            }
            if (lineStart && block(text, cursor, lineStart, out))
                continue;
            // An inline construct stays within its line, so the cursor cannot be at a line start
            // after it.
            if (inlineConstruct(text, cursor, out)) {
                lineStart = false;
                continue;
            }
            // Line breaks are stops, so a plain stretch does not cross into the next line and
            // block markers there still get their turn.
            int stop = cursor;
            while (stop < text.size() && !isStop(text.c[stop]))
                ++stop;
            if (stop > cursor) {
                append(out, text.text(cursor, stop), m_base, span(cursor, stop));
                cursor = stop;
                lineStart = false;
                continue;
            }
            // Reached by a stop character that opened nothing. In a__b neither underscore starts
            // emphasis, and each has the other as neighbour, so both get the marked format and
            // form one run.
            if (text.is(cursor, u'_') && (text.is(cursor - 1, u'_') || text.is(cursor + 1, u'_')))
                append(out, text.c[cursor].toString(), bareUnderscoreFormat(), { cursor });
            else
                append(out, text.c[cursor].toString(), m_base, { cursor });
            // Read before the cursor moves on; a line break handled here is what makes block
            // constructs possible again.
            lineStart = isLineBreak(text.c[cursor]);
            ++cursor;
        }
    }

    // Not owned; null means formats with properties only.
    const Styling* m_styling;
    QTextCharFormat m_base;
    // Mutable because the const parsing methods fill these caches as they go, nested calls
    // included. There is no locking, so one parser must not be used by two threads at once.
    mutable QHash<QString, QTextCharFormat> m_markerFormats;
    mutable std::optional<QTextCharFormat> m_codeFormat;
    mutable std::optional<QTextCharFormat> m_bareUnderscoreFormat;
    mutable QHash<QString, QTextCharFormat> m_linkFormats;
    // Open, done.
    mutable std::optional<std::pair<QTextCharFormat, QImage>> m_checkboxes[2];
    // The first format and the two flags are the key, the second format is the result.
    struct Styled {
        QTextCharFormat before;
        QTextCharFormat after;
        bool bold;
        bool italic;
    };
    // Bounds both the memory used and the length of the linear search in styled().
    static constexpr qsizetype kStyledKept = 16;
    mutable QList<Styled> m_styled;
};

} // namespace

} // namespace VelmoraInlineMarkdown

namespace VelmoraInlineMarkdownRuns {

// Builds a new parser for each call, so no cached format outlives it and a changed styling takes
// effect with the next call.
QList<Run> parse(const QString& markdown, const Styling* styling)
{
    return VelmoraInlineMarkdown::Parser(styling).parse(markdown);
}

} // namespace VelmoraInlineMarkdownRuns

} // namespace velmora
