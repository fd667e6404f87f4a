#include "VelmoraTrovik/markdowntext/VelmoraInlineMarkdownDialect.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraTrovik/markdowntext/VelmoraInlineMarkdownRuns.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <optional>

namespace velmora::VelmoraInlineMarkdown {

namespace {

struct SemanticInlineStyle {
    std::optional<int> headingLevel;
    bool code = false;
    std::optional<QString> linkURL;
    bool bold = false;
    bool italic = false;
    bool strikethrough = false;

    bool operator==(const SemanticInlineStyle&) const = default;
};

bool hasFont(const QTextCharFormat& format)
{
    return format.hasProperty(QTextFormat::FontWeight) || format.hasProperty(QTextFormat::FontItalic);
}

SemanticInlineStyle semanticInlineStyle(const QTextCharFormat& format)
{
    SemanticInlineStyle style;
    const QVariant level = format.property(headingLevelKey);
    if (level.typeId() == QMetaType::Int)
        style.headingLevel = level.toInt();
    if (style.headingLevel) {
        // Heading fonts are bold or semibold by themselves.
        style.bold = format.hasProperty(inlineBoldKey);
        style.italic = format.hasProperty(inlineItalicKey);
    } else {
        style.bold = (hasFont(format) && format.font().bold()) || format.hasProperty(inlineBoldKey);
        style.italic = (hasFont(format) && format.font().italic()) || format.hasProperty(inlineItalicKey);
    }
    style.code = format.hasProperty(inlineCodeKey);
    const QVariant link = format.property(linkURLKey);
    if (link.typeId() == QMetaType::QString)
        style.linkURL = link.toString();
    style.strikethrough = format.hasProperty(strikethroughKey);
    return style;
}

bool isLetterOrNumber(QStringView c)
{
    const char32_t scalar = UnicodeProperties::firstScalar(c);
    return UnicodeProperties::isLetter(scalar) || UnicodeProperties::isNumber(scalar);
}

// A surrogate without its partner cannot be written as UTF-8: it becomes
// U+FFFD, the character any reader shows for it.
QString withoutLoneSurrogates(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            if (!out.isNull())
                out += text.mid(i, 2);
            ++i;
            continue;
        }
        if (unit.isSurrogate()) {
            if (out.isNull())
                out = text.left(i);
            out += QChar(QChar::ReplacementCharacter);
            continue;
        }
        if (!out.isNull())
            out += unit;
    }
    return out.isNull() ? text : out;
}

// `bare`: the offsets of the "_" that may stay bare, in increasing order.
QString escapedContent(const QString& text, bool escapeBrackets, const QList<qsizetype>& bare = {})
{
    bool plain = true;
    for (QChar unit : text) {
        const char16_t u = unit.unicode();
        if (u == u'#' || u == u'*' || u == u'\\' || u == u'_' || u == u'`' || u == u'~'
            || (escapeBrackets && u == u'[')) {
            plain = false;
            break;
        }
    }
    if (plain)
        return text;
    // The characters as views of the text: a long line is written at every
    // save.
    const QList<qsizetype> bounds = Graphemes::boundaries(text);
    const qsizetype count = bounds.size() - 1;
    const auto character
        = [&](qsizetype i) { return QStringView(text).mid(bounds[i], bounds[i + 1] - bounds[i]); };
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < count; ++i) {
        const QStringView c = character(i);
        if (c == u"_" && i > 0 && i + 1 < count && isLetterOrNumber(character(i - 1))
            && isLetterOrNumber(character(i + 1))) {
            out += c;
            continue;
        }
        // A run of two or more "_" never opens or closes emphasis here, so
        // one that stood bare in the Markdown stays as written: other readers
        // take "__bold__" for bold, and backslashes would show them the
        // underscores instead.
        if (c == u"_" && ((i > 0 && character(i - 1) == u"_") || (i + 1 < count && character(i + 1) == u"_"))
            && std::binary_search(bare.begin(), bare.end(), bounds[i])) {
            out += c;
            continue;
        }
        if (c.size() == 1 && (QStringView(u"\\*_#~`").contains(c[0]) || (escapeBrackets && c[0] == u'[')))
            out += u'\\';
        out += c;
    }
    return out;
}

bool isDigitCharacter(QChar unit)
{
    return (unit >= u'0' && unit <= u'9')
        || (unit.unicode() >= 0x80 && !unit.isSurrogate() && UnicodeProperties::isNumeric(unit.unicode()));
}

// Where plain text at a line start that the next parse would take for a
// list, quote or task marker needs the backslash that keeps it text.
std::optional<qsizetype> lineStartEscape(const QString& text)
{
    static const QStringView markers[] = { u"- ", u"+ ", u"> ", u"\u2610 ", u"\u2611 " };
    for (const QStringView marker : markers) {
        if (text.startsWith(marker))
            return 0;
    }
    qsizetype digits = 0;
    while (digits < text.size() && isDigitCharacter(text[digits]))
        ++digits;
    if (digits > 0 && QStringView(text).mid(digits).startsWith(u". "))
        return digits;
    return std::nullopt;
}

bool isLineBreakUnit(QChar unit)
{
    return unit == u'\n' || unit == u'\r';
}

bool endsWithLineBreak(const QString& text)
{
    return !text.isEmpty() && isLineBreakUnit(text.back());
}

// Appends Markdown so that a lone "\r" already written and a "\n" that
// follows stay two line ends instead of reading as one "\r\n".
void appendMarkdown(QString& out, const QString& text)
{
    if (text.startsWith(u'\n') && out.endsWith(u'\r'))
        out += u'\r';
    out += text;
}

// The pieces of text of equal attributes, line breaks included.
struct Piece {
    QString text;
    QTextCharFormat format;
};

QList<Piece> pieces(const QTextDocument& document, int from, int to)
{
    QList<Piece> result;
    const auto add = [&](int position, const QString& text, const QTextCharFormat& format) {
        const int begin = std::max(position, from);
        const int end = std::min(position + int(text.size()), to);
        if (begin >= end)
            return;
        const QString clipped = text.mid(begin - position, end - begin);
        if (!result.isEmpty() && result.last().format == format)
            result.last().text += clipped;
        else
            result.append(Piece { clipped, format });
    };
    const QTextBlock start = document.findBlock(std::max(from, 0));
    for (QTextBlock block = start.isValid() ? start : document.begin(); block.isValid();
         block = block.next()) {
        if (block.position() >= to)
            break;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid())
                add(fragment.position(), fragment.text(), fragment.charFormat());
        }
        const QTextBlock next = block.next();
        if (!next.isValid())
            break;
        const QTextCharFormat format = next.charFormat();
        const QVariant original = format.property(VelmoraInlineMarkdownRuns::lineBreakTextProperty);
        const QString text
            = original.typeId() == QMetaType::QString ? original.toString() : QStringLiteral("\n");
        // The separator is one position in the document whatever it stood for.
        const int position = block.position() + block.length() - 1;
        if (position >= from && position < to) {
            if (!result.isEmpty() && result.last().format == format)
                result.last().text += text;
            else
                result.append(Piece { text, format });
        }
    }
    return result;
}

// A piece's text cut at its line ends: each segment with the line end that
// follows it (empty after the last).
QList<std::pair<QString, QString>> splitLines(const QString& text)
{
    QList<std::pair<QString, QString>> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineBreakUnit(text[i]))
            continue;
        const qsizetype length = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
        lines.append({ text.mid(start, i - start), text.mid(i, length) });
        i += length - 1;
        start = i + 1;
    }
    lines.append({ text.mid(start), QString() });
    return lines;
}

QString joinedText(const QList<VelmoraInlineMarkdownRuns::Run>& runs)
{
    QString text;
    for (const VelmoraInlineMarkdownRuns::Run& run : runs)
        text += run.text;
    return text;
}

QString stringProperty(const QTextCharFormat& format, int property, const QString& fallback)
{
    const QVariant value = format.property(property);
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

class Serializer {
public:
    QString run(const QList<Piece>& runs)
    {
        for (const Piece& piece : runs)
            handle(piece);
        finishLine();
        if (m_fenceOpen)
            closeFence();
        return m_output;
    }

private:
    // Display text waiting for its delimiters; it is escaped as a whole, so
    // that an "_" between two letters stays bare wherever the runs split.
    struct Pending {
        QString display;
        // Offsets in `display` of the "_" the Markdown held bare.
        QList<qsizetype> bareUnderscores;
    };

    bool atLineStart() const { return m_output.isEmpty() || endsWithLineBreak(m_output); }

    void write(const QString& text) { appendMarkdown(m_output, text); }

    void flushPendingBlockPrefix()
    {
        if (!m_prefix)
            return;
        const auto [marker, pending] = *m_prefix;
        m_prefix.reset();
        m_lineDisplay += pending.display;
        m_lineLinks += QString(pending.display.size(), u' ');
        if (marker == u"bullet" && pending.display == u"\u2022 ")
            write(QStringLiteral("- "));
        else if (marker == u"blockquote" && pending.display == u"\u258C ")
            write(QStringLiteral("> "));
        else
            write(escapedContent(pending.display, false));
    }

    void flushPendingStyledRun()
    {
        if (!m_styled)
            return;
        const auto [style, pending] = *m_styled;
        m_styled.reset();
        flushPendingBlockPrefix();
        // In code other readers show the underscores as they stand.
        QList<qsizetype> bare = pending.bareUnderscores;
        if (style.code) {
            bare.clear();
            for (qsizetype i = pending.display.indexOf(u'_'); i >= 0; i = pending.display.indexOf(u'_', i + 1))
                bare.append(i);
        }
        QString text = escapedContent(pending.display, false, bare);
        // The "[" written as text, by offset in `text`.
        QList<qsizetype> brackets;
        if (!style.code && !style.linkURL) {
            for (qsizetype i = text.indexOf(u'['); i >= 0; i = text.indexOf(u'[', i + 1))
                brackets.append(i);
        }
        QString lead;
        std::optional<qsizetype> escape;
        if (style.headingLevel && atLineStart()) {
            write(QString(std::clamp(*style.headingLevel, 1, 6), u'#') + u' ');
        } else if (atLineStart()) {
            const bool plain
                = !style.code && !style.linkURL && !style.bold && !style.italic && !style.strikethrough;
            escape = plain ? lineStartEscape(text) : std::nullopt;
            if (escape)
                text.insert(*escape, u'\\');
        }
        // White space goes outside the delimiters of emphasis: for other
        // readers a mark after a space cannot close, nor one before a space
        // open ("*word *rest" is no emphasis to them), and "* " at a line
        // start is a bullet. A struck space keeps its line: struck emphasis
        // keeps its spaces, which would otherwise be a struck run of their
        // own, written with marks of their own at every save.
        QString trail;
        if ((style.bold || style.italic) && !style.strikethrough && !style.code && !style.linkURL) {
            qsizetype first = 0;
            while (first < text.size() && text[first].isSpace())
                ++first;
            qsizetype last = text.size();
            while (last > first && text[last - 1].isSpace())
                --last;
            // A space that carries a combining mark stays whole inside.
            while (first > 0 && !Graphemes::isBoundary(text, first))
                --first;
            while (last < text.size() && !Graphemes::isBoundary(text, last))
                ++last;
            lead = text.left(first);
            trail = text.mid(last);
            text = text.mid(first, last - first);
        }
        m_lineDisplay += pending.display;
        m_lineLinks += QString(pending.display.size(), style.linkURL ? u'l' : u' ');
        if (text.isEmpty()) {
            write(lead + trail);
            return;
        }
        qsizetype opening = 0;
        if (style.code) {
            text = u'`' + text + u'`';
            ++opening;
        }
        if (style.linkURL) {
            // "](" inside the label would end it.
            text.replace(QStringLiteral("]("), QStringLiteral("\\]("));
            text = u'[' + text + QStringLiteral("](") + *style.linkURL + u')';
            ++opening;
        }
        if (style.bold && style.italic) {
            text = QStringLiteral("***") + text + QStringLiteral("***");
            opening += 3;
        } else if (style.bold) {
            text = QStringLiteral("**") + text + QStringLiteral("**");
            opening += 2;
        } else if (style.italic) {
            text = u'*' + text + u'*';
            opening += 1;
        }
        if (style.strikethrough) {
            text = QStringLiteral("~~") + text + QStringLiteral("~~");
            opening += 2;
        }
        const qsizetype base = m_output.size() + opening;
        write(lead + text + trail);
        for (const qsizetype offset : brackets)
            m_lineBrackets.append(base + offset + (escape && offset >= *escape ? 1 : 0));
    }

    // Ends the Markdown of one line, checked by parsing it again: when a "["
    // written as text would open a link or picture, or swallow one, every
    // such "[" of the line gets its backslash.
    void finishLine()
    {
        flushPendingStyledRun();
        flushPendingBlockPrefix();
        if (!m_lineBrackets.isEmpty() && !m_lineHasFence) {
            const QList<VelmoraInlineMarkdownRuns::Run> again
                = VelmoraInlineMarkdownRuns::parse(m_output.mid(m_lineStart), nullptr);
            QString links;
            for (const VelmoraInlineMarkdownRuns::Run& run : again)
                links += QString(run.text.size(), run.format.hasProperty(linkURLKey) ? u'l' : u' ');
            if (joinedText(again) != m_lineDisplay || links != m_lineLinks) {
                for (qsizetype i = m_lineBrackets.size() - 1; i >= 0; --i) {
                    if (m_output.at(m_lineBrackets[i]) == u'[')
                        m_output.insert(m_lineBrackets[i], u'\\');
                }
            }
        }
        m_lineStart = m_output.size();
        m_lineDisplay.clear();
        m_lineLinks.clear();
        m_lineBrackets.clear();
        m_lineHasFence = false;
    }

    void closeFence()
    {
        finishLine();
        if (!m_output.isEmpty() && !endsWithLineBreak(m_output))
            write(QStringLiteral("\n"));
        const QString opening = m_fenceOpeningBreak.isEmpty() ? QStringLiteral("\n") : m_fenceOpeningBreak;
        write(QStringLiteral("```") + m_fenceLanguage + opening);
        if (!(m_fenceEmpty && m_fenceContent == u"\n")) {
            write(m_fenceContent);
            if (!endsWithLineBreak(m_output))
                write(opening);
        }
        write(QStringLiteral("```") + (m_fenceClosingBreak.isEmpty() ? opening : m_fenceClosingBreak));
        m_fenceOpen = false;
        m_fenceID.reset();
        m_fenceLanguage.clear();
        m_fenceContent.clear();
        m_fenceOpeningBreak.clear();
        m_fenceClosingBreak.clear();
        m_fenceEmpty = false;
        m_lineStart = m_output.size();
    }

    void handleFence(const Piece& piece)
    {
        const QTextCharFormat& format = piece.format;
        finishLine();
        m_lineHasFence = true;
        const QVariant id = format.property(codeFenceBlockIDKey);
        const std::optional<QString> blockID
            = id.typeId() == QMetaType::QString ? std::optional(id.toString()) : std::nullopt;
        const QVariant empty = format.property(emptyCodeFenceKey);
        const bool isEmpty = empty.typeId() == QMetaType::Bool && empty.toBool();
        if (m_fenceOpen && blockID && m_fenceID && *blockID != *m_fenceID)
            closeFence();
        if (m_fenceOpen) {
            if (!isEmpty)
                m_fenceEmpty = false;
        } else {
            m_fenceOpen = true;
            m_fenceID = blockID;
            m_fenceLanguage = stringProperty(format, codeFenceLanguageKey, QString());
            m_fenceOpeningBreak
                = stringProperty(format, VelmoraInlineMarkdownRuns::fenceOpeningBreakProperty, QString());
            m_fenceClosingBreak
                = stringProperty(format, VelmoraInlineMarkdownRuns::fenceClosingBreakProperty, QString());
            m_fenceEmpty = isEmpty;
            m_fenceContent.clear();
        }
        appendMarkdown(m_fenceContent, withoutLoneSurrogates(piece.text));
    }

    void handle(const Piece& piece)
    {
        if (piece.format.hasProperty(codeFenceKey)) {
            handleFence(piece);
            return;
        }
        QString text = piece.text;
        if (m_fenceOpen) {
            // A line break after the fence's last line ends that line.
            if (!m_fenceContent.isEmpty() && !endsWithLineBreak(m_fenceContent)
                && isLineBreakUnit(text.front())) {
                const qsizetype length = text.startsWith(QStringLiteral("\r\n")) ? 2 : 1;
                appendMarkdown(m_fenceContent, text.left(length));
                text.remove(0, length);
            }
            closeFence();
        }
        for (const auto& [segment, lineBreak] : splitLines(text)) {
            if (!segment.isEmpty())
                writeSegment(segment, piece.format);
            if (!lineBreak.isEmpty()) {
                finishLine();
                write(lineBreak);
                m_lineStart = m_output.size();
            }
        }
    }

    void writeSegment(const QString& segment, const QTextCharFormat& format)
    {
        QString text = withoutLoneSurrogates(segment);
        const QChar attachment(QChar::ObjectReplacementCharacter);
        const QVariant image = format.property(imageMarkdownKey);
        if (image.typeId() == QMetaType::QString) {
            flushPendingStyledRun();
            flushPendingBlockPrefix();
            if (text.startsWith(attachment)) {
                text.remove(0, 1);
                write(image.toString());
                m_lineDisplay += attachment;
                m_lineLinks += u' ';
            }
            if (text.isEmpty())
                return;
        }
        const QVariant task = format.property(taskStateKey);
        if (task.typeId() == QMetaType::Bool) {
            flushPendingStyledRun();
            flushPendingBlockPrefix();
            if (text.startsWith(attachment)) {
                text.remove(0, 1);
                if (atLineStart()) {
                    write(task.toBool() ? QStringLiteral("- [x] ") : QStringLiteral("- [ ] "));
                    m_lineDisplay += attachment;
                    m_lineLinks += u' ';
                }
            }
            if (text.isEmpty())
                return;
        }
        // A picture without Markdown of its own has nothing to write; a
        // U+FFFC typed or pasted as text is text.
        if (format.isImageFormat() && image.typeId() != QMetaType::QString
            && task.typeId() != QMetaType::Bool)
            text.remove(attachment);
        if (text.isEmpty())
            return;
        const QVariant markerValue = format.property(blockMarkerKey);
        const std::optional<QString> marker = markerValue.typeId() == QMetaType::QString
            ? std::optional(markerValue.toString())
            : std::nullopt;
        styledOrMarker(text, marker, format);
    }

    void styledOrMarker(
        const QString& text, const std::optional<QString>& marker, const QTextCharFormat& format)
    {
        if (marker) {
            flushPendingStyledRun();
            if (m_prefix && m_prefix->first == *marker) {
                m_prefix->second.display += text;
                return;
            }
            if (!m_prefix && atLineStart()) {
                m_prefix = std::pair(*marker, Pending { text, {} });
                return;
            }
            flushPendingBlockPrefix();
        }
        flushPendingBlockPrefix();
        const SemanticInlineStyle style = semanticInlineStyle(format);
        if (!(m_styled && m_styled->first == style)) {
            flushPendingStyledRun();
            m_styled = std::pair(style, Pending {});
        }
        Pending& pending = m_styled->second;
        if (format.hasProperty(VelmoraInlineMarkdownRuns::bareUnderscoreProperty)) {
            for (qsizetype i = text.indexOf(u'_'); i >= 0; i = text.indexOf(u'_', i + 1))
                pending.bareUnderscores.append(pending.display.size() + i);
        }
        pending.display += text;
    }

    QString m_output;
    qsizetype m_lineStart = 0;
    QString m_lineDisplay;
    // Per unit of the line's display: "l" where a link shows.
    QString m_lineLinks;
    // Output positions of the line's "[" written as text.
    QList<qsizetype> m_lineBrackets;
    bool m_lineHasFence = false;
    bool m_fenceOpen = false;
    std::optional<QString> m_fenceID;
    QString m_fenceLanguage;
    QString m_fenceContent;
    QString m_fenceOpeningBreak;
    QString m_fenceClosingBreak;
    bool m_fenceEmpty = false;
    std::optional<std::pair<QString, Pending>> m_prefix;
    std::optional<std::pair<SemanticInlineStyle, Pending>> m_styled;
};

} // namespace

QString serialize(const QTextDocument& document)
{
    return serialize(document, 0, document.characterCount());
}

QString serialize(const QTextDocument& document, int from, int to)
{
    return Serializer().run(pieces(document, from, to));
}

} // namespace velmora::VelmoraInlineMarkdown
