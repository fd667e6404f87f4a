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

    // `compositing` tells whether the desktop composites windows, for the
    // sheet's corners.
    explicit IntentSheetPresenter(
        OpenSettings openSettings, VLCompositing compositing = {}, QObject* parent = nullptr);
    ~IntentSheetPresenter() override;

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

    const OpenSettings m_openSettings;
    const VLCompositing m_compositing;
    QPointer<QWidget> m_panel;
    std::optional<IntentPrompt> m_currentPrompt;
};

} // namespace velmora
