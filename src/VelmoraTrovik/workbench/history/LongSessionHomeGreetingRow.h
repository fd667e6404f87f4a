#pragma once

#include "VelmoraTrovik/workbench/history/LongSessionHistoryEnvironment.h"

#include <QWidget>

class QLabel;

namespace velmora {

class VLFirstFittingLayout;

// The home dashboard's greeting and today's statistics: on one line when
// both fit, else the greeting (up to two lines) over the statistics. It
// never truncates. Main thread only.
class LongSessionHomeGreetingRow final : public QWidget {
    Q_OBJECT

public:
    explicit LongSessionHomeGreetingRow(LongSessionHistoryEnvironment& environment, QWidget* parent = nullptr);
    ~LongSessionHomeGreetingRow() override;

    QString greeting() const;
    QString stats() const;
    // 0: one line; 1: two lines.
    int arrangement() const;
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    LongSessionHistoryEnvironment& m_env;
    VLFirstFittingLayout* m_fitting = nullptr;
    QLabel* m_wideGreeting = nullptr;
    QLabel* m_wideStats = nullptr;
    QLabel* m_narrowGreeting = nullptr;
    QLabel* m_narrowStats = nullptr;
};

} // namespace velmora
