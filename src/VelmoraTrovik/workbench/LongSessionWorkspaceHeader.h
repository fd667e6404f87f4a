#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QWidget>

#include <functional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QToolButton;

namespace velmora {

class VLDocumentGlassCapsule;
class VLSegmentedPicker;

// The way back to home of the header and the document title bar: a
// borderless button over a 34-point glass circle, which takes clicks only
// inside the circle and shows no frame of its own when hovered or focused.
// The circle is added to `row`; the button's icon is set by
// setDocumentBackIcon.
QToolButton* addDocumentBackButton(QHBoxLayout* row, const QString& objectName, QWidget* parent);
// The left chevron at 14 points in the primary text colour of `button`.
void setDocumentBackIcon(QToolButton* button);

// The record's actions on a glass capsule, shared by the header and the
// document title bar: the microphone (title bar only), the display-mode
// toggle, the slot of the structure button and record actions, copy, and
// delete.
// Main thread only.
class LongSessionHeaderActions final : public QWidget {
    Q_OBJECT

public:
    LongSessionHeaderActions(bool withMicrophone, LanguageProvider language, QWidget* parent = nullptr);
    ~LongSessionHeaderActions() override;

    // Whether the simple layout is chosen: the toggle names the mode it
    // switches to.
    void setMinimal(bool minimal);
    // Delete is there only while the open record may be discarded.
    void setCanDelete(bool canDelete);
    // The copy button names the AI draft while that is what it copies.
    void setCopiesStructured(bool structured);
    // The microphone shows "arrow.clockwise" while a continuation save waits
    // for a retry; `title` (what its press does) is its accessible name and
    // tooltip.
    void setMicrophone(bool retry, const QString& title);
    void refresh();
    QToolButton* microphoneButton() const { return m_microphone; }
    QToolButton* displayToggle() const { return m_displayToggle; }
    QToolButton* deleteButton() const { return m_delete; }
    QToolButton* copyButton() const { return m_copy; }
    // Where the structure button and the record actions go, between the
    // toggle and delete.
    QHBoxLayout* actionSlot() const { return m_slot; }

Q_SIGNALS:
    void microphoneRequested();
    void displayModeToggleRequested();
    void deleteRequested();
    void copyRequested();

private:
    LanguageProvider m_language;
    bool m_minimal = false;
    bool m_retry = false;
    QString m_microphoneTitle;
    bool m_canDelete = true;
    bool m_copiesStructured = false;
    VLDocumentGlassCapsule* m_capsule = nullptr;
    QToolButton* m_microphone = nullptr;
    QToolButton* m_displayToggle = nullptr;
    QToolButton* m_delete = nullptr;
    QToolButton* m_copy = nullptr;
    QHBoxLayout* m_slot = nullptr;
};

// The open record's header. In the full form: back to home, the record's
// title, the update control's slot and the action group, one accessible
// group named "long-session-document-header". While the document title bar
// is in the window's strip only the reduced strip shows: the metadata line
// in a 32-point row, or with the pane's tools after it in a taller one, and
// the find bar under it. Disabled while the record is being deleted. The title
// comes from a synced file and shows as plain text. Main thread only.
class LongSessionWorkspaceHeader final : public QWidget {
    Q_OBJECT

public:
    explicit LongSessionWorkspaceHeader(LanguageProvider language, QWidget* parent = nullptr);
    ~LongSessionWorkspaceHeader() override;

    void setReduced(bool reduced);
    bool isReduced() const { return m_reduced; }
    void setTitle(const QString& title);
    void setMetadata(const QString& metadata);
    void setDeleting(bool deleting);
    void refresh();

    QWidget* fullForm() const { return m_full; }
    QWidget* reducedForm() const { return m_reducedRow; }
    // The reduced form's document line: 32 points with the metadata alone,
    // 52 and 8 under them while the tabs or the pane's tools show in it,
    // and also while asked for here.
    void setDocumentLineTall(bool tall);
    // Where the reduced form takes the simple layout's Draft / Transcript
    // tabs (before the metadata), the pane's tools (after it) and the find
    // bar (under the line).
    QHBoxLayout* documentTabsSlot() const { return m_tabsSlot; }
    QHBoxLayout* documentToolsSlot() const { return m_toolsSlot; }
    QVBoxLayout* findBarSlot() const { return m_findSlot; }
    QToolButton* backButton() const { return m_back; }
    QLabel* titleLabel() const { return m_title; }
    // The title control of the full form: a button holding the title and a
    // pencil that asks for a rename; while the title is edited, the editor
    // given here takes its place.
    QAbstractButton* titleControl() const { return m_titleControl; }
    void setTitleEditor(QWidget* editor);
    void setEditingTitle(bool editing);
    void setTitleAccessibleName(const QString& name);
    QLabel* metadataLabel() const { return m_metadata; }
    LongSessionHeaderActions* actions() const { return m_actions; }
    QHBoxLayout* updateControlSlot() const { return m_updateSlot; }

Q_SIGNALS:
    void backRequested();
    void renameRequested();

protected:
    // The colours follow the appearance the widget is drawn in.
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    LanguageProvider m_language;
    bool m_reduced = false;
    QWidget* m_full = nullptr;
    QWidget* m_reducedRow = nullptr;
    QToolButton* m_back = nullptr;
    QLabel* m_title = nullptr;
    QAbstractButton* m_titleControl = nullptr;
    QLabel* m_pencil = nullptr;
    QWidget* m_titleEditor = nullptr;
    QLabel* m_metadata = nullptr;
    QHBoxLayout* m_updateSlot = nullptr;
    LongSessionHeaderActions* m_actions = nullptr;
    QHBoxLayout* m_tabsSlot = nullptr;
    QHBoxLayout* m_toolsSlot = nullptr;
    QWidget* m_findRow = nullptr;
    QVBoxLayout* m_findSlot = nullptr;
};

// The row above the history browser: the main tabs, then the update
// control's slot at the trailing end. Main thread only.
class LongSessionHistoryToolbar final : public QWidget {
    Q_OBJECT

public:
    static inline const QString kRecordTab = QStringLiteral("record");
    static inline const QString kUploadTab = QStringLiteral("upload");
    static inline const QString kRecentFilesTab = QStringLiteral("recentFiles");

    explicit LongSessionHistoryToolbar(LanguageProvider language, QWidget* parent = nullptr);
    ~LongSessionHistoryToolbar() override;

    VLSegmentedPicker* tabs() const { return m_tabs; }
    QHBoxLayout* updateControlSlot() const { return m_updateSlot; }
    // The tabs' labels in the language now chosen.
    void retranslate();

Q_SIGNALS:
    void tabChosen(const QString& tab);

private:
    LanguageProvider m_language;
    VLSegmentedPicker* m_tabs = nullptr;
    QHBoxLayout* m_updateSlot = nullptr;
};

} // namespace velmora
