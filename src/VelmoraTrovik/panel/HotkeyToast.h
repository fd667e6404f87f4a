#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/designkit/VLWindowSurface.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace velmora {

// The small dark notice near the bottom of the screen: one or two lines of
// white text that go away by themselves. A frameless tooltip-type window
// that stays on top and is never activated, so typing in the application
// underneath goes on undisturbed. Without a compositor it is opaque, its
// rounded corners cut by a shape mask.
class HotkeyToast final : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumTextWidth = 360;
    static constexpr int maximumLines = 2;
    static constexpr int horizontalInset = 16;
    static constexpr int verticalInset = 10;
    static constexpr int minimumWidth = 168;
    static constexpr int maximumWidth = 400;
    static constexpr int minimumHeight = 36;
    static constexpr int bottomOffset = 110;

    static constexpr qreal cornerRadius = 10;

    // `text` is in `language`; `compositing` decides whether the corners can
    // be see-through.
    HotkeyToast(const QString& text, AppLanguage language, VLCompositing compositing = {});

    const QString& text() const { return m_text; }
    // The text as shown: at most two lines of at most 360 wide, the second
    // cut with an ellipsis when the text is longer.
    QString displayedText() const;

    // The panel's size for a label of `fitting` size.
    static QSize panelSize(QSize fitting);
    // Horizontally centred on `available`, 110 above its bottom; at the
    // origin without a screen.
    static QRect panelGeometry(QSize size, const std::optional<QRect>& available);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QLabel* m_label = nullptr;
};

} // namespace velmora
