#pragma once

#include <QIcon>
#include <QImage>

namespace velmora {

class VelmoraResourceBundle;

// The brand's images: the application icon, shown in alerts, and the
// monochrome tray icon, drawn here when no packaged image is found so the
// tray never goes without one.
class BrandIcon {
public:
    static constexpr int kStatusBarSize = 22;

    // "icon_256x256" of the resource bundle at 256 × 256; a null image when
    // it is missing.
    static const QImage& appIconMaster();
    // "StatusIcon" of the resource bundle, or the drawn waveform; a mask
    // icon, so the tray tints it to match the panel.
    static const QIcon& statusBarTemplate();

    // A usable resource image becomes the tray icon; an absent or empty one
    // is replaced by five drawn bars.
    static QIcon makeStatusBarTemplate(const QImage& resourceImage);

    // An image resource of `bundle`, looked up by name as SVG or PNG.
    static QImage loadImage(const VelmoraResourceBundle& bundle, const QString& name, QSize size);
};

} // namespace velmora
