#pragma once

#include "VelmoraTrovik/app/ShortDictationGlassRefreshing.h"

#include <QColor>
#include <QWidget>

namespace velmora {

class ClearBackgroundHostingController;

// The surface of the floating short-dictation panel: a rounded heads-up
// plate (corner radius 11) behind content that draws no background of its
// own. The router sizes the panel; the content's size hints never reach it.
//
// Qt cannot blur the desktop behind a window, so the heads-up material is a
// dense translucent plate with the kit's HUD tint over it; when the desktop
// asks to reduce transparency it is opaque.
class ShortDictationPanelController : public QWidget, public ShortDictationGlassRefreshing {
    Q_OBJECT

public:
    static constexpr qreal kCornerRadius = 11;

    explicit ShortDictationPanelController(QWidget* content, QWidget* parent = nullptr);
    ~ShortDictationPanelController() override;

    ClearBackgroundHostingController* hosting() const { return m_hosting; }

    // The plate's colour in the current appearance, before the tint.
    QColor plateColor() const;

    void refreshLiquidGlass() override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void reassertClearGlassLayers();

    ClearBackgroundHostingController* m_hosting = nullptr;
};

} // namespace velmora
