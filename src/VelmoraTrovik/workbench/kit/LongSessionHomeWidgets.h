#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <functional>

// The building blocks of the home page's dialogs: the raised card surface,
// the dialog header, the labelled form row and its divider, the closed look
// of the folder menu and the round-cornered close button of the window's
// dialog cards.
namespace velmora {
class VLColor;
}

namespace velmora::LongSessionHomeWidgets {

// Content on a raised rounded card with a hairline edge.
class SurfaceCard final : public QWidget {
public:
    explicit SurfaceCard(qreal cornerRadius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
};

// The folder menu's closed look: the folder's title cut in the middle at
// 176, the up-down chevron, on a rounded search-coloured field.
class FolderPickerButton final : public QToolButton {
public:
    explicit FolderPickerButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The "xmark" button in a card's top trailing corner, 30 by 30 with 14
// around it. `label` is its tooltip and accessible name. The window presses
// the top card's button on Escape.
class CloseButton final : public QToolButton {
public:
    explicit CloseButton(QWidget* parent = nullptr);
    void setLabel(const QString& label);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A label whose text colour is a theme colour, taken again whenever the
// window's appearance changes.
class ThemedLabel final : public QLabel {
public:
    ThemedLabel(const VLColor& color, QWidget* parent = nullptr);
    ThemedLabel(const VLColor&& color, QWidget* parent = nullptr)
        = delete;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyColor();
    const VLColor& m_color;
};

// A theme symbol at a size in a theme colour, drawn in the colour of the
// window's appearance.
class SymbolLabel final : public QWidget {
public:
    SymbolLabel(const QString& symbol, const VLColor& color, int size, QWidget* parent = nullptr);
    SymbolLabel(const QString& symbol, const VLColor&& color, int size, QWidget* parent = nullptr)
        = delete;
    QSize sizeHint() const override { return { m_size, m_size }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    const VLColor& m_color;
    int m_size;
};

// The title line of a home dialog: 17 points, semibold, 34 clear of the
// close button.
QLabel* dialogHeader(const QString& title, AppLanguage language, QWidget* parent);
// One labelled row: a 140-wide label column (symbol and label), at least
// 8 of space, then `content`; at least 46 high. The label is handed out.
QWidget* formRow(
    const QString& symbol, QWidget* content, QLabel** label, AppLanguage language, QWidget* parent);
// The hairline between rows, 42 in from the leading edge.
QWidget* formRowDivider(QWidget* parent);
// The width a form row's label has: its column less the symbol and the
// space after it.
inline constexpr int kFormRowLabelWidth = 140 - 20 - 8;
// A form row's label text: at 13 points, shrunk in half points down to 0.88
// of that when it is too long for its width, then cut with an ellipsis. The
// whole text stays its tooltip and accessible name.
void setFormRowLabelText(QLabel* label, const QString& text, AppLanguage language);

// The largest size from `size` down to `minimumScale` of it, in half-point
// steps, at which `text` in `fontAt(size)` fits `available`; the smallest
// when none does.
qreal fittingFontSize(const QString& text, int available, qreal size, qreal minimumScale,
    const std::function<QFont(qreal)>& fontAt);

} // namespace velmora::LongSessionHomeWidgets
