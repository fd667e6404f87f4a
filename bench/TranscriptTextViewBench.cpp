// Times the transcript text view on a three-hour transcript: about 200,000
// characters of mixed Chinese and English in paragraphs of at most 320
// characters. It sets the text once (the document built and laid out to its
// end, budget 200 ms) and repaints the visible page with 300 find matches
// and 20 outlined source passages (budget 16 ms, one 60 Hz frame). The same
// two steps run on a QPlainTextEdit that paints the same fills, for
// comparison; that base lays its lines out at the font's own height and so
// cannot keep the 28 px line height, and it lays a block out only when it is
// asked for, so its set figure holds no layout of the whole text. Then 200
// updates of a live transcript's tail over the same text (budget p99 2 ms).
// Runs offscreen. Build in Release.
//
// Usage: velmora_transcript_text_view_bench [characters] [repaints]
//   characters: default 200000; repaints: default 100.

#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/longsession/views/LongSessionTextScrollView.h"

#include "VelmoraBase/text/GraphemeIndex.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace velmora;
using Steady = std::chrono::steady_clock;
using Range = GraphemeIndex::Range;

const QStringList kSentences { QStringLiteral("我们先看一下这个季度的预算，然后讨论下一步的计划。"),
    QStringLiteral("The review is next Tuesday, so please send the notes before Monday. "),
    QStringLiteral("客户那边反馈说第二版的界面更清楚，但是导出还需要再快一点。😀"),
    QStringLiteral("OK, let's move on to the hiring plan and the budget for Q3. ") };

QString transcript(qsizetype characters)
{
    QStringList paragraphs;
    QString paragraph;
    qsizetype count = 0;
    for (int i = 0; count < characters; ++i) {
        const QString& sentence = kSentences[i % kSentences.size()];
        if (paragraph.size() + sentence.size() > 320) {
            paragraphs.append(paragraph);
            paragraph.clear();
        }
        paragraph += sentence;
        count += sentence.size();
    }
    paragraphs.append(paragraph);
    return paragraphs.join(u'\n');
}

double milliseconds(Steady::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct Figures {
    double set = 0;
    double p50 = 0;
    double p90 = 0;
};

Figures summary(double set, std::vector<double> repaints)
{
    std::sort(repaints.begin(), repaints.end());
    return { set, repaints[repaints.size() / 2],
        repaints[std::min(repaints.size() - 1, repaints.size() * 9 / 10)] };
}

// The plain-text base, painting the same fills under its text.
class PlainBase final : public QPlainTextEdit {
public:
    QList<TextRange> matches;
    QList<TextRange> outlines;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(viewport());
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF dirty(event->rect());
            painter.setPen(QColor(0, 0, 0, 133));
            for (const TextRange& range : outlines)
                for (const QRectF& rect : rects(range))
                    if (rect.intersects(dirty))
                        painter.drawRoundedRect(rect.adjusted(-4, -2, 4, 2), 6, 6);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(37, 99, 235, 36));
            for (const TextRange& range : matches)
                for (const QRectF& rect : rects(range))
                    if (rect.intersects(dirty))
                        painter.drawRoundedRect(rect.adjusted(-1, 0, 1, 0), 2, 2);
        }
        QPlainTextEdit::paintEvent(event);
    }

private:
    QList<QRectF> rects(TextRange range)
    {
        QList<QRectF> result;
        for (QTextBlock block = document()->findBlock(int(range.location));
             block.isValid() && block.position() < range.end(); block = block.next()) {
            const QPointF origin = blockBoundingGeometry(block).translated(contentOffset()).topLeft();
            const QTextLayout* layout = block.layout();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const qsizetype start = block.position() + line.textStart();
                const qsizetype from = std::max(range.location, start);
                const qsizetype to = std::min(range.end(), start + line.textLength());
                if (from >= to)
                    continue;
                const qreal x1 = line.cursorToX(int(from - block.position()));
                const qreal x2 = line.cursorToX(int(to - block.position()));
                result.append(
                    QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height()).translated(origin));
            }
        }
        return result;
    }
};

template <typename Repaint>
std::vector<double> repaintTimes(QWidget* viewport, int repaints, Repaint&& before)
{
    std::vector<double> times;
    for (int i = 0; i < repaints; ++i) {
        before();
        const auto start = Steady::now();
        viewport->repaint();
        times.push_back(milliseconds(Steady::now() - start));
    }
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qsizetype characters = argc > 1 ? std::atoll(argv[1]) : 200000;
    const int repaints = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;

    const QString text = transcript(characters);
    const GraphemeIndex index(text);
    // 300 matches, from the top down; 20 passages on the first pages.
    QList<Range> matches = index.findAll(QStringLiteral("预算"));
    matches.resize(std::min<qsizetype>(matches.size(), 300));
    QList<Range> outlines;
    for (int i = 0; i < 20; ++i)
        outlines.append({ qsizetype(i) * 150, 40 });

    VLSystemAppearance appearance;
    LongSessionTextScrollView view(appearance, AppLanguage::zhCN);
    view.resize(900, 800);
    view.show();
    QCoreApplication::processEvents();
    LongSessionReadOnlyTextView request;
    request.text = text;
    request.highlightRanges = outlines;
    request.findMatchRanges = matches;
    request.currentFindIndex = 3;
    auto start = Steady::now();
    view.apply(request);
    const double applied = milliseconds(Steady::now() - start);
    view.document()->documentLayout()->blockBoundingRect(view.document()->lastBlock());
    const double setText = milliseconds(Steady::now() - start);
    QCoreApplication::processEvents();
    const Figures rich = summary(setText, repaintTimes(view.viewport(), repaints, [] {}));

    PlainBase plain;
    plain.resize(900, 800);
    plain.show();
    QCoreApplication::processEvents();
    start = Steady::now();
    plain.setPlainText(text);
    plain.matches = LongSessionTextScrollView::utf16Ranges(matches, text);
    plain.outlines = LongSessionTextScrollView::utf16Ranges(outlines, text);
    plain.document()->documentLayout()->blockBoundingRect(plain.document()->lastBlock());
    const double plainSet = milliseconds(Steady::now() - start);
    QCoreApplication::processEvents();
    const Figures plainFigures = summary(plainSet, repaintTimes(plain.viewport(), repaints, [] {}));

    // A live transcript's tail: 200 updates, each a partial line growing
    // and then settling into the text with a new partial after it, as the
    // live panel hands them over, with the tail in its own colour.
    LongSessionTextScrollView live(appearance, AppLanguage::zhCN);
    live.resize(900, 800);
    live.show();
    live.setText(text, true, {});
    live.document()->documentLayout()->blockBoundingRect(live.document()->lastBlock());
    QCoreApplication::processEvents();
    std::vector<double> tails;
    QString settled = text;
    const QString words = QStringLiteral("我们下周再确认预算的细节");
    for (int i = 0; i < 200; ++i) {
        const QString partial = words.left(1 + i % words.size());
        if (i % words.size() == 0)
            settled += QStringLiteral("。");
        const QString shown = settled + partial;
        start = Steady::now();
        live.setText(shown, true, {});
        live.setTailForeground(settled.size(), QColor(120, 120, 120));
        live.document()->documentLayout()->blockBoundingRect(live.document()->lastBlock());
        tails.push_back(milliseconds(Steady::now() - start));
        if (i % words.size() == words.size() - 1)
            settled = shown;
    }
    std::sort(tails.begin(), tails.end());
    const double tailP50 = tails[tails.size() / 2];
    const double tailP99 = tails[std::min(tails.size() - 1, tails.size() * 99 / 100)];

    std::printf("transcript: %lld characters (%lld UTF-16 units), %lld matches, %lld outlines\n",
        static_cast<long long>(index.count()), static_cast<long long>(text.size()),
        static_cast<long long>(matches.size()), static_cast<long long>(outlines.size()));
    std::printf(
        "QTextEdit view:  set %.1f ms (budget 200; %.1f ms before the layout), repaint p50 %.2f ms p90 "
        "%.2f ms (budget 16)\n",
        rich.set, applied, rich.p50, rich.p90);
    std::printf("QPlainTextEdit:  set %.1f ms, repaint p50 %.2f ms p90 %.2f ms (no fixed line height)\n",
        plainFigures.set, plainFigures.p50, plainFigures.p90);
    std::printf("live tail update: p50 %.2f ms p99 %.2f ms (budget p99 2)%s\n", tailP50, tailP99,
        tailP99 < 2 ? "" : "  MISSED");
    return rich.set < 200 && rich.p90 < 16 && tailP99 < 2 ? 0 : 1;
}
