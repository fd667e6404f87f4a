#pragma once

#include "VelmoraTrovik/workbench/history/LongSessionHistoryEnvironment.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QWidget>

class QGridLayout;
class QLabel;
class QToolButton;

namespace velmora {

// One day of the history calendar: its number, a dot when it has records,
// the accent circle when it is the selected day with records. A day
// without records is disabled. Main thread only.
class LongSessionHistoryDayCell final : public QAbstractButton {
    Q_OBJECT

public:
    explicit LongSessionHistoryDayCell(QWidget* parent = nullptr);

    struct Look {
        QDateTime date;
        int dayOfMonth = 1;
        int daySize = 28;
        int count = 0;
        bool inDisplayedMonth = true;
        bool selected = false;
    };
    void setLook(Look look);
    const Look& look() const { return m_look; }
    qreal dayFontSize() const { return m_look.daySize > 30 ? 12 : 11; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
};

// The calendar of the history page, laid on its surface card: the month's title, the legend, the
// month buttons and a grid of 42 days from the calendar's first weekday.
// The days with loaded records carry a dot and can be picked; picking one
// scrolls the list to it. Main thread only.
class LongSessionHistoryCalendar final : public QWidget {
    Q_OBJECT

public:
    explicit LongSessionHistoryCalendar(LongSessionHistoryEnvironment& environment, QWidget* parent = nullptr);
    ~LongSessionHistoryCalendar() override;

    // Stacked over the list (28-point days) or beside it (32).
    void setStacked(bool stacked);
    bool isStacked() const { return m_stacked; }
    QLabel* monthTitle() const { return m_month; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* todayButton() const { return m_today; }
    QToolButton* nextButton() const { return m_next; }
    const QList<LongSessionHistoryDayCell*>& cells() const { return m_cells; }
    // The cell of the day that holds `date`; null when not in the grid.
    LongSessionHistoryDayCell* cellFor(const QDateTime& date) const;

    // Picks a day as a click on its cell does.
    void selectHistoryDateForTimeline(QDateTime date);
    void shiftHistoryMonth(int months);
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The legend shrinks to 0.75 of its size before the header overflows.
    void fitLegend();

    LongSessionHistoryEnvironment& m_env;
    bool m_stacked = false;
    QLabel* m_month = nullptr;
    QLabel* m_legendDot = nullptr;
    QLabel* m_legend = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_today = nullptr;
    QToolButton* m_next = nullptr;
    QGridLayout* m_grid = nullptr;
    QList<QLabel*> m_columnLabels;
    QList<LongSessionHistoryDayCell*> m_cells;
};

} // namespace velmora
