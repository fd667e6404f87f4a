#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QToolButton;

namespace velmora {

class AppSettings;
class LongSessionCommands;
class LongSessionHomeActions;
class LongSessionImportDrop;
class LongSessionImportDropZone;
class LongSessionViewModel;
class LongSessionWorkbenchState;
class VLSegmentedPicker;

// The start button of the import page: a prominent rounded button tinted
// with the accent while a file is staged and with the control track while
// none is (and it is disabled).
class LongSessionImportStartButton final : public QPushButton {
    Q_OBJECT

public:
    explicit LongSessionImportStartButton(QWidget* parent = nullptr);
    QColor tint() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The import page inside the home page's preparation card: its title, the
// drop zone, the form card (content language, where the record is saved),
// the error line and the start button, which is the default action
// (Return). The page owns no state: it draws the staged file, the error
// and the choices from the screen state, the view state and the settings.
// Main thread only.
class LongSessionImportFilePage final : public QWidget {
    Q_OBJECT

public:
    struct Dependencies {
        AppSettings* settings = nullptr;
        LongSessionWorkbenchState* state = nullptr;
        const LongSessionViewModel* screen = nullptr;
        LongSessionCommands* commands = nullptr;
        LongSessionHomeActions* actions = nullptr;
        LongSessionImportDrop* drop = nullptr;
        LanguageProvider language;
    };

    explicit LongSessionImportFilePage(Dependencies dependencies, QWidget* parent = nullptr);
    ~LongSessionImportFilePage() override;

    void refresh();

    LongSessionImportDropZone* dropZone() const { return m_zone; }
    VLSegmentedPicker* languagePicker() const { return m_languagePicker; }
    QToolButton* folderPicker() const { return m_folderButton; }
    QLabel* errorLine() const { return m_error; }
    LongSessionImportStartButton* startButton() const { return m_start; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    AppLanguage language() const;

    Dependencies m_dependencies;
    QLabel* m_title = nullptr;
    LongSessionImportDropZone* m_zone = nullptr;
    QList<QLabel*> m_rowLabels;
    // The language the picker's names were last given in.
    std::optional<AppLanguage> m_textsLanguage;
    VLSegmentedPicker* m_languagePicker = nullptr;
    QToolButton* m_folderButton = nullptr;
    QMenu* m_folderMenu = nullptr;
    QWidget* m_errorRow = nullptr;
    QLabel* m_errorIcon = nullptr;
    QLabel* m_error = nullptr;
    LongSessionImportStartButton* m_start = nullptr;
};

} // namespace velmora
