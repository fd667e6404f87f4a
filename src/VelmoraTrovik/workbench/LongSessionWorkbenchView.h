#pragma once

#include "VelmoraTrovik/settingsui/SettingsViewServices.h"
#include "VelmoraTrovik/values/SettingsOverlayRequest.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedLayout;

namespace velmora {

class AppSettings;
class SettingsView;

// The workbench window's content. While the router holds a settings request
// it shows a settings view over the home page: a new one for every request
// (a new id), embedded, opened at the request's destination. When the
// request is withdrawn the home page shows again. Main thread only.
class LongSessionWorkbenchView final : public QWidget {
    Q_OBJECT

public:
    struct Dependencies {
        AppSettings* settings = nullptr;
        SettingsViewServices settingsServices;
        bool isAppStoreCapturePreview = false;
        std::function<std::optional<SettingsOverlayRequest>()> settingsOverlayRequest;
        // Calls `onChange` whenever the request changes.
        std::function<QMetaObject::Connection(QObject* context, std::function<void()> onChange)>
            observeSettingsOverlayRequest;
    };

    explicit LongSessionWorkbenchView(Dependencies dependencies, QWidget* parent = nullptr);
    ~LongSessionWorkbenchView() override;

    // The settings view shown now; null while the home page shows.
    SettingsView* embeddedSettingsOverlay() const;
    QWidget* homeView() const { return m_home; }

private:
    void syncSettingsOverlay();

    Dependencies m_dependencies;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_home = nullptr;
    QPointer<SettingsView> m_settingsView;
    std::optional<QUuid> m_shownRequest;
};

} // namespace velmora
