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

#include <algorithm>
#include <limits>
#include <optional>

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
    // The paragraph format of the block the cursor is in, as this step set
    // it: a new block takes the format of the one before, so a line laid
    // out as the last one needs none set. Unknown at each step's start.
    std::optional<QTextBlockFormat> blockFormat;
    // The paragraph formats that the first pieces of lines gave, newest
    // last: a list's lines start with a few kinds of piece.
    QList<std::pair<QTextCharFormat, QTextBlockFormat>> lineFormats;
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
    s.blockFormat.reset();
    // A line's paragraph format, from its first piece, set only where the
    // block does not have it yet.
    const auto startBlock = [&](const QTextCharFormat& first) {
        auto known = std::find_if(s.lineFormats.cbegin(), s.lineFormats.cend(),
            [&](const std::pair<QTextCharFormat, QTextBlockFormat>& entry) { return entry.first == first; });
        if (known == s.lineFormats.cend()) {
            if (s.lineFormats.size() >= 8)
                s.lineFormats.removeFirst();
            s.lineFormats.append({ first, blockFormat(first) });
            known = s.lineFormats.cend() - 1;
        }
        if (!s.blockFormat || !(*s.blockFormat == known->second)) {
            cursor.setBlockFormat(known->second);
            s.blockFormat = known->second;
        }
    };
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
        // Inserts what is pending, and with it a "\n" that ends its line:
        // one insertion makes the text and the block after it.
        const auto flush = [&](bool withLineEnd) {
            if (s.pending.isEmpty())
                return false;
            if (s.atBlockStart)
                startBlock(r.format);
            s.atBlockStart = false;
            inserted += s.pending.size();
            if (withLineEnd)
                s.pending += u'\n';
            cursor.insertText(s.pending, r.format);
            s.pending.clear();
            return withLineEnd;
        };
        // Separators are single units, or "\r\n": the text between two is
        // taken whole.
        const QString& text = r.text;
        while (s.at < text.size()) {
            qsizetype next = s.at;
            while (next < text.size()
                && !VelmoraInlineMarkdownRuns::becomesSeparator(QStringView(text).mid(next, 1)))
                ++next;
            s.pending += QStringView(text).mid(s.at, next - s.at);
            s.at = next;
            if (next == text.size())
                break;
            const qsizetype length
                = text[next] == u'\r' && next + 1 < text.size() && text[next + 1] == u'\n' ? 2 : 1;
            const QStringView c = QStringView(text).mid(next, length);
            s.at += length;
            if (!(c == u"\n" && flush(true))) {
                flush(false);
                if (s.atBlockStart)
                    startBlock(r.format);
                QTextCharFormat separator = r.format;
                if (c != u"\n")
                    separator.setProperty(VelmoraInlineMarkdownRuns::lineBreakTextProperty, c.toString());
                cursor.insertText(QStringLiteral("\n"), separator);
            }
            s.atBlockStart = true;
            if (++inserted >= budget) {
                full = true;
                break;
            }
        }
        if (full)
            break;
        flush(false);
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
