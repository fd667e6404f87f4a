#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

namespace velmora::test {

// One entry of a drawn chat: a bubble of the other side (white, at the
// left), of the user (green, at the right), or a centred time stamp.
struct DrawnChatEntry {
    enum class Kind { other, mine, time };
    Kind kind = Kind::other;
    QStringList lines;
};

// A WeChat window as the desktop client draws one: a contact list at the
// left, a title bar with the chat's title and a separator line, the message
// pane on a grey canvas and the input area below its own separator.
struct DrawnChatWindow {
    QSize size { 1200, 800 };
    // 0 draws no contact list.
    int contactListWidth = 300;
    QString title;
    // Further texts of the title bar, right of the title.
    QStringList headerTexts;
    QList<DrawnChatEntry> entries;
};

// The canvas grey and the user's bubble green.
inline constexpr int kDrawnCanvasGrey = 245;
inline constexpr int kDrawnGreen[3] = { 149, 236, 105 };

// A group chat as the client shows it: times, the other members' white
// bubbles and the user's green ones, in Chinese and English, one bubble of
// two lines. With Traditional Chinese loaded beside Simplified, Tesseract
// reads some Simplified lines as Traditional and keeps doing so for the
// lines after them on the page; this chat it reads as written.
QList<DrawnChatEntry> sampleGroupChat();

// Text is set in Noto Sans CJK SC, the entries top down from the pane's top.
QImage drawChatWindow(const DrawnChatWindow& window);

// The message pane alone, entries top down on the canvas.
QImage drawMessagePane(QSize size, const QList<DrawnChatEntry>& entries);

} // namespace velmora::test
