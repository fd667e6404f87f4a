// The five pictures of the guide, drawn shape by shape. Coordinates are in
// device-independent pixels from the picture's top-left corner.

#include "VelmoraTrovik/markdown/VelmoraGuideArtworkScene.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainterPath>

#include <array>

namespace velmora::GuideArtworkScene {

QColor srgb(qreal red, qreal green, qreal blue, qreal alpha)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

QColor grey(qreal white, qreal alpha)
{
    return srgb(white, white, white, alpha);
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// The values are matched to the members by position, so a colour added to or moved within the
// struct must be added or moved in both lists. Anything but dark gets the light set. The hairlines
// are translucent, white at 0.11 or black at 0.08, so they tint whatever lies beneath them.
Palette Palette::of(VLAppearance appearance)
{
    if (appearance == VLAppearance::dark)
        return { srgb(0.17, 0.176, 0.2), grey(1, 0.11), srgb(0.22, 0.23, 0.26), grey(0.95), grey(0.68),
            srgb(0.45, 0.66, 1), srgb(0.16, 0.24, 0.38), srgb(1, 0.46, 0.5), srgb(0.3, 0.17, 0.2),
            grey(0.11) };
    return { grey(1), grey(0, 0.08), srgb(0.945, 0.953, 0.97), srgb(0.11, 0.11, 0.12), srgb(0.43, 0.44, 0.47),
        srgb(0.145, 0.388, 0.922), srgb(0.93, 0.955, 1), srgb(0.78, 0.24, 0.3), srgb(1, 0.94, 0.935),
        srgb(0.14, 0.15, 0.18) };
}

// The palette is copied, but the painter and the list are borrowed and must outlive the canvas.
// Either may be null: without a painter no shape is drawn, without a list no text is noted.
Canvas::Canvas(QPainter* painter, const Palette& palette, AppLanguage language,
    QList<VelmoraGuideArtwork::PlacedText>* texts)
    : m_painter(painter), m_palette(palette), m_language(language), m_texts(texts)
{
}

void Canvas::roundedRect(const QRectF& rect, qreal radius, const QColor& fill)
{
    if (!m_painter)
        return;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    m_painter->fillPath(path, fill);
}

// The outline is centred on the edge of the rectangle, so it reaches 0.425 beyond it on each side.
// No check for a painter is needed here, as both calls make their own.
void Canvas::roundedRect(const QRectF& rect, qreal radius, const QColor& fill, const QColor& outline)
{
    roundedRect(rect, radius, fill);
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    stroke(path, outline, 0.85);
}

void Canvas::oval(const QRectF& rect, const QColor& fill)
{
    if (!m_painter)
        return;
    QPainterPath path;
    path.addEllipse(rect);
    m_painter->fillPath(path, fill);
}

void Canvas::stroke(const QPainterPath& path, const QColor& color, qreal width, bool round)
{
    if (!m_painter)
        return;
    QPen pen(color, width);
    if (round) {
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    m_painter->strokePath(path, pen);
}

QFont Canvas::font(qreal size, VLFontWeight weight, bool monospacedDigits) const
{
    QFont font = VLFont::system(size, weight, m_language);
    if (monospacedDigits) {
        // No switch for tabular figures here: the digits come from the
        // system's monospaced face, so a running timer does not jitter.
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // Takes over the point size and weight of the picture's font, so the fixed-width digits
        // match the texts around them.
        fixed.setPointSizeF(font.pointSizeF());
        fixed.setWeight(font.weight());
        return fixed;
    }
    return font;
}

void Canvas::text(const QString& text, const QRectF& rect, qreal size, VLFontWeight weight,
    const QColor& color, Qt::Alignment alignment, bool monospacedDigits)
{
    // The same font object measures and paints the text. With two different fonts the cut made by
    // placeText() could miss the real width.
    const QFont drawn = font(size, weight, monospacedDigits);
    const VelmoraGuideArtwork::PlacedText placed = VelmoraGuideArtwork::placeText(text, rect, drawn);
    // Noted before the painter is checked, because placedTexts() runs without one and would
    // otherwise get an empty list.
    if (m_texts)
        m_texts->append(placed);
    if (!m_painter)
        return;
    m_painter->save();
    m_painter->setFont(drawn);
    m_painter->setPen(color);
    // Eliding limits the width alone; the clip also cuts glyphs that are taller than the
    // rectangle. The surrounding save and restore keep clip, font and pen from leaking into the
    // shapes drawn next.
    m_painter->setClipRect(rect);
    // Texts hang from the top of their rectangle and are not centred vertically, which is why the
    // scenes start a label's rectangle a few pixels below the top of its plate.
    m_painter->drawText(rect, int(alignment | Qt::AlignTop | Qt::TextSingleLine), placed.shown);
    m_painter->restore();
}

namespace {

using Kind = VelmoraGuideArtwork::Kind;
using W = VLFontWeight;

// Three cards of 160 with gaps of 18 and margins of 12: 12 to 172, 190 to 350, 368 to 528, in a
// picture 540 wide. The arrows and much of the import scene repeat these positions as plain
// numbers and have to move with them.
constexpr std::array<QRectF, 3> kThreeCards { QRectF(12, 12, 160, 100), QRectF(190, 12, 160, 100),
    QRectF(368, 12, 160, 100) };

// The language comes from the canvas, so a picture whose address names a language keeps it
// whatever the caller's default is.
QString tr3(const Canvas& c, const char* zhCN, const char* zhTW, const char* en)
{
    return localizedLiteral(c.language(), zhCN, zhTW, en);
}

// The title bar's buttons as this desktop draws them: minimise, maximise
// and close at the right end, each a flat round button with its glyph.
void drawWindowControls(Canvas& c, const QRectF& bar)
{
    const QColor face = withAlpha(c.p().ink, 0.09);
    const QColor glyph = withAlpha(c.p().ink, 0.72);
    const qreal y = bar.center().y();
    // Centres are counted leftwards from the end of the bar in steps of 16, which leaves 4 between
    // discs 12 wide. A bar ending at 333.5 puts close at 320.5, maximise at 304.5 and minimise at
    // 288.5.
    const qreal close = bar.right() - 13;
    const qreal maximise = close - 16;
    const qreal minimise = maximise - 16;
    for (const qreal x : { minimise, maximise, close })
        c.oval(QRectF(x - 6, y - 6, 12, 12), face);
    QPainterPath line;
    line.moveTo(minimise - 2.5, y + 0.5);
    line.lineTo(minimise + 2.5, y + 0.5);
    c.stroke(line, glyph, 1.1, true);
    QPainterPath square;
    square.addRect(QRectF(maximise - 2.5, y - 2.5, 5, 5));
    c.stroke(square, glyph, 1.0);
    QPainterPath cross;
    cross.moveTo(close - 2.5, y - 2.5);
    cross.lineTo(close + 2.5, y + 2.5);
    cross.moveTo(close + 2.5, y - 2.5);
    cross.lineTo(close - 2.5, y + 2.5);
    c.stroke(cross, glyph, 1.1, true);
}

void drawWindowChrome(Canvas& c, const QRectF& r)
{
    c.roundedRect(r, 9, c.p().window, c.p().hairline);
    // The inset of 0.5 keeps the title bar from covering the window's hairline.
    c.roundedRect(QRectF(r.x() + 0.5, r.y() + 0.5, r.width() - 1, 20), 9, c.p().chrome);
    // Square lower corners: only the title bar's top corners are round.
    c.roundedRect(QRectF(r.x() + 0.5, r.y() + 10.5, r.width() - 1, 10), 0, c.p().chrome);
    drawWindowControls(c, QRectF(r.x() + 0.5, r.y() + 0.5, r.width() - 1, 20));
}

void drawCard(Canvas& c, const QRectF& r)
{
    c.roundedRect(r, 9, c.p().window, c.p().hairline);
}

// The point is the middle of the arrow, not its tip: the shaft starts 5 to the left and the head
// ends 4.5 to the right. Both are strokes of one path, so the translucent colour does not darken
// where they meet.
void drawArrow(Canvas& c, QPointF at, const QColor& color)
{
    const qreal x = at.x();
    const qreal y = at.y();
    QPainterPath path;
    path.moveTo(x - 5, y);
    path.lineTo(x + 4, y);
    path.moveTo(x + 1, y - 3.5);
    path.lineTo(x + 4.5, y);
    path.lineTo(x + 1, y + 3.5);
    c.stroke(path, withAlpha(color, 0.75), 1.35, true);
}

void drawThreeCardFrame(Canvas& c)
{
    for (const QRectF& card : kThreeCards)
        drawCard(c, card);
    // 181 and 359 are the middles of the gaps 172 to 190 and 350 to 368, and 62 is the middle of
    // cards running from 12 to 112.
    drawArrow(c, QPointF(181, 62), c.p().secondaryInk);
    drawArrow(c, QPointF(359, 62), c.p().secondaryInk);
}

// Takes just the left edge and width from the card; the heights are fixed for cards that start at
// 12 and end at 112. In a card 160 wide the title has 144 and the subtitle 148 before they are cut
// with an ellipsis.
void caption(Canvas& c, const QRectF& r, const QString& title, const QString& subtitle)
{
    c.text(title, QRectF(r.x() + 8, 72, r.width() - 16, 18), 12, W::semibold, c.p().ink, Qt::AlignHCenter);
    c.text(subtitle, QRectF(r.x() + 6, 91, r.width() - 12, 16), 10.5, W::regular, c.p().secondaryInk,
        Qt::AlignHCenter);
}

// Like caption(), this uses fixed heights. The plate ends at 64, so it stays clear of the caption,
// whose title starts at 72.
void drawRecordCard(Canvas& c, const QRectF& r)
{
    c.roundedRect(QRectF(r.x() + 14, 22, r.width() - 28, 42), 7, c.p().chrome, c.p().hairline);
    c.roundedRect(QRectF(r.x() + 22, 30, 60, 5), 2.5, withAlpha(c.p().ink, 0.55));
    c.roundedRect(QRectF(r.x() + 22, 41, r.width() - 44, 3.5), 1.75, c.p().hairline);
    c.roundedRect(QRectF(r.x() + 22, 49, r.width() - 68, 3.5), 1.75, c.p().hairline);
}

// x0 is the left edge of the first bar, and each bar is centred on centreY, so heights grow up and
// down alike. A step of 6.5 is a bar of 3 and a gap of 3.5. An empty list draws nothing.
void bars(Canvas& c, qreal x0, qreal centreY, const QList<qreal>& heights, const QColor& color)
{
    for (int i = 0; i < heights.size(); ++i) {
        const qreal h = heights[i];
        c.roundedRect(QRectF(x0 + 6.5 * i, centreY - h / 2, 3, h), 1.5, color);
    }
}

// The window fills the left side down to 124, the floating bar sits below it from 132 to 158, and
// the card with the shortcut and its three steps takes the right side. The bar's middle, 81 plus
// 92, is the window's middle, 173.
void drawShortDictationScene(Canvas& c)
{
    const Palette& p = c.p();
    drawWindowChrome(c, QRectF(12, 12, 322, 112));
    c.roundedRect(QRectF(26, 42, 150, 14), 7, p.chrome);
    c.roundedRect(QRectF(210, 62, 110, 14), 7, p.accentTint);
    c.roundedRect(QRectF(24, 90, 298, 26), 7, p.window, withAlpha(p.accent, 0.6));
    c.text(tr3(c, "明天下午三点开会", "明天下午三點開會", "Meeting tomorrow at three"),
        QRectF(34, 96, 268, 16), 11.5, W::medium, p.ink);
    // Fixed places, whatever the typed text measures.
    const qreal caretX = c.language() == AppLanguage::en ? 184 : 134;
    c.roundedRect(QRectF(caretX, 96, 1.4, 14), 0.7, p.accent);
    c.roundedRect(QRectF(81, 132, 184, 26), 13, p.floatingBar);
    c.oval(QRectF(91, 140, 10, 10), p.record);
    // Ten bars from 111 end at 172.5, well before the time at 219. Their colour and the grey of
    // the time are fixed and not from the palette, since the floating bar is dark in both
    // appearances.
    bars(c, 111, 145, { 6, 11, 16, 9, 17, 12, 7, 14, 9, 12 }, srgb(0.94, 0.42, 0.45));
    c.text(
        QStringLiteral("00:04"), QRectF(219, 138, 38, 14), 10, W::medium, grey(0.86), Qt::AlignRight, true);
    c.text(tr3(c, "收音条", "收音條", "Floating bar"), QRectF(273, 137, 74, 16), 10.5, W::regular,
        p.secondaryInk);
    drawCard(c, QRectF(352, 12, 176, 146));
    c.roundedRect(QRectF(366, 28, 58, 32), 8, p.chrome, p.hairline);
    // The key that takes the Fn role on this desktop, in its short form.
    c.text(QStringLiteral("Ctrl"), QRectF(366, 36, 58, 18), 14, W::semibold, p.ink, Qt::AlignHCenter);
    c.text(tr3(c, "默认快捷键", "預設快捷鍵", "Default shortcut"), QRectF(432, 37, 90, 16), 10.5, W::regular,
        p.secondaryInk);
    // The steps are 22 apart and 152 wide, ending 10 inside the card. A longer translation is cut
    // with an ellipsis, not wrapped.
    c.text(tr3(c, "① 按一下，开始说话", "① 按一下，開始說話", "① Press once: speak"),
        QRectF(366, 76, 152, 18), 11.5, W::semibold, p.ink);
    c.text(tr3(c, "② 再按一下，结束", "② 再按一下，結束", "② Press again: stop"), QRectF(366, 98, 152, 18),
        11.5, W::semibold, p.ink);
    c.text(tr3(c, "③ 文字打在光标处", "③ 文字打在游標處", "③ Lands at cursor"), QRectF(366, 120, 152, 18),
        11.5, W::semibold, p.ink);
}

// The window chrome is drawn first because its fill would cover the rest. Above are two panes with
// a gap of 10, 22 to 172 and 182 to 518; below them the recording strip spans both, from 22 to
// 518.
void drawLongRecordingScene(Canvas& c)
{
    const Palette& p = c.p();
    drawWindowChrome(c, QRectF(12, 12, 516, 144));
    c.text(tr3(c, "产品周会", "產品週會", "Weekly meeting"), QRectF(76, 16, 200, 14), 10.5, W::semibold,
        p.secondaryInk);
    c.roundedRect(QRectF(22, 38, 150, 82), 7, p.chrome, p.hairline);
    c.roundedRect(QRectF(182, 38, 336, 82), 7, p.window, p.hairline);
    c.text(tr3(c, "观点", "觀點", "Insights"), QRectF(32, 44, 80, 14), 10.5, W::semibold, p.accent);
    c.roundedRect(QRectF(30, 62, 134, 24), 5, p.window, p.hairline);
    c.roundedRect(QRectF(30, 90, 134, 24), 5, p.window, p.hairline);
    c.roundedRect(QRectF(37, 68, 70, 4.5), 2, withAlpha(p.ink, 0.5));
    c.roundedRect(QRectF(37, 96, 54, 4.5), 2, withAlpha(p.ink, 0.5));
    c.roundedRect(QRectF(37, 76, 112, 3.5), 1.75, p.hairline);
    c.roundedRect(QRectF(37, 104, 112, 3.5), 1.75, p.hairline);
    c.text(tr3(c, "原文（边说边出字）", "原文（邊說邊出字）", "Transcript (live)"), QRectF(192, 44, 200, 14),
        10.5, W::semibold, p.ink);
    c.roundedRect(QRectF(192, 66, 250, 4), 2, withAlpha(p.ink, 0.25));
    c.roundedRect(QRectF(192, 78, 270, 4), 2, withAlpha(p.ink, 0.25));
    c.roundedRect(QRectF(192, 90, 190, 4), 2, withAlpha(p.ink, 0.25));
    c.roundedRect(QRectF(192, 102, 240, 4), 2, withAlpha(p.ink, 0.55));
    c.roundedRect(QRectF(436, 63, 1.4, 10), 0.7, p.accent);
    c.roundedRect(QRectF(22, 124, 496, 24), 12, p.recordTint, withAlpha(p.record, 0.3));
    c.oval(QRectF(32, 131, 10, 10), p.record);
    // Fourteen bars from 52 end at 139.5, before the time at 150. One more would end at 146; with
    // two more the last would reach 152.5 and run into the digits.
    bars(c, 52, 136, { 5, 9, 14, 8, 15, 10, 6, 12, 8, 13, 7, 11, 6, 10 }, withAlpha(p.record, 0.85));
    c.text(QStringLiteral("12:08"), QRectF(150, 129, 44, 14), 10.5, W::medium, p.record, Qt::AlignLeft, true);
    c.roundedRect(QRectF(370, 128, 48, 16), 5, p.window, p.hairline);
    c.text(
        tr3(c, "暂停", "暫停", "Pause"), QRectF(370, 130, 48, 13), 9.5, W::medium, p.ink, Qt::AlignHCenter);
    // White on the record colour is used in both appearances, so the label does not follow the
    // palette's ink.
    c.roundedRect(QRectF(424, 128, 86, 16), 5, p.record);
    c.text(tr3(c, "停止录音", "停止錄音", "Stop recording"), QRectF(424, 130, 86, 13), 9.5, W::semibold,
        grey(1), Qt::AlignHCenter);
}

// The frame comes first, as the card fills would hide anything drawn before them. Each card then
// keeps its own drawing above 64 and leaves the part from 72 down to caption().
void drawImportScene(Canvas& c)
{
    const Palette& p = c.p();
    drawThreeCardFrame(c);
    c.roundedRect(QRectF(32, 26, 120, 28), 8, p.chrome, p.hairline);
    c.text(tr3(c, "导入文件", "匯入檔案", "Import file"), QRectF(32, 33, 120, 15), 12, W::semibold, p.ink,
        Qt::AlignHCenter);
    caption(c, kThreeCards[0], tr3(c, "1. 点导入，或拖进来", "1. 點匯入，或拖進來", "1. Click or drop"),
        tr3(c, "音频、视频都可以", "音訊、影片都可以", "Audio or video"));
    c.roundedRect(QRectF(206, 24, 96, 4), 2, withAlpha(p.ink, 0.28));
    c.roundedRect(QRectF(206, 35, 120, 4), 2, withAlpha(p.ink, 0.28));
    c.roundedRect(QRectF(206, 46, 80, 4), 2, withAlpha(p.ink, 0.28));
    // The card's width less 16 on each side: 160 - 32 = 128, so the track runs from 206 to 334.
    // The accent part laid over it takes 0.62 of that, about 79, and shows a transcription under
    // way.
    const qreal track = kThreeCards[1].width() - 32;
    c.roundedRect(QRectF(206, 58, track, 6), 3, p.hairline);
    c.roundedRect(QRectF(206, 58, track * 0.62, 6), 3, p.accent);
    caption(c, kThreeCards[1], tr3(c, "2. 自动转成文字", "2. 自動轉成文字", "2. Auto transcribed"),
        tr3(c, "不用手动听写", "不用手動聽寫", "No typing needed"));
    drawRecordCard(c, kThreeCards[2]);
    caption(c, kThreeCards[2], tr3(c, "3. 保存为一条记录", "3. 儲存為一筆記錄", "3. Saved as a record"),
        tr3(c, "留在首页最近文件", "留在首頁最近檔案", "In Recent files"));
}

// Serves Kind::notesAndFormats. The left card, 12 to 268, shows writing a note; the right one, 280
// to 528, shows sorting records into folders. Both have a row of plates at 24, a bold line at 66
// and a quieter one at 86.
void drawNotesAndFoldersScene(Canvas& c)
{
    const Palette& p = c.p();
    drawCard(c, QRectF(12, 12, 256, 100));
    drawCard(c, QRectF(280, 12, 248, 100));
    c.roundedRect(QRectF(26, 24, 88, 28), 7, p.accentTint, withAlpha(p.accent, 0.4));
    c.text(tr3(c, "记笔记", "記筆記", "Write a note"), QRectF(26, 30, 88, 16), 11.5, W::semibold, p.accent,
        Qt::AlignHCenter);
    c.roundedRect(QRectF(122, 24, 70, 28), 7, p.chrome, p.hairline);
    // Outside ASCII, so it is decoded explicitly as UTF-8. It is made of symbols and one letter
    // pair of formats, and so is the same in every language.
    c.text(QString::fromUtf8("H\u2081  B  \u2611"), QRectF(122, 31, 70, 15), 10.5, W::semibold,
        p.secondaryInk, Qt::AlignHCenter);
    // Disc and capsule share the centre line at 212: 200 + 12 and 209.5 + 2.5.
    c.oval(QRectF(200, 26, 24, 24), p.recordTint);
    c.roundedRect(QRectF(209.5, 32, 5, 9), 2.5, p.record);
    c.text(tr3(c, "首页点「记笔记」直接写", "首頁點「記筆記」直接寫", "Click Write a note to type"),
        QRectF(26, 66, 228, 18), 12, W::semibold, p.ink);
    c.text(tr3(c, "不用录音；右上角麦克风可补录", "不用錄音；右上角麥克風可補錄",
               "No recording needed; mic adds audio"),
        QRectF(26, 86, 228, 16), 10.5, W::regular, p.secondaryInk);
    c.roundedRect(QRectF(294, 24, 70, 28), 7, p.chrome, p.hairline);
    c.text(tr3(c, "💼 工作", "💼 工作", "💼 Work"), QRectF(294, 31, 70, 15), 10.5, W::medium, p.ink,
        Qt::AlignHCenter);
    // The accent tint and outline set this folder apart as the chosen one; its neighbours use the
    // plain chrome. The plates 294 to 364, 372 to 460 and 468 to 494 keep gaps of 8, so a wider
    // one shifts those after it.
    c.roundedRect(QRectF(372, 24, 88, 28), 7, p.accentTint, withAlpha(p.accent, 0.5));
    c.text(tr3(c, "🏡 个人", "🏡 個人", "🏡 Personal"), QRectF(372, 31, 88, 15), 10.5, W::semibold, p.accent,
        Qt::AlignHCenter);
    c.roundedRect(QRectF(468, 24, 26, 28), 7, p.chrome, p.hairline);
    c.text(QStringLiteral("+"), QRectF(468, 29, 26, 16), 13, W::medium, p.secondaryInk, Qt::AlignHCenter);
    c.text(tr3(c, "左边按记录夹分类", "左邊按記錄夾分類", "Folders on the left"), QRectF(294, 66, 220, 18),
        12, W::semibold, p.ink);
    c.text(tr3(c, "点 + 可以新建记录夹", "點 + 可以新增記錄夾", "Click + to add a folder"),
        QRectF(294, 86, 220, 16), 10.5, W::regular, p.secondaryInk);
}

void drawIdeaNetworkScene(Canvas& c)
{
    const Palette& p = c.p();
    drawCard(c, QRectF(12, 12, 516, 100));
    // The position in this array is the node's identity: the edges below name nodes by it and the
    // labels are matched to it.
    const std::array<QPointF, 4> nodes { QPointF(62, 38), QPointF(150, 28), QPointF(112, 76),
        QPointF(210, 64) };
    QPainterPath edges;
    // Pairs of node indices, which must stay below 4 because the array access is unchecked. The
    // first element spells out std::pair so that the type of the whole list can be deduced.
    for (const auto& [from, to] : { std::pair { 0, 1 }, { 0, 2 }, { 1, 2 }, { 1, 3 }, { 2, 3 } }) {
        edges.moveTo(nodes[size_t(from)]);
        edges.lineTo(nodes[size_t(to)]);
    }
    // The edges run from centre to centre and are stroked before the nodes, whose opaque plates
    // then hide the line ends.
    c.stroke(edges, withAlpha(p.accent, 0.4), 1.2);
    // Each translation is one string with four labels in node order, parted by a bar: Budget
    // belongs to the node at (62, 38), Plan to the one at (210, 64).
    const QStringList labels
        = tr3(c, "预算|客户|招聘|计划", "預算|客戶|招聘|計畫", "Budget|Client|Hiring|Plan").split(u'|');
    for (size_t i = 0; i < nodes.size(); ++i) {
        const QPointF centre = nodes[i];
        c.roundedRect(
            QRectF(centre.x() - 24, centre.y() - 10, 48, 20), 10, p.accentTint, withAlpha(p.accent, 0.5));
        // value() gives an empty text for a missing index, so a translation with too few labels
        // leaves a plate blank instead of reading past the list. Labels beyond the fourth are
        // ignored, and one wider than 48 is elided.
        c.text(labels.value(qsizetype(i)), QRectF(centre.x() - 24, centre.y() - 7, 48, 14), 10.5, W::semibold,
            p.accent, Qt::AlignHCenter);
    }
    // Starts 28 to the right of the last node's plate, which ends at 234, and ends 10 inside the
    // card.
    c.text(tr3(c, "把所有记录里的关键词连成一张网", "把所有記錄裡的關鍵詞連成一張網",
               "Connect keywords across records"),
        QRectF(262, 34, 256, 20), 13, W::semibold, p.ink);
    c.text(tr3(c, "换个角度看：哪些记录讲了同一件事", "換個角度看：哪些記錄講了同一件事",
               "See which records cover the same topic"),
        QRectF(262, 58, 256, 16), 11, W::regular, p.secondaryInk);
}

} // namespace

// Painting and placedTexts() both enter here, so a scene must not depend on a painter being
// present. A new kind needs a case here and a fitting height in VelmoraGuideArtwork::size(); a
// value matching no case draws nothing and leaves the bare background.
void drawScene(Canvas& canvas, Kind kind)
{
    switch (kind) {
    case Kind::shortDictation:
        drawShortDictationScene(canvas);
        return;
    case Kind::longRecording:
        drawLongRecordingScene(canvas);
        return;
    case Kind::importFile:
        drawImportScene(canvas);
        return;
    case Kind::notesAndFormats:
        drawNotesAndFoldersScene(canvas);
        return;
    case Kind::ideaNetwork:
        drawIdeaNetworkScene(canvas);
        return;
    }
}

} // namespace velmora::GuideArtworkScene
