#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include "VelmoraTrovik/designkit/VLWindowSurface.h"

#include <QDialog>

class QCheckBox;
class QPushButton;

namespace velmora {

// The confirmation before every setting goes back to its default: a
// frameless window-modal sheet with the title, what a reset restores, the
// option to clear the cloud API keys as well, and Cancel (the default
// button, so Return cancels) and Reset. Closing it any other way resets
// nothing. The sheet only asks; the settings view performs the reset.
class SettingsResetSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr qreal kCornerRadius = 16;

    // Without a compositor the sheet takes its rounded corners from a shape
    // mask, so its corners never show black.
    SettingsResetSheet(AppLanguage language, VLCompositing compositing, QWidget* parent);

    QCheckBox* clearKeysBox() const { return m_clearKeys; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* resetButton() const { return m_reset; }

Q_SIGNALS:
    // Reset was chosen; `clearAPIKey` is the option's state.
    void resetChosen(bool clearAPIKey);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCheckBox* m_clearKeys = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_reset = nullptr;
};

} // namespace velmora
