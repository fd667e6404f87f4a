#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QPushButton>

namespace velmora {

// A push button in one of the kit's two bordered looks, drawn in the colours
// of the appearance it is shown in:
// - bordered: the label on the raised control fill inside a thin border;
// - prominent: the label in the on-accent colour on the accent fill.
// A destructive button writes its label in the danger colour (bordered) or
// takes the danger colour as its fill (prominent). 13 px regular text in
// `language`, 6 px corners, 24 px high and padded 12 px left and right; the
// whole button is drawn at 0.72 while pressed and 0.42 when disabled.
class VLBorderedButton final : public QPushButton {
    Q_OBJECT

public:
    enum class Prominence { bordered, prominent };
    enum class Role { normal, destructive };

    static constexpr int kHeight = 24;
    static constexpr int kHorizontalPadding = 12;
    static constexpr qreal kCornerRadius = 6;
    static constexpr qreal kDisabledOpacity = 0.42;
    static constexpr qreal kPressedOpacity = 0.72;

    VLBorderedButton(const QString& title, AppLanguage language, Prominence prominence, Role role = Role::normal,
        QWidget* parent = nullptr);

    Prominence prominence() const { return m_prominence; }
    Role role() const { return m_role; }
    // The fill and the label colour of the button now.
    QColor fillColor() const;
    QColor labelColor() const;
    // The opacity the button is drawn at now.
    qreal drawingOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Prominence m_prominence;
    Role m_role;
};

} // namespace velmora
