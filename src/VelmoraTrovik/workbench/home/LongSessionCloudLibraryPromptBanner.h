#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace velmora {

class RecordsSyncController;
class VLSpinner;

// The home dashboard's offer to turn records sync on when the cloud drive
// already holds a records library: a message with "Not now" and "Turn on
// sync", a spinner and "Syncing…" while the sync controller is busy, and
// the controller's notice under it after a failed switch started here.
// Shown only while sync is neither on nor preferred, outside a store-capture
// preview, and a library was found or this banner's button was pressed. It
// holds no state of its own: it follows the sync controller. The texts are
// plain text. Main thread only; the controller outlives it.
class LongSessionCloudLibraryPromptBanner final : public QWidget {
    Q_OBJECT

public:
    // Whether the banner shows for the controller's state.
    static bool isOffered(bool isAppStoreCapturePreview, bool isEnabled, bool prefersSyncEnabled,
        bool hasDetectedExistingCloudLibrary, bool didInitiateEnableFromHomePrompt);
    // Whether the notice line shows under the row.
    static bool showsNotice(bool isBusy, bool didInitiateEnableFromHomePrompt, const std::optional<QString>& notice);

    LongSessionCloudLibraryPromptBanner(RecordsSyncController& sync, bool isAppStoreCapturePreview,
        LanguageProvider language, QWidget* parent = nullptr);
    ~LongSessionCloudLibraryPromptBanner() override;

    QLabel* messageLabel() const { return m_message; }
    QPushButton* enableButton() const { return m_enable; }
    QPushButton* dismissButton() const { return m_dismiss; }
    QWidget* busyIndicator() const { return m_busy; }
    QLabel* busyLabel() const { return m_busyText; }
    QLabel* noticeLabel() const { return m_notice; }
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyColors();

    RecordsSyncController& m_sync;
    bool m_isAppStoreCapturePreview = false;
    LanguageProvider m_language;
    QLabel* m_symbol = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_dismiss = nullptr;
    QPushButton* m_enable = nullptr;
    QWidget* m_busy = nullptr;
    VLSpinner* m_spinner = nullptr;
    QLabel* m_busyText = nullptr;
    QLabel* m_notice = nullptr;
};

} // namespace velmora
