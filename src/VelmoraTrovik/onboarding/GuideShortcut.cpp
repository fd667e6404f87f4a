/*
 * Turns the stored recording shortcut into a small value of key texts and a spoken name, then
 * draws that value as a fixed-size widget. The value is built once from the settings and moved
 * into the widget, so a later change of the settings does not reach an existing picture. The mouse
 * flag is tested before the keys wherever size or drawing is decided, because a mouse shortcut
 * leaves the keys empty. The size hint and the painting repeat the same heights and gaps and share
 * the width rule, so these have to change together.
 */
#include "VelmoraTrovik/onboarding/GuideShortcut.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/designkit/VelmoraResourceBundle.h"
#include "VelmoraTrovik/hotkeys/ShortcutSpecs.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/HotkeyBinding.h"
#include "VelmoraTrovik/values/RecordingShortcutChord.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QBuffer>

namespace velmora {

namespace {

// Decomposing first splits an accented letter into its base and a non-spacing mark, which the
// removal can then drop: " MÓUSEMIDDLE " and "MouseMiddle" both give "mousemiddle".
QString folded(const QString& text)
{
    QString decomposed = text.trimmed().normalized(QString::NormalizationForm_D);
    decomposed.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    return decomposed.toCaseFolded();
}

} // namespace

GuideShortcut GuideShortcut::fromSettings(const AppSettings& settings, AppLanguage language)
{
    GuideShortcut shortcut;
    const QString token = settings.recordingShortcutStorage().trimmed();
    if (folded(token) == folded(QStringLiteral("MouseMiddle"))) {
        shortcut.isMiddleMouse = true;
        shortcut.spokenName = LongSessionL10n::middleMouseKey(language);
        return shortcut;
    }
    QStringList display;
    if (const std::optional<HotkeyBinding> binding = settings.recordingHotkeyBinding())
        display = binding->displayKeys();
    else if (const std::optional<RecordingShortcutChord> chord = settings.recordingShortcutV2())
        display = chord->displayKeys();
    else
        display = ShortcutSpecs::shortcutDisplayKeys(token);
    QStringList spoken;
    for (const QString& key : std::as_const(display)) {
        const QString trimmed = key.trimmed();
        if (trimmed.isEmpty())
            continue;
        // Blank entries are skipped before both appends, so the drawn keys and the spoken parts
        // stay in step. The key is kept as display text; its symbol is looked up again at each
        // paint.
        shortcut.keys.append(trimmed);
        spoken.append(LongSessionL10n::HomeKeycap::fromDisplayKey(trimmed, language).spoken);
    }
    // With no key left, joining would give an empty name, so the text from the settings is read
    // out instead.
    shortcut.spokenName
        = shortcut.keys.isEmpty() ? settings.effectiveRecordingShortcutDisplay() : spoken.join(QStringLiteral(" + "));
    return shortcut;
}

// Length is counted in UTF-16 units of the symbol, and the small size for long labels applies in
// both layouts.
qreal GuideShortcut::keycapTextSize(const QString& symbol, bool compact)
{
    if (symbol.size() >= 4)
        return 10;
    return compact ? 15 : 19;
}

// Caps narrow as the row grows: in the regular layout three keys take 3 * 46 + 2 * 10 = 158, while
// four take 4 * 30 + 3 * 10 = 150.
int GuideShortcut::keycapWidth(qsizetype count, bool compact)
{
    if (compact)
        return count <= 2 ? 36 : count == 3 ? 29 : 22;
    return count <= 3 ? 46 : 30;
}

GuideShortcutArtwork::GuideShortcutArtwork(GuideShortcut shortcut, AppLanguage language, bool compact, QWidget* parent)
    : QWidget(parent), m_shortcut(std::move(shortcut)), m_language(language), m_compact(compact)
{
    setObjectName(QStringLiteral("guideShortcutArtwork"));
    // Reads the member, since the parameter has already been moved from.
    setAccessibleName(m_shortcut.spokenName);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize GuideShortcutArtwork::sizeHint() const
{
    if (m_shortcut.isMiddleMouse)
        return m_compact ? QSize(62, 36) : QSize(72, 90);
    const qsizetype n = m_shortcut.keys.size();
    const int spacing = m_compact ? 8 : 10;
    // Without the test for zero, an empty row would get a negative width, as (0 - 1) * 10 is -10.
    const int width = n == 0 ? 0 : int(n * GuideShortcut::keycapWidth(n, m_compact) + (n - 1) * spacing);
    return { width, m_compact ? 34 : 46 };
}

QImage GuideShortcutArtwork::mousePicture(QSize size, const QColor& tint, qreal devicePixelRatio)
{
    const QSize pixels = size * devicePixelRatio;
    QImage picture;
    if (const std::optional<QString> path
        = VelmoraResourceBundle::bundle().url(QStringLiteral("mouse-middle-click"), QStringLiteral("svg"))) {
        QImageReader reader(*path, "svg");
        const QSize natural = reader.size();
        if (natural.isValid()) {
            // Scaling is set before the read, so the drawing is produced at device pixels with its
            // proportions kept; the result may be smaller than asked for in one direction.
            reader.setScaledSize(natural.scaled(pixels, Qt::KeepAspectRatio));
            picture = reader.read();
        }
    }
    if (picture.isNull()) {
        const QPixmap symbol = VLSymbols::pixmap(QStringLiteral("hand.raised"), tint,
            std::min(size.width(), size.height()), devicePixelRatio);
        picture = symbol.toImage();
    }
    if (picture.isNull())
        return picture;
    picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    // SourceIn keeps the alpha of the picture and replaces its colour with the tint, so the shape
    // and its soft edges survive. This needs a format with an alpha channel, hence the conversion
    // before it.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(picture.rect(), tint);
    painter.end();
    // Set last, so that the fill above works in plain pixels and the caller can derive the logical
    // size from the ratio.
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

void GuideShortcutArtwork::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_shortcut.isMiddleMouse) {
        if (m_compact) {
            QPainterPath well;
            well.addRoundedRect(QRectF(rect()), 9, 9);
            painter.fillPath(well, VLColor::vlNotebookPage().resolve(this));
        }
        const QSizeF icon = m_compact ? QSizeF(25, 32) : QSizeF(60, 78);
        const QRectF frame(QPointF((width() - icon.width()) / 2, (height() - icon.height()) / 2), icon);
        const QImage picture
            = mousePicture(icon.toSize(), VLColor::vlTextPrimary().resolve(this), devicePixelRatioF());
        // The picture may not fill the frame, so its own logical size is centred there. A null
        // picture gives an empty size, and only the button mark appears.
        const QSizeF drawn = QSizeF(picture.size()) / picture.devicePixelRatio();
        painter.drawImage(QRectF(frame.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), picture);
        const QSizeF mark = m_compact ? QSizeF(3, 7) : QSizeF(7, 16);
        const qreal lift = m_compact ? 2 : 5;
        // In a regular 72 by 90 widget the frame centre is (36, 45), so the mark spans y from 32
        // to 48, its centre 5 above that of the frame.
        const QRectF button(frame.center() - QPointF(mark.width() / 2, mark.height() / 2 + lift), mark);
        painter.setPen(Qt::NoPen);
        painter.setBrush(VLColor::vlPrimary().resolve(this));
        painter.drawRoundedRect(button, mark.width() / 2, mark.width() / 2);
        return;
    }
    const qsizetype n = m_shortcut.keys.size();
    const int keyWidth = GuideShortcut::keycapWidth(n, m_compact);
    const int keyHeight = m_compact ? 34 : 46;
    const qreal radius = m_compact ? 7 : 9;
    const int spacing = m_compact ? 8 : 10;
    QColor outline = VLColor::vlTextMuted().resolve(this);
    outline.setAlphaF(outline.alphaF() * 0.55);
    for (qsizetype i = 0; i < n; ++i) {
        // The half-unit inset keeps the outline, 1 wide, inside the cap: at width 46 the path runs
        // from 0.5 to 45.5 and the stroke from 0 to 46.
        const QRectF cap(i * (keyWidth + spacing) + 0.5, (height() - keyHeight) / 2.0 + 0.5, keyWidth - 1,
            keyHeight - 1);
        QPainterPath shape;
        shape.addRoundedRect(cap, radius, radius);
        painter.fillPath(shape, VLColor::vlNotebookPageRaised().resolve(this));
        painter.setPen(QPen(outline, 1));
        painter.drawPath(shape);
        const QString symbol = LongSessionL10n::HomeKeycap::fromDisplayKey(m_shortcut.keys[i], m_language).symbol;
        qreal size = GuideShortcut::keycapTextSize(symbol, m_compact);
        QFont font = VLFont::system(size, VLFontWeight::medium, m_language);
        // Shrinks to no less than three quarters when the label is too wide.
        const qreal room = cap.width() - 4;
        const qreal natural = QFontMetricsF(font).horizontalAdvance(symbol);
        if (natural > room && natural > 0) {
            // With size 19 and room 41, a label 50 wide gives 19 * 41 / 50 = 15.58, cut to 15; one
            // 80 wide would give 9.7, so the lower bound of 14.25 applies and is cut to 14.
            font.setPixelSize(std::max(1, int(std::max(size * 0.75, size * room / natural))));
        }
        painter.setFont(font);
        painter.setPen(VLColor::vlTextPrimary().resolve(this));
        painter.drawText(cap, Qt::AlignCenter, symbol);
    }
}

} // namespace velmora
