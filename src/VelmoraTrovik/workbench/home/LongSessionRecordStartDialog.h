#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace velmora {

class AppSettings;
class LongSessionCoachmarkAnchor;
class LongSessionCoachmarks;
class LongSessionHomeActions;
class LongSessionViewModel;
class LongSessionWorkbenchState;
class VLSegmentedPicker;

// The record-start dialog's content: its title, the form card of four rows
// (where the record is saved, the audio source, the viewpoint type, the
// content language) and the start button, which is the default action
// (Return). Each choice is stored at once through the home page's actions.
// Whether computer audio can be recorded is asked on a worker each time the
// dialog opens; until the answer comes, and without a monitor of the
// default output, the audio row shows the microphone alone and a notice.
// The tour's card shows beside the start button while its step is the
// button's. Main thread only.
class LongSessionRecordStartDialog final : public QWidget {
    Q_OBJECT

public:
    struct Dependencies {
        AppSettings* settings = nullptr;
        LongSessionWorkbenchState* state = nullptr;
        const LongSessionViewModel* screen = nullptr;
        LongSessionHomeActions* actions = nullptr;
        LanguageProvider language;
        // Blocks: asked off the main thread. Computer audio is not offered
        // when none is given.
        std::function<bool()> hasSystemAudio {};
        std::weak_ptr<LongSessionCoachmarks> coachmarks {};
        // The speech-model card's next button: the settings, where models
        // are downloaded.
        std::function<void()> openSettings {};
    };

    explicit LongSessionRecordStartDialog(Dependencies dependencies, QWidget* parent = nullptr);
    ~LongSessionRecordStartDialog() override;

    // Reads every choice again and asks about computer audio once more.
    void reopen();
    // Redraws from the stored choices and the tour.
    void refresh();

    QToolButton* folderPicker() const { return m_folderButton; }
    QMenu* folderMenu() const { return m_folderMenu; }
    QComboBox* audioSourcePicker() const { return m_sourcePicker; }
    QLabel* audioSourceNotice() const { return m_sourceNotice; }
    VLSegmentedPicker* purposePicker() const { return m_purposePicker; }
    VLSegmentedPicker* languagePicker() const { return m_languagePicker; }
    QPushButton* startButton() const { return m_start; }
    // The tour's card at the start button; null while none shows.
    QWidget* coachmarkCard() const;
    // Whether the sound server's answer about computer audio shows; the
    // dialog's layout is final from then on.
    bool hasSystemAudioAnswer() const { return m_hasSystemAudioAnswer; }

Q_SIGNALS:
    // The answer about computer audio arrived and the audio row shows it.
    void systemAudioChecked(bool available);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuildFolderMenu();
    void showSystemAudio(bool available);
    void retranslate();

    Dependencies m_dependencies;
    QLabel* m_title = nullptr;
    QList<QLabel*> m_rowLabels;
    QToolButton* m_folderButton = nullptr;
    QMenu* m_folderMenu = nullptr;
    QComboBox* m_sourcePicker = nullptr;
    QLabel* m_sourceMicrophone = nullptr;
    QLabel* m_sourceNotice = nullptr;
    VLSegmentedPicker* m_purposePicker = nullptr;
    VLSegmentedPicker* m_languagePicker = nullptr;
    QPushButton* m_start = nullptr;
    QList<LongSessionCoachmarkAnchor*> m_coachmarks;
    // The generation of the computer-audio question; older answers are dropped.
    std::shared_ptr<int> m_probe;
    bool m_hasSystemAudioAnswer = false;
    // The interface language the texts were last set in.
    std::optional<AppLanguage> m_textsLanguage;
};

} // namespace velmora
