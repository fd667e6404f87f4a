#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QWidget>

#include <functional>

class QTimer;

namespace velmora {

class LongSessionViewModel;

// The capsule that tells, away from the transcript, that a live session
// still records, is paused or finishes its transcription: a red dot, a
// spinner or the pause symbol, the title and the character count. One
// accessible element. Main thread only.
class LongSessionLiveTranscribingChip final : public QWidget {
    Q_OBJECT

public:
    LongSessionLiveTranscribingChip(
        const LongSessionViewModel& screen, LanguageProvider language, QWidget* parent = nullptr);

    enum class Indicator { redDot, spinner, pauseSymbol };

    void refresh();
    Indicator indicator() const;
    QString title() const;
    QString countText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AppLanguage language() const;
    QFont titleFont() const;
    QFont countFont() const;

    const LongSessionViewModel& m_screen;
    LanguageProvider m_language;
    QTimer* m_spin = nullptr;
    int m_spinFrame = 0;
};

} // namespace velmora
