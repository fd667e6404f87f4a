/*
 * Lays out a short notice once, in the constructor, and paints the plate behind it. The text is
 * broken into lines, the lines are measured, panelSize turns that measure into a fixed window
 * size, and the label gets what is left inside the insets. Nothing is laid out again later, so
 * another text needs another toast. Positioning is left to the caller, with panelGeometry doing
 * the sums.
 */
#include "VelmoraTrovik/panel/HotkeyToast.h"

#include "VelmoraTrovik/designkit/VLFont.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace velmora {

namespace {

QFont toastFont(AppLanguage language)
{
    // The interface's faces, at the notice's own size.
    QFont font = VLFont::system(13, VLFontWeight::medium, language);
    // Replaces whatever size and weight the returned font carries, so measuring and drawing both
    // use 13 points, medium.
    font.setPointSizeF(13);
    font.setWeight(QFont::Medium);
    return font;
}

// Breaks `text` into lines of at most `width`; the last allowed line takes
// the rest of the text and is cut at its end.
QStringList layoutLines(const QString& text, const QFont& font, int width, int maximumLines)
{
    QStringList lines;
    const QFontMetrics metrics(font);
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString& paragraph = paragraphs[p];
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            // An invalid line means that the paragraph is used up.
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            // With a maximum of 2 this holds as soon as one line is stored. The remaining text is
            // joined with spaces into a single line and shortened only if it is too wide:
            // "a\nb\nc" becomes "a" and "b c".
            if (lines.size() == maximumLines - 1) {
                // Everything from here on, this paragraph and the ones after.
                QString rest = paragraph.mid(line.textStart());
                for (qsizetype q = p + 1; q < paragraphs.size(); ++q)
                    rest += QLatin1Char(' ') + paragraphs[q];
                layout.endLayout();
                lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
                return lines;
            }
            // Trimming drops the space left at a wrap point, which would push the centred line off
            // its middle.
            lines.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        if (paragraph.isEmpty())
            lines.append(QString());
    }
    return lines;
}

} // namespace

HotkeyToast::HotkeyToast(const QString& text, AppLanguage language, VLCompositing compositing)
    // A tooltip-type window is override-redirect on X11: the window manager
    // neither decorates nor focuses it.
    : QWidget(nullptr,
        Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint)
    , m_text(text)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("VelmoraHotkeyToast"));
    VLWindowSurface::install(this, std::move(compositing), cornerRadius);

    const QFont font = toastFont(language);
    m_label = new QLabel(this);
    m_label->setFont(font);
    m_label->setAlignment(Qt::AlignCenter);
    // Without this the label would guess the format, and a message that looks like markup could be
    // rendered as rich text.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFocusPolicy(Qt::NoFocus);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(palette);

    const QStringList lines = layoutLines(text, font, maximumTextWidth, maximumLines);
    // The line breaks are already in the text and word wrap is off by default in QLabel, so the
    // label shows these very lines.
    m_label->setText(lines.join(QLatin1Char('\n')));

    const QFontMetrics metrics(font);
    int fittingWidth = 0;
    for (const QString& line : lines)
        fittingWidth = std::max(fittingWidth, metrics.horizontalAdvance(line));
    fittingWidth = std::min(fittingWidth, int(maximumTextWidth));
    // Counts at least one line, so the height never falls to zero.
    const int fittingHeight = metrics.lineSpacing() * int(std::max<qsizetype>(lines.size(), 1));

    const QSize size = panelSize(QSize(fittingWidth, fittingHeight));
    setFixedSize(size);
    m_label->setGeometry(horizontalInset, verticalInset, size.width() - 2 * horizontalInset,
        size.height() - 2 * verticalInset);
}

QString HotkeyToast::displayedText() const { return m_label->text(); }

// A label of 100 by 15 needs 132 by 35 and is raised to 168 by 36; one 360 wide gives 392, still
// under the maximum of 400. The height has no upper limit here and is bounded only by the number
// of lines.
QSize HotkeyToast::panelSize(QSize fitting)
{
    const int width = std::min(std::max(fitting.width() + 2 * horizontalInset, int(minimumWidth)), int(maximumWidth));
    const int height = std::max(fitting.height() + 2 * verticalInset, int(minimumHeight));
    return {width, height};
}

QRect HotkeyToast::panelGeometry(QSize size, const std::optional<QRect>& available)
{
    if (!available)
        return QRect(QPoint(0, 0), size);
    // For an area of 1920 by 1040 at the origin and a toast of 200 by 40, x is 960 - 100 = 860 and
    // y is 1040 - 110 - 40 = 890. The area's own x and y are added so that a screen away from the
    // origin works too.
    const int x = available->x() + available->width() / 2 - size.width() / 2;
    const int y = available->y() + available->height() - bottomOffset - size.height();
    return QRect(QPoint(x, y), size);
}

void HotkeyToast::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without translucency there is nothing for a partly transparent fill to blend with, so the
    // whole rectangle gets a solid colour.
    if (!VLWindowSurface::isTranslucent(this)) {
        // What the translucent plate looks like over an average desktop.
        painter.fillRect(rect(), QColor(0x2A, 0x2A, 0x2C));
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.82));
}

} // namespace velmora
