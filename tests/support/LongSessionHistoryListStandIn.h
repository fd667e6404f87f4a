#pragma once

#include "VelmoraTrovik/longsession/LongSessionHistoryListPresence.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include <QObject>

namespace velmora::test {

// The window's history list for a suite without a window: it shows or
// closes as the screen asks, as the workbench's navigation does. A fixture
// that has a window lets the window's list answer instead.
class LongSessionHistoryListStandIn final : public QObject, public LongSessionHistoryListPresence {
public:
    explicit LongSessionHistoryListStandIn(const LongSessionViewModel& screen)
    {
        QObject::connect(&screen, &LongSessionViewModel::historyListRequested, this, [this](bool shown) {
            m_shown = shown;
            ++m_asks;
        });
    }

    bool showsHistoryList() const override { return m_window ? m_window->showsHistoryList() : m_shown; }
    // The list shows (a test that opened it without the command).
    void setShown(bool shown) { m_shown = shown; }
    // How many times the screen asked to show or close the list.
    int asks() const { return m_asks; }
    // From now on `window` answers; it outlives this object's use.
    void answerFrom(const LongSessionHistoryListPresence& window) { m_window = &window; }

private:
    bool m_shown = false;
    int m_asks = 0;
    const LongSessionHistoryListPresence* m_window = nullptr;
};

} // namespace velmora::test
