/*
 * Paints the folder manager's cards, buttons, emoji and rows directly, resolving kit colours
 * against the widget at paint time, so a repaint picks up the current look. Colours, the model and
 * the drop target are held by reference or pointer and must outlive the widgets using them;
 * deleted overloads reject temporary colours and models at compile time. A folder row stores its
 * name and asks the model for icon, label, count and selection while painting, so a model change
 * shows after an update(). Its tooltip and accessible texts are set once, in the constructor.
 */
#pragma once

// The small painted widgets of the record folder manager window: the rounded
// card surface, symbol buttons, emoji tiles and the folder rows of its list.
// Main thread only.

#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerModel.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerTexts.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"

#include <QAbstractButton>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <optional>

namespace velmora::FolderManagerWidgets {

namespace Texts = LongSessionFolderManagerTexts;
using Model = LongSessionFolderManagerModel;

// The opacity scales the colour's own alpha instead of replacing it: a colour of alpha 0.5 drawn
// at opacity 0.7 ends up at 0.35.
inline QColor colorOf(const QWidget* widget, const VLColor& color, qreal opacity = 1.0)
{
    QColor c = color.resolve(widget);
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

// A rounded area drawn in the kit's colours at paint time.
class RoundedSurface : public QWidget {
public:
    RoundedSurface(qreal radius, const VLColor& fill, qreal fillOpacity, const VLColor* stroke,
        qreal strokeOpacity, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_radius(radius)
        , m_fill(fill)
        , m_fillOpacity(fillOpacity)
        , m_stroke(stroke)
        , m_strokeOpacity(strokeOpacity)
    {
    }
    // A temporary colour would also bind to the const reference of the constructor above and leave
    // m_fill dangling; this better match turns that into a compile error.
    RoundedSurface(qreal radius, const VLColor&& fill, qreal fillOpacity, const VLColor* stroke,
        qreal strokeOpacity, QWidget* parent = nullptr)
        = delete;

    // Null removes the outline. The pointer is kept, not the colour, so its target must live until
    // the next call or the end of the widget.
    void setStroke(const VLColor* stroke, qreal opacity)
    {
        m_stroke = stroke;
        m_strokeOpacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so half of the 0.5 line lies outside it. The 0.25 inset
        // keeps the outline unclipped: at width 100 the path runs from 0.25 to 99.75 and the ink
        // from 0 to 100.
        const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        painter.setPen(m_stroke ? QPen(colorOf(this, *m_stroke, m_strokeOpacity), 0.5) : Qt::NoPen);
        painter.setBrush(colorOf(this, m_fill, m_fillOpacity));
        painter.drawRoundedRect(r, m_radius, m_radius);
    }

private:
    qreal m_radius;
    // A reference, resolved again on each paint.
    const VLColor& m_fill;
    qreal m_fillOpacity;
    const VLColor* m_stroke;
    qreal m_strokeOpacity;
};

// A plain button drawing one symbol, optionally on a tile.
class SymbolButton final : public QAbstractButton {
public:
    SymbolButton(
        QString symbol, int symbolSize, QSize size, const VLColor& ink, bool tile, QWidget* parent = nullptr)
        : QAbstractButton(parent)
        , m_symbol(std::move(symbol))
        , m_symbolSize(symbolSize)
        , m_ink(ink)
        , m_tile(tile)
    {
        setFixedSize(size);
        setCursor(Qt::PointingHandCursor);
    }
    SymbolButton(
        QString symbol, int symbolSize, QSize size, const VLColor&& ink, bool tile, QWidget* parent = nullptr)
        = delete;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Applies to tile and symbol alike. Disabled is tested first, so a disabled button is
        // drawn at 0.42 even while down.
        painter.setOpacity(isEnabled() ? (isDown() ? 0.72 : 1.0) : 0.42);
        if (m_tile) {
            painter.setPen(QPen(colorOf(this, VLColor::vlBorder(), 0.7), 0.5));
            painter.setBrush(colorOf(this, VLColor::vlBgMuted()));
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 8, 8);
        }
        // Rendered at paint time for the current ink and screen scale, so moving to a screen of
        // another density needs no extra handling.
        const QPixmap pixmap
            = VLSymbols::pixmap(m_symbol, colorOf(this, m_ink), m_symbolSize, devicePixelRatioF());
        // Centred by the logical symbol size, not the pixmap's pixel size, which grows with the
        // screen scale. A 14 symbol in a 28 button starts at 7.
        painter.drawPixmap(QPointF((width() - m_symbolSize) / 2.0, (height() - m_symbolSize) / 2.0), pixmap);
    }

private:
    QString m_symbol;
    int m_symbolSize;
    const VLColor& m_ink;
    bool m_tile;
};

// One emoji on a tile: the folder icon button, a picker tab or a grid cell.
class EmojiTile final : public QAbstractButton {
public:
    // The emoji itself is the button's text, set through setText(). The font is chosen here once
    // for the given language.
    EmojiTile(QSize size, qreal fontSize, qreal radius, AppLanguage language, QWidget* parent = nullptr)
        : QAbstractButton(parent), m_radius(radius)
    {
        setFixedSize(size);
        setFont(VLFont::emoji(fontSize, language));
        setCursor(Qt::PointingHandCursor);
    }

    void setLook(bool muted, bool selected)
    {
        m_muted = muted;
        m_selected = selected;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        // Muted wins when both flags are set, and it alone has an outline. With neither flag the
        // emoji stands without a tile.
        if (m_muted) {
            painter.setPen(QPen(colorOf(this, VLColor::vlBorder(), 0.9), 0.5));
            painter.setBrush(colorOf(this, VLColor::vlBgMuted()));
            painter.drawRoundedRect(r, m_radius, m_radius);
        } else if (m_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colorOf(this, VLColor::vlControlTrack()));
            painter.drawRoundedRect(r, m_radius, m_radius);
        }
        painter.setPen(colorOf(this, VLColor::vlTextPrimary()));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    qreal m_radius;
    bool m_muted = false;
    bool m_selected = false;
};

// A row of the folder list.
class FolderRow final : public QAbstractButton {
public:
    FolderRow(const Model& model, QString name, const RecordFolderDropTarget* dropTarget, QWidget* parent)
        : QAbstractButton(parent), m_model(model), m_name(std::move(name)), m_dropTarget(dropTarget)
    {
        // Uses m_name because the parameter has already been moved from.
        setObjectName(QStringLiteral("folderRow:") + m_name);
        setCheckable(false);
        setFixedHeight(48);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Names are plain text, also where a tooltip would take markup; a
        // screen reader, which would read the tooltip's markup as its
        // description, is given the plain name.
        const QString label = m_model.folderLabel(m_name);
        setToolTip(Qt::convertFromPlainText(label, Qt::WhiteSpaceNormal));
        setAccessibleName(label);
        setAccessibleDescription(label);
    }
    FolderRow(const Model&& model, QString name, const RecordFolderDropTarget* dropTarget, QWidget* parent)
        = delete;

    const QString& name() const { return m_name; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppLanguage language = m_model.language();
        const bool selected = m_model.isRowSelected(m_name);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (selected) {
            painter.setPen(Qt::NoPen);
            // A faint shadow, drawn first and half a pixel lower, so that just its lower edge
            // shows under the selected card. In a row 48 high the card ends at 47.5 and the shadow
            // at 48.
            painter.setBrush(QColor(0, 0, 0, 15));
            painter.drawRoundedRect(r.translated(0, 0.5), 9, 9);
            painter.setBrush(colorOf(this, VLColor::vlControlSelected()));
            painter.drawRoundedRect(r, 9, 9);
        }
        painter.setFont(VLFont::emoji(15, language));
        painter.setPen(colorOf(this, VLColor::vlTextPrimary()));
        painter.drawText(QRectF(11, 0, 20, height()), Qt::AlignCenter, m_model.folderIcon(m_name));
        const QFont labelFont
            = VLFont::system(13, selected ? VLFontWeight::medium : VLFontWeight::regular, language);
        painter.setFont(labelFont);
        painter.setPen(colorOf(this, selected ? VLColor::vlTextPrimary() : VLColor::vlTextSecondary()));
        // The text column starts after the icon and stops 15 before the right edge: a row 240 wide
        // leaves 186. The name takes 8 to 26 and the count 27 to 41 of the 48 high row.
        const QRectF textArea(39, 8, width() - 39 - 11 - 4, 18);
        // Measured with the same font that draws it; a different weight here would cut too early
        // or too late.
        const QString label = QFontMetrics(labelFont).elidedText(
            m_model.folderLabel(m_name), Qt::ElideRight, static_cast<int>(textArea.width()));
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
        painter.setFont(VLFont::system(11, VLFontWeight::regular, language));
        painter.setPen(colorOf(this, VLColor::vlTextMuted()));
        painter.drawText(QRectF(39, 27, textArea.width(), 14), Qt::AlignLeft | Qt::AlignVCenter,
            Texts::documentCount(language, m_model.documentCount(m_name)));
        // Drawn last so that the outline lies over the selected background. The 0.75 inset is half
        // the 1.5 pen.
        if (m_dropTarget && m_dropTarget->name() == m_name) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(colorOf(this, VLColor::vlPrimary(), 0.65), 1.5));
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 9, 9);
        }
    }

private:
    const Model& m_model;
    QString m_name;
    const RecordFolderDropTarget* m_dropTarget;
};

// The rows among `root`'s children. A row declares no QObject type of its
// own, so a search of the children by its type would take every button for one.
inline QList<FolderRow*> folderRowsIn(const QWidget* root)
{
    QList<FolderRow*> rows;
    // The search is recursive, so rows inside nested containers are found as well; the cast then
    // drops the other buttons.
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (auto* row = dynamic_cast<FolderRow*>(button))
            rows.append(row);
    }
    return rows;
}

// Empties the layout, nested layouts included, and leaves the layout itself usable. Widgets go
// through deleteLater(), so a handler of one of them may call this. They stay children of their
// parent until the event loop runs, so they are hidden at once, and folderRowsIn() still finds
// such rows until then.
inline void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* child = item->layout()) {
            clearLayout(child);
            child->deleteLater();
        }
        delete item;
    }
}

// No purpose gives a null string.
inline QString purposeValue(const std::optional<LongSessionPromptPurpose>& purpose)
{
    return purpose ? toString(*purpose) : QString();
}

} // namespace velmora::FolderManagerWidgets
