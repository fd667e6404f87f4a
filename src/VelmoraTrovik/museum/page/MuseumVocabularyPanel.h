#pragma once

#include "VelmoraTrovik/museum/keywords/MuseumVocabularyPresentation.h"
#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"

#include "VelmoraBase/core/Clock.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace velmora {

class MuseumRowButton;
class VLLazyColumn;
class VLSegmentedPicker;
class VLSpinner;

// The keyword commands of the library's rows, each given the row's keyword
// as the presentation holds it.
struct MuseumKeywordActions {
    std::function<void(const MuseumKeyword&)> onReveal;
    std::function<void(const MuseumKeyword&)> onEdit;
    std::function<void(const MuseumKeyword&)> onEnable;
    std::function<void(const MuseumKeyword&)> onDisable;
    std::function<void(const MuseumKeyword&)> onRecover;
    std::function<void(const MuseumKeyword&)> onMerge;
    std::function<void(const MuseumKeyword&)> onDelete;
};

// The keyword list of the library: one row per keyword of the list mode
// (enabled, candidates, disabled) that matches the search, with its colour
// dot, name and counts, the selected keyword highlighted, and a "…" menu and
// a context menu of commands. It changes nothing itself. Rebuilt only when
// its inputs' key changes (a new presentation carries a new id), and then
// only the rows near the visible area are made; the others are made as the
// list scrolls to them.
class MuseumVocabularyList final : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        MuseumVocabularyPresentation presentation { MuseumSnapshot() };
        int mode = MuseumVocabularyPresentation::enabledMode;
        QString search;
        std::optional<QString> selectedID;
        bool canEdit = false;
    };

    MuseumVocabularyList(const MuseumViewContext& context, Clock& clock, MuseumKeywordActions actions,
        QWidget* parent = nullptr);
    ~MuseumVocabularyList() override;

    void setInputs(Inputs inputs);
    void setContext(const MuseumViewContext& context);
    // How many times the rows were built.
    int buildCount() const { return m_builds; }

    // The row of a keyword id; null when not listed or away from the
    // visible area.
    QWidget* row(const QString& keywordID) const;
    MuseumRowButton* rowButton(const QString& keywordID) const;
    QToolButton* menuButton(const QString& keywordID) const;
    QStringList rowIDs() const;
    bool isHighlighted(const QString& keywordID) const;
    // The command items of a row, in order (separators included).
    QMenu* commandMenu(const QString& keywordID) const;
    QScrollArea* scrollArea() const { return m_scroll; }
    VLLazyColumn* rowColumn() const { return m_column; }
    // The colour of a row's dot as drawn.
    QColor dotColor(const QString& keywordID) const;

    // The dot colour of a keyword: the palette's, or the secondary colour at
    // 40 % without a slot.
    static QColor dotColor(const MuseumKeyword& keyword, const MuseumViewContext& context);

private:
    struct Key {
        QUuid presentation;
        int mode = 0;
        QString search;
        std::optional<QString> selectedID;
        bool canEdit = false;
        MuseumViewContext context;
        bool operator==(const Key&) const = default;
    };
    void rebuild();
    QWidget* makeRow(const MuseumVocabularyRow& row);
    void fillMenu(QMenu* menu, const MuseumKeyword& keyword, bool hasExclusions) const;
    // The row's "…" menu, made when first asked for.
    QMenu* madeMenu(QToolButton* more, const MuseumKeyword& keyword) const;

    MuseumViewContext m_context;
    Clock& m_clock;
    MuseumKeywordActions m_actions;
    Inputs m_inputs;
    std::optional<Key> m_built;
    int m_builds = 0;
    QScrollArea* m_scroll = nullptr;
    VLLazyColumn* m_column = nullptr;
    // The rows listed now, in order.
    QList<MuseumVocabularyRow> m_rows;
};

// The keyword library: title (with a spinner while saving), add and close
// buttons, the three tabs, the candidate progress row, the list, the
// discovery and verb switches and the undo button. Editing controls work
// only while the keywords are loaded and nothing is being saved; the tabs
// and the close button always work.
class MuseumVocabularyPanel final : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        MuseumVocabularyList::Inputs list;
        bool loadedSnapshot = false;
        bool saving = false;
        bool vocabularyIsLoading = false;
        bool discoversKeywords = false;
        bool includesVerbs = false;
        bool canUndo = false;
    };

    struct Actions {
        MuseumKeywordActions keywords;
        std::function<void(int mode)> setMode;
        std::function<void()> add;
        std::function<void()> close;
        std::function<void(bool)> setDiscoversKeywords;
        std::function<void(bool)> setIncludesVerbs;
        std::function<void()> undo;
    };

    MuseumVocabularyPanel(const MuseumViewContext& context, Clock& clock, Actions actions, QWidget* parent = nullptr);
    ~MuseumVocabularyPanel() override;

    void setInputs(Inputs inputs);
    void setContext(const MuseumViewContext& context);
    const Inputs& inputs() const { return m_inputs; }
    bool canEdit() const { return m_inputs.loadedSnapshot && !m_inputs.saving; }

    MuseumVocabularyList* list() const { return m_list; }
    QToolButton* addButton() const { return m_add; }
    QToolButton* closeButton() const { return m_close; }
    VLSegmentedPicker* tabs() const { return m_tabs; }
    VLSpinner* savingSpinner() const { return m_savingSpinner; }
    QWidget* candidateProgress() const { return m_candidateRow; }
    QCheckBox* discoverBox() const { return m_discover; }
    QCheckBox* verbsBox() const { return m_verbs; }
    QPushButton* undoButton() const { return m_undo; }

private:
    void applyTexts();
    void sync();

    MuseumViewContext m_context;
    Actions m_actions;
    Inputs m_inputs;
    bool m_applying = false;
    QLabel* m_title = nullptr;
    VLSpinner* m_savingSpinner = nullptr;
    QToolButton* m_add = nullptr;
    QToolButton* m_close = nullptr;
    VLSegmentedPicker* m_tabs = nullptr;
    QWidget* m_candidateRow = nullptr;
    VLSpinner* m_candidateSpinner = nullptr;
    QLabel* m_candidateText = nullptr;
    MuseumVocabularyList* m_list = nullptr;
    QWidget* m_divider = nullptr;
    QCheckBox* m_discover = nullptr;
    QCheckBox* m_verbs = nullptr;
    QPushButton* m_undo = nullptr;
};

} // namespace velmora
