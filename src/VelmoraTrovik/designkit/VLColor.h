#pragma once

#include "VelmoraTrovik/designkit/VLAppearance.h"

#include <QColor>

class QWidget;

namespace velmora {

// A colour that resolves to one value in light and another in dark
// appearance. Resolving holds no cache, so one colour gives the light value
// in one window and the dark value in another.
//
// The palette members are shared, immutable objects built once on first use
// (thread-safe). A member that refers to an ink or to another member returns
// that very object, so identity can be compared by address.
class VLColor {
public:
    // One value in both appearances.
    static VLColor fixed(quint32 rgb);

    QColor resolve(VLAppearance appearance) const
    {
        return appearance == VLAppearance::dark ? m_dark : m_light;
    }
    // For the appearance `widget` is drawn in (see VLAppKitTheme).
    QColor resolve(const QWidget* widget) const;
    // The resolved colour with its alpha multiplied by `opacity`.
    QColor resolve(VLAppearance appearance, qreal opacity) const;

    bool isFixed() const { return m_light == m_dark; }
    // The same colour with its alpha multiplied by `opacity` in both appearances.
    VLColor withOpacity(qreal opacity) const;

    bool operator==(const VLColor&) const = default;

    // The palette.
    static const VLColor& vlBgSurface();
    static const VLColor& vlBgMuted();
    static const VLColor& vlSidebarSurface();
    static const VLColor& vlControlTrack();
    static const VLColor& vlControlSelected();
    static const VLColor& vlCardStroke();
    static const VLColor& vlLongSessionNotebookCanvas();
    static const VLColor& vlNotebookPage();
    static const VLColor& vlNotebookPageRaised();
    static const VLColor& vlNotebookSpine();
    static const VLColor& vlNotebookEdge();
    static const VLColor& vlNotebookSearch();
    static const VLColor& vlNotebookWell();
    static const VLColor& vlNotebookMetadata();
    static const VLColor& vlLongSessionPanelSurface();
    static const VLColor& vlLongSessionPanelHeader();
    static const VLColor& vlTextPrimary();
    static const VLColor& vlTextSecondary();
    static const VLColor& vlTextMuted();
    static const VLColor& vlTextReading();
    static const VLColor& vlTextOnAccent();
    static const VLColor& vlBorder();
    static const VLColor& vlPrimary();
    static const VLColor& vlPrimaryText();
    static const VLColor& vlPrimarySoft();
    static const VLColor& vlRecordAccent();
    static const VLColor& vlRecordTint();
    static const VLColor& vlRecordIcon();
    static const VLColor& vlImportTint();
    static const VLColor& vlImportIcon();
    static const VLColor& vlHomeRail();
    static const VLColor& vlWave();
    static const VLColor& vlDanger();
    static const VLColor& vlSuccess();
    // The desktop's named system colours, light and dark.
    static const VLColor& systemBlue();
    static const VLColor& systemRed();
    static const VLColor& systemGreen();
    static const VLColor& systemOrange();

private:
    friend struct VLAdaptiveColor;
    VLColor(QColor light, QColor dark) : m_light(light), m_dark(dark) { }

    QColor m_light;
    QColor m_dark;
};

// Internal to the design kit: builds the adaptive members from two 0xRRGGBB
// values (opaque sRGB).
struct VLAdaptiveColor {
    static VLColor make(quint32 light, quint32 dark);
    static VLColor make(QColor light, QColor dark);
    static QColor rgb(quint32 value, qreal alpha = 1.0);
};

// Internal to the design kit: the three text inks the palette's text colours
// reuse.
struct VLSystemInk {
    static const VLColor& label();
    static const VLColor& secondary();
    static const VLColor& tertiary();
};

} // namespace velmora
