/*
 * Turns the stored appearance choice into appearances for a widget tree and its host window.
 * Construction and each settings change run evaluate(), which sets this widget's appearance
 * directly and leaves the window to applyToWindow(). event() repeats only the window part when the
 * root is reparented or shown. The queued calls carry the preference read when they were posted.
 */
#include "VelmoraTrovik/designkit/VelmoraThemedRoot.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/designkit/DocumentGlassAppearanceRefreshing.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QEvent>
#include <QVBoxLayout>

namespace velmora {

std::optional<VLAppearance> VelmoraThemedRoot::appearanceFor(AppThemePreference preference)
{
    switch (preference) {
    case AppThemePreference::light:
        return VLAppearance::light;
    case AppThemePreference::dark:
        return VLAppearance::dark;
    case AppThemePreference::system:
        break;
    }
    return std::nullopt;
}

AppThemePreference VelmoraThemedRoot::storedPreference()
{
    const std::optional<QString> stored
        = UserDefaults::standard().string(QStringLiteral("appThemePreference"));
    return appThemePreferenceFromString(stored.value_or(QStringLiteral("system")))
        .value_or(AppThemePreference::system);
}

void VelmoraThemedRoot::applyStoredPreference(QWidget* window)
{
    if (window)
        VLAppKitTheme::setWindowAppearance(window->window(), appearanceFor(storedPreference()));
}

// The layout makes this widget the parent of `content`, which is then destroyed with it. A null
// `content` leaves an empty root that still drives its window.
VelmoraThemedRoot::VelmoraThemedRoot(AppSettings& settings, QWidget* content, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_content(content)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);
    connect(&m_settings, &AppSettings::settingsChanged, this, &VelmoraThemedRoot::evaluate);
    evaluate();
}

VelmoraThemedRoot::~VelmoraThemedRoot() = default;

AppThemePreference VelmoraThemedRoot::preference() const
{
    return appThemePreferenceFromString(m_settings.appThemePreferenceStorage())
        .value_or(AppThemePreference::system);
}

bool VelmoraThemedRoot::event(QEvent* event)
{
    // Placed into a (new) window: that window takes the appearance too.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        applyToWindow(preference(), this);
    return QWidget::event(event);
}

void VelmoraThemedRoot::evaluate()
{
    const AppThemePreference current = preference();
    VLAppKitTheme::setViewAppearance(this, appearanceFor(current));
    applyToWindow(current, this);
}

// `view` is also the context of the queued call, so destroying it first drops the call.
void VelmoraThemedRoot::applyToWindow(AppThemePreference preference, QWidget* view)
{
    // While the tree is being built the view may not be in its window yet.
    QMetaObject::invokeMethod(
        view,
        [view, preference] {
            // A root on its own is in no window until it is placed or shown.
            QWidget* window = view->window();
            // window() returns the widget itself when it has no parent. A parentless root is
            // therefore skipped while hidden, and handled as its own window once it is shown.
            if (!window || (window == view && !view->isVisible()))
                return;
            VLAppKitTheme::setWindowAppearance(window, appearanceFor(preference));
            QPointer<QWidget> target(window);
            QMetaObject::invokeMethod(
                window,
                [target] {
                    // A null target or a window without this interface makes the cast null, and
                    // the refresh is skipped.
                    if (auto* refreshing = dynamic_cast<DocumentGlassAppearanceRefreshing*>(target.data()))
                        refreshing->refreshDocumentGlassAppearance();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

} // namespace velmora
