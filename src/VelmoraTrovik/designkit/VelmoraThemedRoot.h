#pragma once

#include "VelmoraTrovik/designkit/VLAppearance.h"
#include "VelmoraTrovik/settings/AppThemePreference.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace velmora {

class AppSettings;

// The root of a view tree that applies the user's appearance choice (follow
// the desktop, light or dark): at once to the content, and, one event-loop
// turn later, to the window that hosts it, so that standard widgets and the
// window's glass follow too. A window that can refresh its glass is asked to,
// one more turn later, once the new appearance is in force.
//
// The choice is read from the settings on every change of the settings and
// applied again each time, even when it did not change. Main thread only.
class VelmoraThemedRoot : public QWidget {
    Q_OBJECT

public:
    VelmoraThemedRoot(AppSettings& settings, QWidget* content, QWidget* parent = nullptr);
    ~VelmoraThemedRoot() override;

    QWidget* content() const { return m_content; }
    // The stored choice; anything unknown counts as following the desktop.
    AppThemePreference preference() const;

    // Sets the window appearance for `preference` from `view`'s window, and
    // then refreshes the window's glass; both deferred.
    static void applyToWindow(AppThemePreference preference, QWidget* view);

    // The appearance a preference asks for; nothing to follow the desktop.
    static std::optional<VLAppearance> appearanceFor(AppThemePreference preference);
    // The user's stored choice, for windows built outside a themed root
    // (alerts, the start-failure sheet).
    static AppThemePreference storedPreference();
    // Gives a window of its own the user's stored choice at once, palette
    // included.
    static void applyStoredPreference(QWidget* window);

protected:
    bool event(QEvent* event) override;

private:
    void evaluate();

    AppSettings& m_settings;
    QPointer<QWidget> m_content;
};

} // namespace velmora
