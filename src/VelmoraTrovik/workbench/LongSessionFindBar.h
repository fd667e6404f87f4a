#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/workbench/LongSessionRawDraftProjection.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchPredicates.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QToolButton;

namespace velmora {

class LongSessionWorkbenchDrafts;
class LongSessionWorkbenchState;
class LongSessionWrappingHStack;
class VelmoraFormattedTextBridge;
class VelmoraIsolatedTextField;

// The find and replace bar of the open record's editable pane (the raw
// transcript or the AI draft, whichever is active): a find field with the
// match count, previous, next and close, and a replace field with Replace
// and Replace All. Matches are counted in characters (grapheme clusters) of
// the displayed text, never overlap and keep letter case; Markdown markers
// are not searched. Closing keeps the query, the replacement and the index.
// Below 340 points the groups stack; from 340 on they share a wrapping row.
//
// Its state is the workbench's (the find fields of LongSessionWorkbenchState);
// a replacement is saved at once through the drafts. Main thread only;
// everything in the environment outlives it.
class LongSessionFindBar final : public QWidget {
    Q_OBJECT

public:
    using Range = LongSessionWorkbenchState::IntRange;

    struct Environment {
        LongSessionWorkbenchState& state;
        LongSessionWorkbenchDrafts& drafts;
        VelmoraFormattedTextBridge& rawBridge;
        VelmoraFormattedTextBridge& structuredBridge;
        std::function<AppLanguage()> language;
        std::function<LongSessionWorkbenchInputs()> inputs;
    };

    static constexpr double kWideLayoutWidth = 340;

    explicit LongSessionFindBar(Environment environment, QWidget* parent = nullptr);
    ~LongSessionFindBar() override;

    // The matches in the active pane; none while the bar is closed or the
    // pane cannot be edited.
    QList<Range> matchRanges();
    // The current match, or none without a match.
    std::optional<int> currentIndex();
    void step(int delta);
    void replaceCurrent();
    void replaceAll();
    // Closes the bar, keeping its query, replacement and index.
    void close();
    // A new query starts at the first match.
    void setQuery(const QString& query);

    static QString matchCountText(int count, AppLanguage language);
    static bool isNarrow(double availableWidth) { return availableWidth < kWideLayoutWidth; }

    // Lays the bar out for `availableWidth` (none: unlimited). A bar that
    // tracks its own width lays itself out for it on every resize.
    void setAvailableWidth(std::optional<double> availableWidth);
    void setTracksOwnWidth(bool tracks);
    bool narrow() const { return m_narrow; }
    // Shows what the state holds now.
    void refresh();

    VelmoraIsolatedTextField* queryField() const { return m_queryField; }
    VelmoraIsolatedTextField* replacementField() const { return m_replacementField; }
    QLabel* countLabel() const { return m_count; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }
    QToolButton* closeButton() const { return m_close; }
    QToolButton* replaceButton() const { return m_replace; }
    QToolButton* replaceAllButton() const { return m_replaceAll; }
    QWidget* findGroup() const { return m_findGroup; }
    QWidget* replaceGroup() const { return m_replaceGroup; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool structured() const;
    const QString& activeText() const;
    VelmoraFormattedTextBridge& activeBridge() const;
    void saveActiveDraft();
    void applyTexts();
    void relayout();

    Environment m_env;
    // The AI draft's displayed text and matches; the raw draft's are the
    // drafts' own.
    LongSessionRawDraftProjection m_structuredProjection;
    std::optional<double> m_availableWidth;
    bool m_narrow = false;
    bool m_tracksOwnWidth = false;
    QWidget* m_findGroup = nullptr;
    QWidget* m_replaceGroup = nullptr;
    QWidget* m_searchCapsule = nullptr;
    QWidget* m_replaceCapsule = nullptr;
    QWidget* m_navigationRow = nullptr;
    QWidget* m_chipRow = nullptr;
    VelmoraIsolatedTextField* m_queryField = nullptr;
    VelmoraIsolatedTextField* m_replacementField = nullptr;
    QLabel* m_glass = nullptr;
    QLabel* m_count = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_close = nullptr;
    QToolButton* m_replace = nullptr;
    QToolButton* m_replaceAll = nullptr;
    QGraphicsOpacityEffect* m_chipOpacity = nullptr;
};

} // namespace velmora
