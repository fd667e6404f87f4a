#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace velmora {

class Clock;
class VelmoraUpdateButton;
class VelmoraUpdateController;
class VLSystemAppearance;

// The window's update control: the update button for the release the
// updater found, with its tooltip, and on the home rail a one-word caption
// under it. Shown only while a release is available and the window is not
// a store-capture preview. A press runs `onPress`, which saves what must be
// kept before it asks the updater to install. Follows the updater's state.
// Main thread only; the updater and the clock outlive it.
class LongSessionReleaseDownloadControl final : public QWidget {
    Q_OBJECT

public:
    struct Texts {
        QString toolTip;
        QString caption;

        bool operator==(const Texts&) const = default;
    };
    // The tooltip and the rail caption: working wins over ready to restart.
    static Texts texts(bool isWorking, bool isReadyToRestart, const QString& version, AppLanguage language);

    LongSessionReleaseDownloadControl(const VelmoraUpdateController& updates, bool onRail,
        bool isCapturePreview, LanguageProvider language, const Clock& clock, std::function<void()> onPress,
        QWidget* parent = nullptr);
    ~LongSessionReleaseDownloadControl() override;

    VelmoraUpdateButton* button() const { return m_button; }
    // The rail's caption; null off the rail.
    QLabel* caption() const { return m_caption; }
    void refresh();

private:
    const VelmoraUpdateController& m_updates;
    bool m_isCapturePreview = false;
    LanguageProvider m_language;
    VLSystemAppearance* m_appearance = nullptr;
    VelmoraUpdateButton* m_button = nullptr;
    QLabel* m_caption = nullptr;
};

} // namespace velmora
