#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace velmora {

class LongSessionWorkbenchState;
struct LongSessionHistoryRow;

// The floating bar of the history list's multi-select mode: the count, Cancel
// (leaves the mode and clears the selection) and Move to Folder…, which
// hands the selected records on in the list's order. Main thread only.
class LongSessionHistorySelectionBar final : public QWidget {
    Q_OBJECT

public:
    struct Sources {
        // The records of the list now browsed, in list order.
        std::function<QList<LongSessionHistoryRow>()> browsingHistoryItems {};
        std::function<bool()> isLiveActive {};
        std::function<void(const QList<LongSessionHistoryRow>&)> beginMove {};
        LanguageProvider language;
    };

    LongSessionHistorySelectionBar(
        LongSessionWorkbenchState& state, Sources sources, QWidget* parent = nullptr);
    ~LongSessionHistorySelectionBar() override;

    QLabel* countLabel() const { return m_count; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* moveButton() const { return m_move; }
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LongSessionWorkbenchState& m_state;
    Sources m_sources;
    QLabel* m_count = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_move = nullptr;
};

} // namespace velmora
