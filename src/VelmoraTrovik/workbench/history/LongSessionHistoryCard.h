#pragma once

#include "VelmoraTrovik/designkit/VLAppearance.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryRow.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryEnvironment.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryRules.h"

#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QToolButton;

namespace velmora {

class LongSessionBusyPulse;

// One past record in a history list: its title and preview, a badge while
// work runs on it, the metadata line and the actions menu at its
// bottom-right corner. A click opens the record, or in select mode toggles
// its selection (a checkbox stands in for the menu then). The context menu
// repeats the actions. Titles, previews and folder names are plain text.
// Main thread only.
class LongSessionHistoryCard final : public QWidget {
    Q_OBJECT

public:
    using HistoryRow = LongSessionHistoryRow;

    LongSessionHistoryCard(LongSessionHistoryEnvironment& environment, HistoryRow item, bool compact,
        HistoryListContext context, QWidget* parent = nullptr);
    ~LongSessionHistoryCard() override;

    const HistoryRow& item() const { return m_item; }
    // The same record read again (a new title, a new folder): shown anew.
    void setItem(HistoryRow item);
    const LongSessionHistoryRules::CardValues& values() const { return m_values; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* previewLabel() const { return m_preview; }
    QLabel* metaLabel() const { return m_meta; }
    QLabel* badge() const { return m_badge; }
    // What the record's file refuses (removed, or no longer read as the
    // record); hidden while nothing is.
    QLabel* archiveNotice() const { return m_notice; }
    QLabel* checkbox() const { return m_checkbox; }
    QToolButton* actionsButton() const { return m_actions; }
    LongSessionBusyPulse* busyPulse() const { return m_pulse; }
    // The entries of the actions menu and of the context menu now (the
    // context menu is empty in select mode).
    QMenu* actionsMenu() const { return m_menu; }
    QMenu* buildContextMenu(QWidget* parent);
    // Reads the screen and view state again.
    void refresh();
    // A click on the card, as the pointer gives it.
    void activate();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void fillMenu(QMenu* menu, bool withExtract);
    bool isSelecting() const;
    bool isSelected() const;
    void setPressed(bool pressed);

    LongSessionHistoryEnvironment& m_env;
    HistoryRow m_item;
    bool m_compact = false;
    HistoryListContext m_context;
    LongSessionHistoryRules::CardValues m_values;
    QWidget* m_content = nullptr;
    QLabel* m_checkbox = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_preview = nullptr;
    QLabel* m_notice = nullptr;
    QLabel* m_badge = nullptr;
    LongSessionBusyPulse* m_badgePulse = nullptr;
    QWidget* m_badgeBox = nullptr;
    QLabel* m_meta = nullptr;
    QWidget* m_actionRow = nullptr;
    LongSessionBusyPulse* m_pulse = nullptr;
    QToolButton* m_actions = nullptr;
    QMenu* m_menu = nullptr;
    // What the widgets show now; a refresh with the same changes nothing.
    struct Shown {
        LongSessionHistoryRules::CardValues values;
        AppLanguage language;
        bool selecting;
        bool selected;
        // The inks are resolved for it: a card made before it joins its
        // window takes them again when it shows there.
        VLAppearance appearance;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> m_shown;
    bool m_hovered = false;
    bool m_pressed = false;
};

} // namespace velmora
