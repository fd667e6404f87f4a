#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace velmora {

class VLSpinner;

// What the workbench shows while a record from history opens: a row with
// back to home and "Opening recording…", and the same text under a busy
// ring in the middle, read as one accessible element. Main thread only.
class LongSessionOpeningPlaceholder final : public QWidget {
    Q_OBJECT

public:
    explicit LongSessionOpeningPlaceholder(LanguageProvider language, QWidget* parent = nullptr);
    ~LongSessionOpeningPlaceholder() override;

    void refresh();
    QToolButton* backButton() const { return m_back; }
    QLabel* title() const { return m_title; }
    QWidget* centreBlock() const { return m_centre; }
    QLabel* centreText() const { return m_centreText; }
    VLSpinner* spinner() const { return m_spinner; }

protected:
    // The colours follow the appearance the widget is drawn in.
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

Q_SIGNALS:
    void backRequested();

private:
    LanguageProvider m_language;
    QToolButton* m_back = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_centre = nullptr;
    QLabel* m_centreText = nullptr;
    VLSpinner* m_spinner = nullptr;
};

} // namespace velmora
