#pragma once

#include "VelmoraTrovik/designkit/VLAppearance.h"

#include <QObject>

#include <optional>

class QPalette;

namespace velmora {

// The desktop's appearance and accessibility preferences.
//
// Qt 6.4 cannot ask for the desktop's colour scheme, so the appearance comes
// from the desktop's stated preference when there is one (the application
// feeds it in from the settings portal through the setters), and otherwise
// from the lightness of the application palette, which the platform theme
// keeps in step with the desktop theme. A palette change is picked up at
// once. The application object builds one and installs it as the
// application's appearance (VLAppKitTheme::setApplicationAppearance); views
// that follow its changes are handed it. Main thread only.
class VLSystemAppearance final : public QObject {
    Q_OBJECT

public:
    // The portal's "color-scheme" values.
    enum class DesktopColorScheme { noPreference = 0, preferDark = 1, preferLight = 2 };

    // Follows the palette only until told otherwise.
    explicit VLSystemAppearance(QObject* parent = nullptr);
    ~VLSystemAppearance() override;

    VLAppearance appearance() const { return m_appearance; }
    VLAccessibilitySettings accessibility() const { return m_accessibility; }

    void setDesktopColorScheme(DesktopColorScheme scheme);
    void setIncreaseContrast(bool on);
    void setReduceTransparency(bool on);
    void setReduceMotion(bool on);

    // Dark when the window background is darker than its text.
    static VLAppearance appearanceFromPalette(const QPalette& palette);

Q_SIGNALS:
    void appearanceChanged(velmora::VLAppearance appearance);
    void accessibilityChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void recompute();

    DesktopColorScheme m_desktopScheme = DesktopColorScheme::noPreference;
    VLAppearance m_appearance = VLAppearance::light;
    VLAccessibilitySettings m_accessibility;
};

} // namespace velmora
