#pragma once

#include "VelmoraTrovik/onboarding/UsageGuideState.h"
#include "VelmoraTrovik/delivery/DeliveryCommitCoordinator.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"
#include "VelmoraTrovik/values/QwenAsrModelVariant.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

#include "VelmoraBase/core/AppLanguage.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velmora {

class AppSettings;
class QwenAsrModelManager;
class RecordingViewModel;
class VLBorderedButton;
class VLColor;
class WhisperModelManager;
class WhisperRuntimeManager;

// The five-step usage guide: a card centred over a dimmed layer that fills
// its host. The step lives with the host (read and written through
// `Dependencies::step` / `setStep`), so every move is stored at once and the
// guide reopens where it was left. Main thread only.
class UsageGuideOverlay final : public QWidget {
    Q_OBJECT

public:
    // The desktop's permission checks and settings pages. A page that is
    // not given has no "Enable" button.
    struct PermissionOperations {
        std::function<bool()> microphoneGranted;
        std::function<bool()> inputMonitoringGranted;
        std::function<bool()> accessibilityGranted;
        std::function<void()> openMicrophoneSettings;
        std::function<void()> openInputMonitoringSettings;
        std::function<void()> openAccessibilitySettings;
    };

    struct Dependencies {
        std::function<qint64()> step;
        std::function<void(qint64)> setStep;
        AppLanguage language;
        AppSettings* settings = nullptr;
        std::function<void(LongSessionEngine)> onLongEngineReady;
        // The user postpones the guide ("Later", "Set up later", Escape).
        std::function<void()> onLater;
        // The user completes the guide ("Open Velmora").
        std::function<void()> onFinish;
        // The short-dictation view model the practice uses; it outlives the
        // card. Any of the managers may be null.
        RecordingViewModel* recording = nullptr;
        WhisperModelManager* whisperModels = nullptr;
        QwenAsrModelManager* qwenModels = nullptr;
        WhisperRuntimeManager* whisperRuntime = nullptr;
        PermissionOperations permissions;
        // Before the practice button starts a dictation: captures the paste
        // target and shows the dictation panel without activating the
        // application.
        std::function<void()> prepareExternalStart;
    };

    explicit UsageGuideOverlay(Dependencies dependencies, QWidget* parent = nullptr);
    ~UsageGuideOverlay() override;

    qint64 rawStep() const;
    QWidget* card() const { return m_card; }
    const UsageGuidePermissionState& permissions() const { return m_permissions; }
    // Reads the desktop's permissions and the needs of the current settings.
    void refreshPermissions();

    // ---- What the pages and the buttons read
    bool isCapturing() const;
    bool trialBusy() const;
    bool trialBlocksNavigation() const;
    bool downloading() const;
    bool qwenCanPrepare() const;
    bool selectedModelInstalled() const;
    QString selectedModelName() const;
    int displayedQwenVariantCount() const;
    const QString& trialResult() const { return m_trialResult; }
    void setTrialResult(const QString& text);
    bool isReady() const;
    QString title() const;
    QString primaryTitle() const;
    int preferredHeight() const;

    const std::optional<QString>& downloadError() const { return m_downloadError; }
    // The model page's preparations: install and download what the model
    // needs, then select it for long sessions (or, for the short row, for
    // short dictation). A preparation outlives the card.
    void prepareQwen(QwenAsrModelVariant variant);
    void prepareWhisper(WhisperModelTier tier);
    void prepareShortWhisper();

    // ---- The practice dictation
    // The page's button: starts a practice, or stops the dictation that
    // captures.
    void toggleTrial();
    // Adopts the view model's current dictation as the practice.
    void observeTrialSession();
    // Fetches the text the adopted dictation delivered.
    void resolveTrial();
    const QString& practiceText() const { return m_practiceText; }
    const std::optional<QString>& trialFeedback() const { return m_trialFeedback; }
    bool resolvingTrial() const { return m_resolvingTrial; }

    // The buttons as shown now: the secondary ones left to right, then the
    // primary one.
    QList<QPushButton*> buttons() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void placeCard();
    void primaryAction();
    void secondaryAction(int index);
    void later();
    QWidget* buildPage(qint64 raw);
    QWidget* productPage();
    QWidget* finishedPage();
    QWidget* modelPage();
    QWidget* permissionsPage();
    QWidget* trialPage();
    QWidget* modelRow(const QString& key, const QString& name, const QString& detail, bool installed, bool selected,
        bool busy, std::optional<double> progress, const QString& selectedTag, const VLColor& tagColor,
        const QString& buttonTitle, std::function<void()> action);
    void queueRebuild();
    void recordingChanged();
    friend struct UsageGuidePreparation;
    friend struct UsageGuideTrial;

    Dependencies m_dependencies;
    UsageGuidePermissionState m_permissions;
    QString m_trialResult;
    QString m_practiceText;
    std::optional<QString> m_trialFeedback;
    std::optional<QString> m_downloadError;
    std::optional<WhisperModelTier> m_preparingWhisper;
    std::optional<QwenAsrModelVariant> m_preparingQwen;
    std::optional<DeliverySessionToken> m_trialToken;
    // Counts the result fetches; a fetch whose number is no longer the
    // latest was cancelled.
    quint64 m_trialFetch = 0;
    // The number of the last fetch that set `m_resolvingTrial`.
    quint64 m_resolvingFetch = 0;
    std::optional<DeliverySessionToken> m_seenDeliveryToken;
    bool m_resolvingTrial = false;
    bool m_issuingRecordCommand = false;
    QWidget* m_card = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_counter = nullptr;
    QLabel* m_subtitle = nullptr;
    QScrollArea* m_pageArea = nullptr;
    QWidget* m_buttonRow = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    QList<QPushButton*> m_secondary;
    QPushButton* m_primary = nullptr;
    qint64 m_shownStep = -1;
    bool m_rebuildQueued = false;
};

} // namespace velmora
