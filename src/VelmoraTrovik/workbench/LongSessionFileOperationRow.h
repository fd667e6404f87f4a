#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QProgressBar;

namespace velmora {

class LongSessionCommands;
class LongSessionViewModel;
class LongSessionWorkbenchState;
class VLBorderedButton;

// The row over a file session's document: while its file is transcribed,
// the percent (or the status line before the slices are counted), a
// progress bar, Cancel and the notice line; while a file waits for its
// import, the file's name with Cancel and Start; for a file record whose
// import stopped short, the file's name with Resume transcription, Another
// file and the clean-up controls the workbench puts in its slot. Every text
// shows as plain text. Main thread only; everything in the environment outlives it.
class LongSessionFileOperationRow final : public QWidget {
    Q_OBJECT

public:
    struct Environment {
        LongSessionWorkbenchState& state;
        const LongSessionViewModel& screen;
        LongSessionCommands& commands;
        LanguageProvider language;
    };

    // The transcribing status: the status line ("…" when empty) until
    // there is a total, then the whole percent.
    static QString statusText(int done, int total, const QString& status, AppLanguage language);

    // A file record whose import stopped short and may resume, with or
    // without text: nothing staged, nothing transcribing.
    static bool showsFinishedFile(const LongSessionViewModel& screen);

    explicit LongSessionFileOperationRow(Environment environment, QWidget* parent = nullptr);
    ~LongSessionFileOperationRow() override;

    void refresh();

    QWidget* transcribingBar() const { return m_transcribing; }
    QWidget* stagedBar() const { return m_staged; }
    QLabel* statusLabel() const { return m_status; }
    QProgressBar* progress() const { return m_progress; }
    QLabel* noticeLabel() const { return m_notice; }
    QLabel* fileNameLabel() const { return m_fileName; }
    QLabel* fileSymbolLabel() const { return m_fileSymbol; }
    VLBorderedButton* cancelTranscriptionButton() const { return m_cancelTranscription; }
    VLBorderedButton* cancelStagedButton() const { return m_cancelStaged; }
    VLBorderedButton* startButton() const { return m_start; }
    QWidget* finishedBar() const { return m_finished; }
    QLabel* finishedFileNameLabel() const { return m_finishedName; }
    VLBorderedButton* resumeButton() const { return m_resume; }
    VLBorderedButton* anotherFileButton() const { return m_anotherFile; }
    // Where the structure mode menu and the structure button go.
    QHBoxLayout* finishedActionSlot() const { return m_finishedSlot; }

private:
    Environment m_env;
    QWidget* m_transcribing = nullptr;
    QWidget* m_staged = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_notice = nullptr;
    QLabel* m_fileName = nullptr;
    QLabel* m_fileSymbol = nullptr;
    VLBorderedButton* m_cancelTranscription = nullptr;
    VLBorderedButton* m_cancelStaged = nullptr;
    VLBorderedButton* m_start = nullptr;
    QWidget* m_finished = nullptr;
    QLabel* m_finishedSymbol = nullptr;
    QLabel* m_finishedName = nullptr;
    VLBorderedButton* m_resume = nullptr;
    VLBorderedButton* m_anotherFile = nullptr;
    QHBoxLayout* m_finishedSlot = nullptr;
};

} // namespace velmora
