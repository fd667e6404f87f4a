#pragma once

#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/capture/wechat/WeChatCaptureTypes.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

// Reads captured images of a WeChat window into chat items: where the title
// bar and the message pane lie (regions), what text the pane shows and under
// which colours (recognition), the items of one page (parsing) and one chat
// from several pages (stitching). Everything works on the pixels and on
// fractions of the message pane alone; text recognition is an operation the
// caller hands in. Pure functions, safe from any thread.
namespace velmora::WeChatPageParser {

// Exact comparison of fractional rectangles and points: QRectF's and
// QPointF's own operators are fuzzy.
inline bool exactlyEqual(const QRectF& a, const QRectF& b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

// ---- Regions ---------------------------------------------------------------

// Where a window image shows the chat, in whole pixels of the image (origin
// top left).
struct ChatPaneRegions {
    // The chat's title bar; absent only in the fallback regions.
    std::optional<QRect> headerRect;
    QRect messagesRect;
    // A point inside the message pane as fractions of the image's width and
    // height.
    QPointF messageCenterNormalizedInWindow;

    bool operator==(const ChatPaneRegions& other) const
    {
        return headerRect == other.headerRect && messagesRect == other.messagesRect
            && messageCenterNormalizedInWindow.x() == other.messageCenterNormalizedInWindow.x()
            && messageCenterNormalizedInWindow.y() == other.messageCenterNormalizedInWindow.y();
    }
};

// The regions of an image too small, or unreadable, for the pixel analysis:
// the whole image is the message pane and there is no title bar.
ChatPaneRegions fallbackRegions(int width, int height);

// Finds the title bar and the message pane, right of the contact list on a
// window at least 900 pixels wide. Never fails: an image below 240 pixels in
// either direction, or one whose pixels cannot be read, gives the fallback
// regions.
ChatPaneRegions detectChatPaneRegions(const QImage& image);

// The brightness of an 8-bit sRGB colour: 0.299 R + 0.587 G + 0.114 B.
inline double luma(int red, int green, int blue)
{
    return 0.299 * red + 0.587 * green + 0.114 * blue;
}

// The image's pixels as bytes: red, green, blue and premultiplied alpha, rows
// of width × 4 bytes, top row first. Absent for an image without pixels or
// one that cannot be converted.
std::optional<QByteArray> extractRGBAPixels(const QImage& image);

// ---- Recognition -----------------------------------------------------------

// One line of text a recogniser found in an image.
struct RecognizedTextLine {
    // The line's bounding box in pixels of the image given to the
    // recogniser, origin top left.
    QRectF box;
    QString text;

    bool operator==(const RecognizedTextLine& other) const
    {
        return exactlyEqual(box, other.box) && text == other.text;
    }
};

// Reads every line of text in an image, in the recogniser's own order; fails
// with the recogniser's error when the image cannot be read.
using TextRecognition = std::function<Result<QList<RecognizedTextLine>>(const QImage& image)>;

// One recognised line of the message pane with its colour facts.
struct PositionedObservation {
    // As fractions (0 to 1) of the message pane, origin top left.
    QRectF rect;
    // Trimmed, never empty.
    QString text;
    // The pixels around the line show the green of the user's own bubbles.
    bool hasSelfGreenTint = false;
    // The pixels around the line differ from the chat's background.
    bool hasBubbleBackground = false;

    bool operator==(const PositionedObservation& other) const
    {
        return exactlyEqual(rect, other.rect) && text == other.text
            && hasSelfGreenTint == other.hasSelfGreenTint && hasBubbleBackground == other.hasBubbleBackground;
    }
};

// The chat's title: the leftmost text that starts in the left 65 % of the
// title bar. Nothing without a title bar, when it lies outside the image, when
// recognition fails or when no text qualifies.
std::optional<QString> recognizeHeaderTitle(
    const QImage& image, const std::optional<QRect>& headerRect, const TextRecognition& recognize);

// Every line of the message pane in the recogniser's order, except lines
// lying wholly in the outer 8 % of the pane at either side. A pane that lies
// outside the image gives no lines; a failed recognition is the recogniser's
// error.
Result<QList<PositionedObservation>> recognizeMessagePage(
    const QImage& image, const QRect& messagesRect, const TextRecognition& recognize);

// The colour facts of one line.
struct BubbleColors {
    bool hasSelfGreenTint = false;
    bool hasBubbleBackground = true;
    bool operator==(const BubbleColors&) const = default;
};

// The rules below are exposed for their own tests.

// The luma of the chat's background: the median luma of the nearly grey
// pixels sampled down the middle column; 243 without pixels, for a pane of 20
// pixels or less in either direction, or when no sample is grey.
double estimateCanvasLuma(const std::optional<QByteArray>& pixels, int width, int height);

// Samples a grid over the line's box widened by 6 pixels sideways and 4 up
// and down: at least 18 % green pixels make the user's own bubble, otherwise
// at least 22 % pixels away from the canvas make a bubble of the other side.
// Without pixels, on a pane of 10 pixels or less in either direction, or for
// a box without area, the line counts as a bubble without green.
BubbleColors inspectBubbleColors(const std::optional<QByteArray>& pixels, int width, int height,
    const QRectF& normRect, double canvasLuma);

// ---- Parsing ---------------------------------------------------------------

// A chat title as a sender name: without a trailing member count such as
// "(12)" or "（5）"; "对方" when nothing else is left or the title is just the
// application's name. Never empty.
QString cleanContactTitle(const QString& title);

// A centred, narrow line of at most 32 characters that reads as a time, a
// date with a time, or one of WeChat's system notices (new messages, greeting,
// recalled message, pat).
bool isSystemTimestampOrNotice(const QString& text, const QRectF& rect);

// One page's lines as chat items in reading order: time stamps and notices,
// and the bubbles of both sides with their lines joined. Senders of the other
// side come from a group member's name label just above the bubble, else from
// the cleaned `defaultOtherSender`; the user's own bubbles are from "我".
QList<WeChatChatItem> parseObservations(
    const QList<PositionedObservation>& observations, const QString& defaultOtherSender);

// The lines in reading order: rows top to bottom, each row left to right. A
// line belongs to the row whose first line's mid-y lies within 0.45 × the
// smaller height of the two; rows start in the order of their top edges.
QList<PositionedObservation> sortedIntoReadingOrder(const QList<PositionedObservation>& observations);

// The lines of one bubble as one text: a space between two lines only where
// an ASCII letter, digit or comma meets an ASCII character; Chinese lines and
// lines ending in other punctuation are joined directly.
QString joinBubbleLines(const QStringList& lines);

// ---- Stitching -------------------------------------------------------------

// The pages of one chat, earliest content first, as one chat: each page adds
// only the items that do not repeat the end of the chat so far, compared by
// a normalised key that tolerates small recognition differences. Repeated and
// trailing time stamps are removed.
QList<WeChatChatItem> stitchPages(const QList<QList<WeChatChatItem>>& pages);

// The letters, marks and numbers of a text (and the common Chinese
// characters), without spaces, punctuation, symbols and emoji.
QString normalizeForComparison(const QString& text);

// The key items are compared by: the normalised text, lower-cased.
QString comparisonKey(const QString& text);

// 1 − edit distance ÷ the longer length, counted in characters; 0 for an
// empty text or for lengths too far apart.
double characterSimilarity(const QString& a, const QString& b);

// Of two time stamps in a row only the later stays, a time stamp repeating the
// last one kept is dropped, and a time stamp at the end goes.
QList<WeChatChatItem> collapseRedundantTimestamps(const QList<WeChatChatItem>& items);

} // namespace velmora::WeChatPageParser
