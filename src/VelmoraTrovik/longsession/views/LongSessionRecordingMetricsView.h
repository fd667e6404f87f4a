#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QWidget>

namespace velmora {

// One line under a live recording: the elapsed time, a dot and the character
// count, both already formatted by the caller. Never truncates; reads as one
// accessible element of the two values. Main thread only.
class LongSessionRecordingMetricsView final : public QWidget {
    Q_OBJECT

public:
    explicit LongSessionRecordingMetricsView(AppLanguage language, QWidget* parent = nullptr);

    void setMetrics(const QString& elapsed, const QString& characters);
    QString elapsed() const { return m_elapsed; }
    QString characters() const { return m_characters; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QFont elapsedFont() const;
    QFont detailFont() const;

    AppLanguage m_language;
    QString m_elapsed;
    QString m_characters;
};

} // namespace velmora
