#include "VelmoraTrovik/markdown/VelmoraInlineMarkdown.h"

#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraTrovik/markdown/VelmoraInlineMarkdownRuns.h"

#include <QTextBlock>
#include <QTextDocument>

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

bool isLetterOrNumber(const QString& c)
{
    const char32_t scalar = UnicodeProperties::firstScalar(c);
    return UnicodeProperties::isLetter(scalar) || UnicodeProperties::isNumber(scalar);
}

QString escapedContent(const QString& text)
{
    bool plain = true;
    for (QChar unit : text) {
        const char16_t u = unit.unicode();
        if (u == u'#' || u == u'*' || u == u'\\' || u == u'_' || u == u'`' || u == u'~' || u >= 0xF000) {
            plain = false;
            break;
        }
    }
    if (plain)
        return text;
    const QStringList characters = VelmoraInlineMarkdownRuns::characters(text);
    QString out;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QString& c = characters[i];
        if (c == QString(QChar(QChar::ObjectReplacementCharacter)))
            continue;
        if (c == u"_" && i > 0 && i + 1 < characters.size() && isLetterOrNumber(characters[i - 1])
            && isLetterOrNumber(characters[i + 1])) {
            out += c;
            continue;
        }
        if (c.size() == 1 && QStringView(u"\\*_#~`").contains(c[0]))
            out += u'\\';
        out += c;
    }
    return out;
}

// Ends with a line feed that is a character of its own (not the end of a
// "\r\n").
bool endsWithLineFeed(const QString& text)
{
    return text.endsWith(u'\n') && !text.endsWith(QStringLiteral("\r\n"));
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

// Splits at every "\n" that is a character of its own, keeping empty pieces.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && !(i > 0 && text[i - 1] == u'\r')) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

class Serializer {
public:
    QString run(const QList<Piece>& runs)
    {
        for (const Piece& piece : runs)
            handle(piece);
        flushPendingStyledRun();
        flushPendingBlockPrefix();
        if (m_fenceOpen)
            closeFence();
        return m_output;
    }

private:
    bool atLineStart() const { return m_output.isEmpty() || endsWithLineFeed(m_output); }

    void flushPendingBlockPrefix()
    {
        if (!m_prefix)
            return;
        const auto [marker, buffer] = *m_prefix;
        m_prefix.reset();
        if (marker == u"bullet" && buffer == u"\u2022 ")
            m_output += QStringLiteral("- ");
        else if (marker == u"blockquote" && buffer == u"\u258C ")
            m_output += QStringLiteral("> ");
        else
            m_output += buffer;
    }

    void flushPendingStyledRun()
    {
        if (!m_styled)
            return;
        const auto [style, buffer] = *m_styled;
        m_styled.reset();
        flushPendingBlockPrefix();
        if (style.headingLevel && atLineStart())
            m_output += QString(std::clamp(*style.headingLevel, 1, 6), u'#') + u' ';
        QString text = buffer;
        if (style.code)
            text = u'`' + text + u'`';
        if (style.linkURL)
            text = u'[' + text + QStringLiteral("](") + *style.linkURL + u')';
        if (style.bold && style.italic)
            text = QStringLiteral("***") + text + QStringLiteral("***");
        else if (style.bold)
            text = QStringLiteral("**") + text + QStringLiteral("**");
        else if (style.italic)
            text = u'*' + text + u'*';
        if (style.strikethrough)
            text = QStringLiteral("~~") + text + QStringLiteral("~~");
        m_output += text;
    }

    void closeFence()
    {
        flushPendingStyledRun();
        flushPendingBlockPrefix();
        if (!m_output.isEmpty() && !endsWithLineFeed(m_output))
            m_output += u'\n';
        m_output += QStringLiteral("```") + m_fenceLanguage + u'\n';
        if (!(m_fenceEmpty && m_fenceContent == u"\n")) {
            m_output += m_fenceContent;
            if (!endsWithLineFeed(m_output))
                m_output += u'\n';
        }
        m_output += QStringLiteral("```\n");
        m_fenceOpen = false;
        m_fenceID.reset();
        m_fenceLanguage.clear();
        m_fenceContent.clear();
        m_fenceEmpty = false;
    }

    void handle(const Piece& piece)
    {
        const QTextCharFormat& format = piece.format;
        if (format.hasProperty(codeFenceKey)) {
            flushPendingStyledRun();
            flushPendingBlockPrefix();
            const QVariant id = format.property(codeFenceBlockIDKey);
            const std::optional<QString> blockID
                = id.typeId() == QMetaType::QString ? std::optional(id.toString()) : std::nullopt;
            const QVariant language = format.property(codeFenceLanguageKey);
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
                m_fenceLanguage = language.typeId() == QMetaType::QString ? language.toString() : QString();
                m_fenceEmpty = isEmpty;
                m_fenceContent.clear();
            }
            m_fenceContent += piece.text;
            return;
        }
        if (m_fenceOpen)
            closeFence();
        QString text = piece.text;
        const QChar attachment(QChar::ObjectReplacementCharacter);
        const QVariant image = format.property(imageMarkdownKey);
        if (image.typeId() == QMetaType::QString) {
            flushPendingStyledRun();
            flushPendingBlockPrefix();
            if (text.startsWith(attachment)) {
                text.remove(0, 1);
                m_output += image.toString();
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
                if (atLineStart())
                    m_output += task.toBool() ? QStringLiteral("- [x] ") : QStringLiteral("- [ ] ");
            }
            if (text.isEmpty())
                return;
        }
        const QVariant markerValue = format.property(blockMarkerKey);
        const std::optional<QString> marker = markerValue.typeId() == QMetaType::QString
            ? std::optional(markerValue.toString())
            : std::nullopt;
        const QStringList lines = splitLines(text);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString escaped = escapedContent(lines[i]);
            if (!escaped.isEmpty())
                styledOrMarker(escaped, marker, format);
            if (i + 1 < lines.size()) {
                flushPendingStyledRun();
                flushPendingBlockPrefix();
                m_output += u'\n';
            }
        }
    }

    void styledOrMarker(
        const QString& escaped, const std::optional<QString>& marker, const QTextCharFormat& format)
    {
        if (marker) {
            flushPendingStyledRun();
            if (m_prefix && m_prefix->first == *marker) {
                m_prefix->second += escaped;
                return;
            }
            if (!m_prefix && atLineStart()) {
                m_prefix = std::pair(*marker, escaped);
                return;
            }
            flushPendingBlockPrefix();
        }
        flushPendingBlockPrefix();
        const SemanticInlineStyle style = semanticInlineStyle(format);
        if (m_styled && m_styled->first == style) {
            m_styled->second += escaped;
            return;
        }
        flushPendingStyledRun();
        m_styled = std::pair(style, escaped);
    }

    QString m_output;
    bool m_fenceOpen = false;
    std::optional<QString> m_fenceID;
    QString m_fenceLanguage;
    QString m_fenceContent;
    bool m_fenceEmpty = false;
    std::optional<std::pair<QString, QString>> m_prefix;
    std::optional<std::pair<SemanticInlineStyle, QString>> m_styled;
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
