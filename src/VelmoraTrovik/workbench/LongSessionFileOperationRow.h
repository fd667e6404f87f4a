#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QWidget>

#include <functional>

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
// import, the file's name with Cancel and Start. Every text shows as plain
// text. Main thread only; everything in the environment outlives it.
class LongSessionFileOperationRow final : public QWidget {
    Q_OBJECT

public:
    struct Environment {
        LongSessionWorkbenchState& state;
        LongSessionViewModel& screen;
        LongSessionCommands& commands;
        std::function<AppLanguage()> language;
    };

    // The transcribing status: the status line ("…" when empty) until
    // there is a total, then the whole percent.
    static QString statusText(int done, int total, const QString& status, AppLanguage language);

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
};

} // namespace velmora
