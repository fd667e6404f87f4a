/*
 * Paints chat pictures in memory from a list of entries. The whole window and the bare message
 * pane share one routine for the entries, which stacks them downwards inside a given rectangle;
 * the window adds the contact list, title bar and separators around it. Text is measured with the
 * font it is drawn in, so bubbles fit their lines.
 */
#include "support/DrawnChatPage.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace velmora::test {

namespace {

constexpr int kHeaderHeight = 60;
// Counts the separator, which takes the top row of this area.
constexpr int kInputHeight = 150;
const QColor kCanvas(kDrawnCanvasGrey, kDrawnCanvasGrey, kDrawnCanvasGrey);
const QColor kSeparator(218, 218, 218);

QFont font(int pixelSize)
{
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    // Pixels rather than points, so the layout does not change with the screen's resolution.
    f.setPixelSize(pixelSize);
    return f;
}

// Draws the entries into the pane rectangle, top down.
void drawEntries(QPainter& p, const QRect& pane, const QList<DrawnChatEntry>& entries)
{
    p.save();
    // Entries that run past the bottom are cut off here instead of being painted over the input
    // area.
    p.setClipRect(pane);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont messageFont = font(16);
    const QFont timeFont = font(13);
    const QFontMetrics message(messageFont);
    const QFontMetrics time(timeFont);
    const int side = 64;
    const int padX = 12;
    const int padY = 9;
    int y = pane.top() + 24;
    for (const DrawnChatEntry& entry : entries) {
        if (entry.kind == DrawnChatEntry::Kind::time) {
            p.setFont(timeFont);
            p.setPen(QColor(150, 150, 150));
            for (const QString& line : entry.lines) {
                const int w = time.horizontalAdvance(line);
                // drawText() takes the baseline, so the ascent is added to y, which is the top of
                // the line.
                p.drawText(pane.left() + (pane.width() - w) / 2, y + time.ascent(), line);
                y += time.height();
            }
            y += 18;
            continue;
        }
        int textWidth = 0;
        for (const QString& line : entry.lines)
            textWidth = std::max(textWidth, message.horizontalAdvance(line));
        // Each line gets 4 extra pixels. With a font height of 24, a bubble of two lines is 2 * 28
        // + 2 * 9 = 74 high.
        const int lineHeight = message.height() + 4;
        const int height = lineHeight * int(entry.lines.size()) + 2 * padY;
        const int width = textWidth + 2 * padX;
        const bool mine = entry.kind == DrawnChatEntry::Kind::mine;
        // QRect::right() is the last column inside, hence the + 1. In a pane from 300 to 1199, a
        // bubble 200 wide starts at 1200 - 64 - 200 = 936 and leaves 64 pixels free at its right.
        const int x = mine ? pane.right() + 1 - side - width : pane.left() + side;
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(x, y, width, height), 5, 5);
        p.fillPath(bubble, mine ? QColor(kDrawnGreen[0], kDrawnGreen[1], kDrawnGreen[2]) : QColor(Qt::white));
        p.setFont(messageFont);
        p.setPen(QColor(25, 25, 25));
        // The 2 is half of the line's 4 extra pixels, which centres the text in its line.
        int baseline = y + padY + 2 + message.ascent();
        for (const QString& line : entry.lines) {
            p.drawText(x + padX, baseline, line);
            baseline += lineHeight;
        }
        y += height + 20;
    }
    p.restore();
}

} // namespace

QList<DrawnChatEntry> sampleGroupChat()
{
    using Kind = DrawnChatEntry::Kind;
    return {
        { Kind::time, { QStringLiteral("12:30") } },
        { Kind::other, { QStringLiteral("你好，周末有空吗") } },
        { Kind::other, { QStringLiteral("Thanks a lot") } },
        { Kind::mine, { QStringLiteral("Sounds good, see you at 9") } },
        { Kind::mine, { QStringLiteral("已经发到你的邮箱了") } },
        { Kind::other, { QStringLiteral("明天上午十点在会议室"), QStringLiteral("讨论这个方案") } },
        { Kind::mine, { QStringLiteral("好的，没问题") } },
        { Kind::time, { QStringLiteral("昨天 18:00") } },
        { Kind::other, { QStringLiteral("See you then") } },
    };
}

QImage drawMessagePane(QSize size, const QList<DrawnChatEntry>& entries)
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the canvas has to be filled before anything is
    // drawn.
    image.fill(kCanvas);
    QPainter p(&image);
    drawEntries(p, image.rect(), entries);
    return image;
}

QImage drawChatWindow(const DrawnChatWindow& window)
{
    QImage image(window.size, QImage::Format_RGB32);
    image.fill(kCanvas);
    QPainter p(&image);
    const int left = window.contactListWidth;
    const int width = window.size.width() - left;
    const int height = window.size.height();
    if (left > 0) {
        p.fillRect(QRect(0, 0, left, height), QColor(232, 232, 232));
        p.fillRect(QRect(left - 1, 0, 1, height), QColor(212, 212, 212));
    }
    // Title bar: the title at the left, further texts spread to the right.
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font(18));
    p.setPen(QColor(25, 25, 25));
    const QFontMetrics titleMetrics(font(18));
    const int titleBaseline = (kHeaderHeight - titleMetrics.height()) / 2 + titleMetrics.ascent();
    if (!window.title.isEmpty())
        p.drawText(left + 24, titleBaseline, window.title);
    // The divisor leaves room for the title. With left 300, width 900 and two texts, they start at
    // 300 + 900 * 2 / 4 = 750 and 300 + 900 * 3 / 4 = 975.
    for (qsizetype i = 0; i < window.headerTexts.size(); ++i)
        p.drawText(
            left + width * (i + 2) / (window.headerTexts.size() + 2), titleBaseline, window.headerTexts[i]);
    p.fillRect(QRect(left, kHeaderHeight, width, 1), kSeparator);
    // The input area below its separator.
    p.fillRect(QRect(left, height - kInputHeight, width, 1), kSeparator);
    // Starts one row below the header's separator and ends just above the input's. At a height of
    // 800 that is 589 rows, from 61 to 649.
    drawEntries(
        p, QRect(left, kHeaderHeight + 1, width, height - kInputHeight - kHeaderHeight - 1), window.entries);
    return image;
}

} // namespace velmora::test
