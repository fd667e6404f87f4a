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

#include <limits>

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

} // namespace

// Inserts the pieces through one cursor at the document's end; each line's
// paragraph format follows its first piece.
struct DocumentFill::State {
    State(const QString& text, QTextDocument& target) : markdown(text), document(target) { }

    QString markdown;
    QTextDocument& document;
    QList<Run> runs;
    qsizetype run = 0;
    // The next character of the run, and the text of it read but not yet
    // inserted.
    qsizetype at = 0;
    QString pending;
    bool atBlockStart = true;
    bool started = false;
    bool done = false;
    bool undo = false;
    // Every checkbox of a state shares one picture, added once.
    QSet<QString> added;
};

DocumentFill::DocumentFill(const QString& markdown, QTextDocument& document, const Presentation& presentation)
{
    const VelmoraInlineMarkdownRuns::PresentationStyling styling(presentation);
    m_state = std::make_unique<State>(markdown, document);
    m_state->runs = VelmoraInlineMarkdownRuns::parse(markdown, &styling);
}

DocumentFill::~DocumentFill() = default;

bool DocumentFill::done() const
{
    return m_state->done;
}

bool DocumentFill::step(qsizetype budget)
{
    State& s = *m_state;
    if (s.done)
        return true;
    QTextDocument& document = s.document;
    if (!s.started) {
        s.started = true;
        s.undo = document.isUndoRedoEnabled();
        document.setUndoRedoEnabled(false);
        // The page margins stay: set again after the text, they would lay
        // the whole text out a second time.
        const QTextFrameFormat frame = document.rootFrame()->frameFormat();
        document.clear();
        document.rootFrame()->setFrameFormat(frame);
    }
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    qsizetype inserted = 0;
    // A step ends only after a line's end, so that no line is cut.
    bool full = false;
    for (; s.run < s.runs.size() && !full; ++s.run, s.at = 0) {
        const Run& r = s.runs[s.run];
        if (s.at == 0 && !r.resource.isNull()) {
            const QString name = r.format.toImageFormat().name();
            if (!s.added.contains(name)) {
                s.added.insert(name);
                document.addResource(QTextDocument::ImageResource, QUrl(name), r.resource);
            }
        }
        const auto flush = [&]() {
            if (s.pending.isEmpty())
                return;
            if (s.atBlockStart)
                cursor.setBlockFormat(blockFormat(r.format));
            s.atBlockStart = false;
            inserted += s.pending.size();
            cursor.insertText(s.pending, r.format);
            s.pending.clear();
        };
        // Separators are single units, or "\r\n": no need to cut characters.
        for (; s.at < r.text.size(); ++s.at) {
            const qsizetype i = s.at;
            const qsizetype length
                = r.text[i] == u'\r' && i + 1 < r.text.size() && r.text[i + 1] == u'\n' ? 2 : 1;
            const QStringView c = QStringView(r.text).mid(i, length);
            if (!VelmoraInlineMarkdownRuns::becomesSeparator(c)) {
                s.pending += c;
                continue;
            }
            s.at += length - 1;
            flush();
            if (s.atBlockStart)
                cursor.setBlockFormat(blockFormat(r.format));
            QTextCharFormat separator = r.format;
            if (c != u"\n")
                separator.setProperty(VelmoraInlineMarkdownRuns::lineBreakTextProperty, c.toString());
            cursor.insertText(QStringLiteral("\n"), separator);
            s.atBlockStart = true;
            if (++inserted >= budget) {
                ++s.at;
                full = true;
                break;
            }
        }
        if (full)
            break;
        flush();
    }
    if (full && s.at >= s.runs[s.run].text.size()) {
        ++s.run;
        s.at = 0;
    }
    if (s.run >= s.runs.size()) {
        if (s.atBlockStart)
            cursor.setBlockFormat(blockFormat(QTextCharFormat()));
        s.done = true;
    }
    cursor.endEditBlock();
    if (!s.done)
        return false;
    document.setUndoRedoEnabled(s.undo);
    // Find and the highlights ask for this text next.
    VelmoraInlineMarkdownRuns::remember(s.markdown, s.runs);
    return true;
}

void parse(const QString& markdown, QTextDocument& document, const Presentation& presentation)
{
    DocumentFill fill(markdown, document, presentation);
    fill.step(std::numeric_limits<qsizetype>::max());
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
