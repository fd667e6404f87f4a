#pragma once

#include "VelmoraTrovik/designkit/VLAppearance.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/museum/chains/MuseumChainPresentation.h"

#include "VelmoraBase/core/AppLanguage.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <QWidget>

class QBoxLayout;
class QLabel;

namespace velmora {

// What every museum view is drawn with, handed down from the page.
struct MuseumViewContext {
    AppLanguage language;
    VLAppearance appearance = VLAppearance::light;
    bool increasedContrast = false;

    bool dark() const { return appearance == VLAppearance::dark; }
    bool operator==(const MuseumViewContext&) const = default;
};

// Colours and small builders shared by the museum's reading and chain views.
namespace MuseumViewKit {

QColor primary(const MuseumViewContext& context, qreal opacity = 1);
QColor secondary(const MuseumViewContext& context, qreal opacity = 1);
QColor tertiary(const MuseumViewContext& context, qreal opacity = 1);
QColor ink(MuseumChainInk ink, const MuseumViewContext& context, qreal opacity = 1);
QColor accent(const MuseumViewContext& context, qreal opacity = 1);

QFont font(const MuseumViewContext& context, qreal size, VLFontWeight weight = VLFontWeight::regular);

// Plain, selectable text that wraps.
QLabel* selectableText(const QString& text, const QFont& font, const QColor& color, QWidget* parent);

// Makes every child of `widget` let its clicks through to it.
void passClicksThrough(QWidget* widget);

} // namespace MuseumViewKit

// Plain text in one font and colour, with coloured runs, line spacing and a
// line limit (the last shown line ends with "…" when text is cut). Never
// rich text.
class MuseumTextView final : public QWidget {
    Q_OBJECT

public:
    MuseumTextView(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // 0: no limit.
    void setLineLimit(int lines);
    int lineLimit() const { return m_lineLimit; }
    void setLineSpacing(qreal spacing);
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    void setRuns(const QList<QTextLayout::FormatRange>& runs);
    const QList<QTextLayout::FormatRange>& runs() const { return m_runs; }
    // When set, the text takes its natural width instead of filling the row.
    void setHugsText(bool hugs);
    // Whether the text at this width needs more lines than the limit allows.
    bool isCut() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Laid {
        qreal height = 0;
        int lines = 0;
        bool cut = false;
    };
    Laid layOut(QTextLayout& layout, qreal width) const;
    qreal naturalWidth() const;

    QString m_text;
    QFont m_font;
    QColor m_color;
    QList<QTextLayout::FormatRange> m_runs;
    int m_lineLimit = 0;
    qreal m_lineSpacing = 0;
    bool m_hugs = false;
};

// A button with no chrome whose whole rectangle is its hit area; its label
// is whatever the layout it holds shows.
class MuseumPlainButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit MuseumPlainButton(QWidget* parent = nullptr);
    // A button labelled by one text.
    MuseumPlainButton(const QString& title, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    QBoxLayout* content() const { return m_content; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    QBoxLayout* m_content;
};

// A rounded rectangle filled and stroked behind its children.
class MuseumRoundedBox final : public QWidget {
    Q_OBJECT

public:
    MuseumRoundedBox(qreal radius, QColor fill, QColor stroke = {}, qreal strokeWidth = 0, QWidget* parent = nullptr);

    void setFill(const QColor& fill);
    void setStroke(const QColor& stroke, qreal width);
    QColor fill() const { return m_fill; }
    QColor stroke() const { return m_stroke; }
    qreal strokeWidth() const { return m_strokeWidth; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    QColor m_fill;
    QColor m_stroke;
    qreal m_strokeWidth;
};

// One symbol of the kit, centred in a fixed frame.
class MuseumSymbolView final : public QWidget {
    Q_OBJECT

public:
    MuseumSymbolView(const QString& name, const QColor& color, int glyphSize, QSize frame, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    void setSymbol(const QString& name, const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    QColor m_color;
    int m_glyphSize;
};

// A thin rounded bar beside a quoted text, as tall as the text.
class MuseumQuoteBar final : public QWidget {
    Q_OBJECT

public:
    MuseumQuoteBar(const QString& quote, const QColor& barColor, const QFont& font, const QColor& textColor,
        int spacing, QWidget* parent = nullptr);

    QString quote() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_barColor;
    QLabel* m_text;
};

} // namespace velmora
