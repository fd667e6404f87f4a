#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QTimer>
#include <QWidget>

#include <optional>

namespace velmora {

class VLSystemAppearance;

// Shows that a transcription is under way: the title, the percentage of
// segments done and a bar. With nothing counted yet the bar moves to and fro,
// or, with reduced motion, stands as a faint capsule. Negative counts count
// as 0. One accessible element: the title, with the percentage as its value.
// Main thread only; `appearance` outlives the view.
class LongSessionTranscriptionStatusView final : public QWidget {
    Q_OBJECT

public:
    LongSessionTranscriptionStatusView(
        VLSystemAppearance& appearance, AppLanguage language, QWidget* parent = nullptr);

    void setStatus(int completed, int remaining, AppLanguage language);

    int done() const;
    int total() const;
    // Done out of total; none while the total is 0.
    std::optional<double> fraction() const;
    // The percent label, empty while the total is 0.
    QString percentLabel() const;
    QString title() const;
    bool showsStaticCapsule() const;
    bool isBarMoving() const { return m_motion.isActive(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool reduceMotion() const;
    void refresh();
    void updateMotion();
    qreal titleHeight() const;

    VLSystemAppearance& m_appearance;
    int m_completed = 0;
    int m_remaining = 0;
    AppLanguage m_language;
    QTimer m_motion;
    // Where the moving bar is, 0 … 1, one sweep per 75 frames.
    int m_frame = 0;
};

} // namespace velmora
