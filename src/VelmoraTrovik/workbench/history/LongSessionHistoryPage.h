#pragma once

#include "VelmoraTrovik/workbench/history/LongSessionHistoryEnvironment.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace velmora {

class LongSessionHistoryCalendar;
class LongSessionHistoryListPane;
class LongSessionLiveTranscribingChip;

// The history page: while a live session runs, a banner that leads back to
// its transcript; under it the calendar card and the list of all history,
// side by side from 720 points on, else the calendar over a compact list.
// Main thread only.
class LongSessionHistoryPage final : public QWidget {
    Q_OBJECT

public:
    explicit LongSessionHistoryPage(LongSessionHistoryEnvironment& environment, QWidget* parent = nullptr);
    ~LongSessionHistoryPage() override;

    LongSessionHistoryCalendar* calendar() const { return m_calendar; }
    LongSessionHistoryListPane* listPane() const { return m_list; }
    QWidget* liveBanner() const { return m_banner; }
    QLabel* liveBannerText() const { return m_bannerText; }
    QPushButton* backToTranscriptButton() const { return m_back; }
    bool isBeside() const { return m_beside; }
    void refresh();

Q_SIGNALS:
    // The banner's button: the open live session's transcript again.
    void backToTranscriptRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(bool beside);

    LongSessionHistoryEnvironment& m_env;
    QWidget* m_banner = nullptr;
    LongSessionLiveTranscribingChip* m_chip = nullptr;
    QLabel* m_bannerText = nullptr;
    QPushButton* m_back = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_calendarCard = nullptr;
    LongSessionHistoryCalendar* m_calendar = nullptr;
    LongSessionHistoryListPane* m_list = nullptr;
    bool m_beside = false;
    bool m_arranged = false;
};

} // namespace velmora
