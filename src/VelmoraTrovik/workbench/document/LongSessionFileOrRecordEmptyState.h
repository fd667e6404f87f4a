#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace velmora {

class LongSessionAudioDropCatcher;
class LongSessionCommands;
class LongSessionImportDrop;
class LongSessionViewModel;
class LongSessionWorkbenchState;

// What the transcript shows while the open record has no text yet: for a
// live record the large "Start recording" button; for an imported file the
// dashed drop zone (a click chooses a file and transcribes it at once, a
// drop stages it) or, once a file is staged, the card that confirms it.
// Main thread only.
class LongSessionFileOrRecordEmptyState final : public QWidget {
    Q_OBJECT

public:
    struct Dependencies {
        LongSessionWorkbenchState* state = nullptr;
        const LongSessionViewModel* screen = nullptr;
        LongSessionCommands* commands = nullptr;
        LongSessionImportDrop* drop = nullptr;
        LanguageProvider language;
        // The window's microphone toggle.
        std::function<void()> toggleRecording {};
    };

    enum class Form { recordButton, dropZone, stagedCard };

    LongSessionFileOrRecordEmptyState(Dependencies dependencies, QWidget* parent = nullptr);
    ~LongSessionFileOrRecordEmptyState() override;

    void refresh();

    Form form() const;
    // The drop zone's title, symbol colour and frame now.
    QString dropZoneTitle() const;
    QColor dropZoneSymbolColor() const;
    qreal dropZoneLineWidth() const;
    QColor dropZoneLineColor() const;

    QPushButton* recordButton() const { return m_record; }
    QWidget* dropZone() const { return m_zone; }
    QWidget* stagedCard() const { return m_card; }
    QLabel* stagedName() const { return m_name; }
    QPushButton* changeButton() const { return m_change; }
    QPushButton* startButton() const { return m_start; }
    QPushButton* cancelButton() const { return m_cancel; }
    LongSessionAudioDropCatcher* catcher() const { return m_catcher; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    AppLanguage language() const;
    bool targeted() const;

    Dependencies m_dependencies;
    QPushButton* m_record = nullptr;
    QLabel* m_recordTitle = nullptr;
    QLabel* m_recordHint = nullptr;
    QWidget* m_zone = nullptr;
    QLabel* m_zoneSymbol = nullptr;
    QLabel* m_zoneTitle = nullptr;
    QLabel* m_zoneFormats = nullptr;
    QLabel* m_zoneHint = nullptr;
    QWidget* m_card = nullptr;
    QLabel* m_cardSymbol = nullptr;
    QLabel* m_cardTitle = nullptr;
    QLabel* m_name = nullptr;
    QPushButton* m_change = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_cancel = nullptr;
    LongSessionAudioDropCatcher* m_catcher = nullptr;
};

} // namespace velmora
