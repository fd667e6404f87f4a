// The parsed pieces of a text laid into a document: the paragraph format of
// each line, and the reading font a format stands for.
#include "VelmoraTrovik/markdown/VelmoraInlineMarkdown.h"

#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/markdown/VelmoraInlineMarkdownStyling.h"

#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>

namespace velmora::VelmoraInlineMarkdown {

namespace {

using Run = VelmoraInlineMarkdownRuns::Run;
using VelmoraInlineMarkdownRuns::HeadingStyle;
using VelmoraInlineMarkdownRuns::headingStyle;

constexpr qreal kLineHeight = 28;
constexpr qreal kListIndent = 22;
constexpr qreal kFenceIndent = 8;

QTextBlockFormat blockFormat(const QTextCharFormat& first)
{
    QTextBlockFormat format;
    format.setAlignment(Qt::AlignLeft);
    format.setLineHeight(kLineHeight, QTextBlockFormat::FixedHeight);
    if (first.hasProperty(imageMarkdownKey)) {
        format.setLineHeight(0, QTextBlockFormat::SingleHeight);
        format.setTopMargin(6);
        format.setBottomMargin(6);
    } else if (first.hasProperty(codeFenceKey)) {
        format.setLeftMargin(kFenceIndent);
    } else if (first.hasProperty(headingLevelKey)) {
        const HeadingStyle style = headingStyle(first.intProperty(headingLevelKey));
        format.setLineHeight(style.size * 1.45, QTextBlockFormat::FixedHeight);
        format.setTopMargin(style.before);
        format.setBottomMargin(style.after);
    } else if (first.hasProperty(blockMarkerKey)) {
        format.setLeftMargin(kListIndent);
        format.setTextIndent(-kListIndent);
    }
    return format;
}

// Inserts the pieces through one cursor; each line's paragraph format
// follows its first piece.
void build(const QList<Run>& runs, QTextDocument& document)
{
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    // The page margins stay: set again after the text, they would lay the
    // whole text out a second time.
    const QTextFrameFormat frame = document.rootFrame()->frameFormat();
    document.clear();
    document.rootFrame()->setFrameFormat(frame);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    bool atBlockStart = true;
    // Every checkbox of a state shares one picture, added once.
    QSet<QString> added;
    for (const Run& r : runs) {
        if (!r.resource.isNull()) {
            const QString name = r.format.toImageFormat().name();
            if (!added.contains(name)) {
                added.insert(name);
                document.addResource(QTextDocument::ImageResource, QUrl(name), r.resource);
            }
        }
        QString pending;
        const auto flush = [&]() {
            if (pending.isEmpty())
                return;
            if (atBlockStart)
                cursor.setBlockFormat(blockFormat(r.format));
            atBlockStart = false;
            cursor.insertText(pending, r.format);
            pending.clear();
        };
        // Separators are single units, or "\r\n": no need to cut characters.
        for (qsizetype i = 0; i < r.text.size(); ++i) {
            const qsizetype length
                = r.text[i] == u'\r' && i + 1 < r.text.size() && r.text[i + 1] == u'\n' ? 2 : 1;
            const QStringView c = QStringView(r.text).mid(i, length);
            if (!VelmoraInlineMarkdownRuns::becomesSeparator(c)) {
                pending += c;
                continue;
            }
            i += length - 1;
            flush();
            if (atBlockStart)
                cursor.setBlockFormat(blockFormat(r.format));
            QTextCharFormat separator = r.format;
            if (c != u"\n")
                separator.setProperty(VelmoraInlineMarkdownRuns::lineBreakTextProperty, c.toString());
            cursor.insertText(QStringLiteral("\n"), separator);
            atBlockStart = true;
        }
        flush();
    }
    if (atBlockStart)
        cursor.setBlockFormat(blockFormat(QTextCharFormat()));
    cursor.endEditBlock();
    document.setUndoRedoEnabled(undo);
}

} // namespace

void parse(const QString& markdown, QTextDocument& document, const Presentation& presentation)
{
    const VelmoraInlineMarkdownRuns::PresentationStyling styling(presentation);
    const QList<Run> runs = VelmoraInlineMarkdownRuns::parse(markdown, &styling);
    build(runs, document);
    // Find and the highlights ask for this text next.
    VelmoraInlineMarkdownRuns::remember(markdown, runs);
}

std::unique_ptr<QTextDocument> parse(const QString& markdown, const Presentation& presentation)
{
    auto document = std::make_unique<QTextDocument>();
    parse(markdown, *document, presentation);
    return document;
}

QFont restoredReadingFont(const QTextCharFormat& format, const Presentation& presentation)
{
    QFont font = VLFont::system(kBaseSize, VLFontWeight::regular, presentation.language);
    if (format.hasProperty(headingLevelKey)) {
        const HeadingStyle style = headingStyle(format.intProperty(headingLevelKey));
        font = VLFont::system(style.size, style.weight, presentation.language);
    }
    const bool hasFont
        = format.hasProperty(QTextFormat::FontPointSize) || format.hasProperty(QTextFormat::FontWeight);
    if ((hasFont && format.font().bold()) || format.hasProperty(inlineBoldKey))
        font.setBold(true);
    if ((hasFont && format.font().italic()) || format.hasProperty(inlineItalicKey))
        font = applyingItalicSlant(font);
    return font;
}

} // namespace velmora::VelmoraInlineMarkdown
