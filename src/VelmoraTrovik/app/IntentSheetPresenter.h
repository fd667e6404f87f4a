#pragma once

#include "VelmoraTrovik/app/IntentPrompt.h"
#include "VelmoraTrovik/designkit/VLWindowSurface.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <optional>

class QWidget;

namespace velmora {

// Shows at most one start-failure sheet: a small floating window centred
// on the primary screen. Main thread only.
class IntentSheetPresenter final : public QObject {
    Q_OBJECT

public:
    // Opens the desktop's settings for a prompt whose primary button asks
    // for it (microphone, speech recognition, language pack).
    using OpenSettings = std::function<void(IntentPrompt::Kind)>;

    static IntentSheetPresenter& shared();

    explicit IntentSheetPresenter(OpenSettings openSettings = {}, QObject* parent = nullptr);
    ~IntentSheetPresenter() override;

    void setOpenSettings(OpenSettings openSettings) { m_openSettings = std::move(openSettings); }
    // Whether the desktop composites windows, for the sheet's corners; set
    // by the application once, before the first sheet.
    void setCompositing(VLCompositing compositing) { m_compositing = std::move(compositing); }

    // Replaces any sheet already shown.
    void present(const IntentPrompt& prompt);
    // Closes the sheet, if any, and forgets the prompt.
    void dismiss();

    QWidget* panel() const { return m_panel; }
    const std::optional<IntentPrompt>& currentPrompt() const { return m_currentPrompt; }

    // Where a sheet of `size` goes in a screen's available area: centred
    // horizontally, its centre 40 px above the area's centre.
    static QRect placement(const QRect& availableGeometry, const QSize& size);

private:
    void handlePrimary();

    OpenSettings m_openSettings;
    VLCompositing m_compositing;
    QPointer<QWidget> m_panel;
    std::optional<IntentPrompt> m_currentPrompt;
};

} // namespace velmora
