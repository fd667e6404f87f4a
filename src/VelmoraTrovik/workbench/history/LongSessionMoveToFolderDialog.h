#pragma once

#include "VelmoraTrovik/workbench/history/LongSessionHistoryEnvironment.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace velmora {

// The card that moves records to another record folder: the heading, what
// moves, the current location (one record only), the destination picker,
// the failure text and Cancel / Move. While a move runs every way out and
// a second Move wait for the coordinator's answer. A move that succeeds
// closes the card, ends select mode and shows the toast for 2.4 s. Folder
// names are plain text. Main thread only.
class LongSessionMoveToFolderDialog final : public QWidget {
    Q_OBJECT

public:
    explicit LongSessionMoveToFolderDialog(LongSessionHistoryEnvironment& environment, QWidget* parent = nullptr);
    ~LongSessionMoveToFolderDialog() override;

    QLabel* heading() const { return m_heading; }
    QLabel* message() const { return m_message; }
    QLabel* currentLocation() const { return m_current; }
    QComboBox* destinationPicker() const { return m_picker; }
    QLabel* failure() const { return m_failure; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* moveButton() const { return m_move; }
    QToolButton* closeButton() const { return m_close; }
    bool isMoving() const { return m_moving; }

    // The Move button's action.
    void confirmMove();
    // Cancel, the close button and Escape: nothing while a move runs.
    void dismiss();
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fillPicker(AppLanguage language);

    LongSessionHistoryEnvironment& m_env;
    QLabel* m_heading = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_currentRow = nullptr;
    QLabel* m_currentLabel = nullptr;
    QLabel* m_current = nullptr;
    QWidget* m_divider = nullptr;
    QLabel* m_moveToLabel = nullptr;
    QComboBox* m_picker = nullptr;
    QLabel* m_failure = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_move = nullptr;
    QToolButton* m_close = nullptr;
    QStringList m_pickerFolders;
    bool m_moving = false;
    bool m_filling = false;
};

} // namespace velmora
