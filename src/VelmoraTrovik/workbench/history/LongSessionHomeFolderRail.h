#pragma once

#include "VelmoraTrovik/records/folders/RecordFolderReorder.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryEnvironment.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchStyles.h"

#include <QAbstractButton>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace velmora {

// One button of the home folder rail, 66 wide: a 40 × 40 tile (the app's
// icon, a folder's emoji or a symbol) and, for a folder, its short label.
// Hover and press scale it unless motion is reduced, easing out over 0.16 s
// for hover and 0.1 s for a press (at once under reduce motion); a folder
// under a drag shows the drop outline. Main thread only.
class LongSessionHomeRailButton final : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { home, folder, utility };

    LongSessionHomeRailButton(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    // The folder's name ("" for the default folder); none for the others.
    std::optional<QString> folder;
    // The emoji of a folder, or the symbol of a utility button.
    QString glyph;
    QString label;
    bool selected = false;
    bool dropOutline = false;
    // The scale and opacity the button is drawn at now, on the way to the
    // look of its hover and press state.
    qreal drawnScale() const { return drawnLook().scale; }
    qreal drawnOpacity() const { return drawnLook().opacity; }
    // How long the change now under way takes, in milliseconds (0 when at rest).
    int runningEaseDuration() const;
    QSize sizeHint() const override;

    // A folder's short label as shown: at most two lines of `width`, the
    // font scaled down to 76 % at most so that no word is broken, the last
    // line cut at its tail with "…" when the text still needs more.
    // Each line is drawn top-aligned in its rectangle, clipped to it; the
    // rectangles lie one under the other from the label's top left.
    struct LabelLayout {
        QFont font;
        QStringList lines;
        QList<QRectF> lineRects;
    };
    static LabelLayout labelLayout(const QString& label, const QFont& font, qreal width);
    static constexpr qreal kLabelWidth = 58;
    // The label as the button draws it now, its rectangles in the button's
    // own coordinates (before the hover and press scaling).
    LabelLayout drawnLabel() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The label's top: under the tile, which lies 2 from the top, and 4 below it.
    static constexpr qreal kLabelTop = 2 + 40 + 4;
    static QFont labelFont(bool selected);
    LongSessionWorkbenchStyles::RailButtonLook drawnLook() const;
    // Starts easing towards the look of the current state when it changed.
    void followState();

    Kind m_kind;
    bool m_hovered = false;
    bool m_targetPressed = false;
    LongSessionWorkbenchStyles::RailButtonLook m_from;
    LongSessionWorkbenchStyles::RailButtonLook m_to;
    qreal m_progress = 1;
    QVariantAnimation* m_ease = nullptr;
};

// The content of the home page's folder rail: the home button, the
// scrolling list of record folders (the default one first while the
// settings show it, then the named ones in the saved order and the rest by
// name), and at the foot a slot for the update control and the new-folder,
// manage-folders and settings buttons. A choice saves the open record,
// hides the museum, clears the search and the selection and shows the
// folder (or the dashboard). A folder dragged onto another takes its place.
// Names come from synced files and are shown as plain text. Main thread only.
class LongSessionHomeFolderRail final : public QWidget {
    Q_OBJECT

public:
    struct Hooks {
        // Stores the new folder order (a JSON array under
        // "longSessionFolderOrderV1") and announces it.
        std::function<void(const QStringList&)> saveFolderOrder;
        // Reloads the window's record folder names.
        std::function<void()> refreshRecordFolderNames;
        // Opens the settings over the window.
        std::function<void()> openSettings;
    };

    LongSessionHomeFolderRail(LongSessionHistoryEnvironment& environment, Hooks hooks, QWidget* parent = nullptr);
    ~LongSessionHomeFolderRail() override;

    // The folders the rail lists, in its order (the default one as "").
    QStringList listedFolders() const;
    LongSessionHomeRailButton* homeButton() const { return m_home; }
    QList<LongSessionHomeRailButton*> folderButtons() const { return m_folders; }
    LongSessionHomeRailButton* folderButton(const QString& folder) const;
    QScrollArea* folderList() const { return m_scroll; }
    LongSessionHomeRailButton* newFolderButton() const { return m_newFolder; }
    LongSessionHomeRailButton* manageFoldersButton() const { return m_manage; }
    LongSessionHomeRailButton* settingsButton() const { return m_settings; }
    // Where the update control goes, above the utility buttons; empty
    // until the update control fills it.
    QVBoxLayout* updateControlSlot() const { return m_updateSlot; }
    RecordFolderDropTarget& dropTarget() { return m_dropTarget; }

    // Home (none) or a folder, as a click on its button chooses it.
    void select(const std::optional<QString>& folder);
    // Moves `source` to the place of `target` and saves the order.
    void reorderRailFolders(const QString& source, const QString& target);
    void refresh();

private:
    void rebuildFolders();
    void openFolderManager(const QString& folder, bool creating);

    LongSessionHistoryEnvironment& m_env;
    Hooks m_hooks;
    RecordFolderDropTarget m_dropTarget;
    LongSessionHomeRailButton* m_home = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_list = nullptr;
    QList<LongSessionHomeRailButton*> m_folders;
    QStringList m_listed;
    QVBoxLayout* m_updateSlot = nullptr;
    LongSessionHomeRailButton* m_newFolder = nullptr;
    LongSessionHomeRailButton* m_manage = nullptr;
    LongSessionHomeRailButton* m_settings = nullptr;
};

} // namespace velmora
