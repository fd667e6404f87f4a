#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderInsightBatchProgress.h"

#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;

namespace velmora {

class AppSettings;
class LongSessionCommands;
class LongSessionViewModel;

// What the button asks before a batch changes any record: what it will do,
// to how many records, and whether the notes a person wrote go too.
struct LongSessionFolderInsightBatchQuestion {
    AppLanguage language = AppLanguage::en;
    // The folder shown; none: all records.
    std::optional<QString> folder;
    // Records the batch takes as asked, and the notes left out unless chosen.
    qsizetype records = 0;
    qsizetype notes = 0;

    QString text() const;
    QString informativeText() const;
    // Empty when there are no notes to choose.
    QString includeNotesTitle() const;
    QString confirmTitle() const;
    QString cancelTitle() const;
};

// What the folder insight batch's views work with: the screen whose batch
// progress they show, the commands that start and stop it, and the save of
// the open record's transcript that goes before a start.
struct LongSessionFolderInsightBatchEnvironment {
    const LongSessionViewModel& screen;
    LongSessionCommands& commands;
    LanguageProvider language;
    // Saves the open record's raw draft, open input-method text included;
    // false stops the start. None: nothing to save.
    std::function<void(std::function<void()> action)> saveRawDraftThen {};
    // Asks the question and, when the person agrees, calls `start` with
    // whether their notes go too; nothing when they decline. None: a
    // window-modal message box over the button's window.
    std::function<void(
        const LongSessionFolderInsightBatchQuestion& question, std::function<void(bool includeNotes)> start)>
        ask {};
    // Whose changes (a language switch among them) word the views again at
    // once; none: only the screen's changes do.
    const AppSettings* settings = nullptr;
};

// The button that regenerates the viewpoints of every record of the folder
// shown ("sparkles.rectangle.stack"), or of all records on the dashboard.
// Disabled while a batch runs, a live recording is active or an insight is
// being generated. Main thread only; the environment outlives it.
class LongSessionFolderInsightBatchButton final : public QToolButton {
    Q_OBJECT

public:
    explicit LongSessionFolderInsightBatchButton(
        LongSessionFolderInsightBatchEnvironment environment, QWidget* parent = nullptr);
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    void start();
    // The batch once the open record's edit is saved.
    void startSaved();

    LongSessionFolderInsightBatchEnvironment m_env;
};

// The batch's progress bar, painted: a rounded track and its fill.
class LongSessionFolderInsightBatchBar final : public QWidget {
    Q_OBJECT

public:
    explicit LongSessionFolderInsightBatchBar(QWidget* parent = nullptr);
    void setValue(double value);
    double value() const { return m_value; }
    QSize sizeHint() const override { return QSize(120, 6); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value = 0;
};

// The batch's panel: the title with Stop (running) or Close, the summary,
// the bar, the record being worked on and, once there are any, the notes
// of what was skipped or failed. Hidden while no batch is shown. Every
// text is plain text. Main thread only; the environment outlives it.
class LongSessionFolderInsightBatchPanel final : public QWidget {
    Q_OBJECT

public:
    using Progress = LongSessionFolderInsightBatchProgress;

    // "Batch organizing", "Batch organize finished" or "… stopped".
    static QString title(const Progress& progress, AppLanguage language);
    // The record being worked on with its segment percentage; none when
    // not running.
    static std::optional<QString> currentLine(const Progress& progress, AppLanguage language);

    explicit LongSessionFolderInsightBatchPanel(
        LongSessionFolderInsightBatchEnvironment environment, QWidget* parent = nullptr);
    void refresh();

    QLabel* titleLabel() const { return m_title; }
    QToolButton* stopButton() const { return m_stop; }
    QToolButton* closeButton() const { return m_close; }
    QLabel* summaryLabel() const { return m_summary; }
    LongSessionFolderInsightBatchBar* bar() const { return m_bar; }
    QLabel* currentLabel() const { return m_current; }
    QToolButton* notesToggle() const { return m_notesToggle; }
    QPlainTextEdit* notesText() const { return m_notes; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    LongSessionFolderInsightBatchEnvironment m_env;
    QLabel* m_title = nullptr;
    QToolButton* m_stop = nullptr;
    QToolButton* m_close = nullptr;
    QLabel* m_summary = nullptr;
    LongSessionFolderInsightBatchBar* m_bar = nullptr;
    QLabel* m_current = nullptr;
    QToolButton* m_notesToggle = nullptr;
    QPlainTextEdit* m_notes = nullptr;
};

} // namespace velmora
