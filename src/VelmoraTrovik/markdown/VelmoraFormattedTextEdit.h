#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/markdown/VelmoraInlineMarkdown.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QTextEdit>

#include <functional>
#include <limits>
#include <optional>

namespace velmora {

class UserDefaults;
class VelmoraFormattedTextView;

// How a block command changes the lines it covers. A heading without a level
// is body text: it strips whatever block prefix a line has.
struct VelmoraMarkdownBlockStyle {
    enum class Kind { heading, task, bullet, numbered, quote };
    Kind kind = Kind::heading;
    std::optional<int> level;

    static VelmoraMarkdownBlockStyle heading(std::optional<int> level) { return { Kind::heading, level }; }
    static VelmoraMarkdownBlockStyle body() { return { Kind::heading, std::nullopt }; }
    static VelmoraMarkdownBlockStyle task() { return { Kind::task, std::nullopt }; }
    static VelmoraMarkdownBlockStyle bullet() { return { Kind::bullet, std::nullopt }; }
    static VelmoraMarkdownBlockStyle numbered() { return { Kind::numbered, std::nullopt }; }
    static VelmoraMarkdownBlockStyle quote() { return { Kind::quote, std::nullopt }; }

    // The Markdown the style puts before a line's text.
    QString prefix() const;
    // Whether a Markdown line already has the style.
    bool isApplied(const QString& markdownLine) const;
    bool operator==(const VelmoraMarkdownBlockStyle&) const = default;
};

enum class VelmoraMarkdownInlineStyle { strikethrough, inlineCode };

// Bold and italic as the font trait bits the toolbar reads.
enum VelmoraFontTrait : int { italicTrait = 1, boldTrait = 2 };

// The editing surface of the formatted Markdown editor: a rich text edit over
// the document VelmoraInlineMarkdown builds. Positions it takes and keeps are
// positions of that document (UTF-16 units of the displayed text), never
// Markdown offsets.
//
// Every change it makes itself is one edit block and so one undo step, and
// undoing a command brings back the selection it started from. Input-method
// pre-edit ("marked text") is never part of the document: while one is open,
// undo, redo, commands and renders wait. Pastes and drops insert plain text
// only, and the only pictures it loads are the guide's drawn illustrations.
// Main thread only; `defaults` outlives the view.
class VelmoraFormattedTextEdit final : public QTextEdit {
    Q_OBJECT

public:
    struct Selection {
        int anchor = 0;
        int position = 0;
    };

    VelmoraFormattedTextEdit(
        const UserDefaults& defaults, LanguageProvider language, QWidget* parent = nullptr);
    ~VelmoraFormattedTextEdit() override;

    // The theme colours, appearance and language the text is drawn in now.
    VelmoraInlineMarkdown::Presentation presentation() const;
    AppLanguage language() const;

    // Pre-edit of the input method in the caret's line.
    bool hasMarkedText() const;
    QString markedText() const;
    // Set by the bridge while it commits the pre-edit itself.
    bool isProgrammaticMarkedCommit = false;

    // One step back or forward; nothing while a pre-edit is open.
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    // Ends the current typing step, so the next change starts a new one.
    void breakUndoCoalescing();
    // Drops the whole history (a new text was rendered).
    void clearEditHistory();

    // Replaces the matches of `query` (case-sensitive, not overlapping) by
    // plain `replacement`: only the one at `index` (negative counts from the
    // end, larger wraps) or all. False when nothing was replaced.
    bool replaceMatches(const QString& query, const QString& replacement, std::optional<int> index);
    // Flips the checkbox character at `index`; false when there is none.
    bool toggleTask(int index);

    // Formatting commands; each is one undo step.
    void toggleTrait(int trait);
    int selectionFontTraits() const;
    void toggleMarkdownInlineStyle(VelmoraMarkdownInlineStyle style, const QString& placeholder);
    void insertMarkdownLink();
    void applyMarkdownBlock(const VelmoraMarkdownBlockStyle& style);

    // Ranges of `text` that inline formatting may touch: no markers,
    // checkboxes, pictures, fenced code or line breaks. Adjacent runs give
    // separate ranges. Document positions when `offset` is the text's start.
    static QList<VelmoraInlineMarkdown::DocumentRange> inlineFormattableSubranges(
        const QTextDocument& document, int from, int to);
    // Sets or clears one trait in a set of attributes.
    void apply(int trait, bool enable, const QFont& font, QTextCharFormat& format) const;
    // The lines (blocks, each with its line break) a selection covers.
    static QList<VelmoraInlineMarkdown::DocumentRange> selectedLineRanges(
        const QTextDocument& document, int location, int length);
    static QString strippingMarkdownBlockPrefix(const QString& line);

    // Highlights, painted under the text.
    void setLocateRanges(const QList<VelmoraInlineMarkdown::DocumentRange>& ranges);
    void setFindMatchRanges(const QList<VelmoraInlineMarkdown::DocumentRange>& ranges);
    void setCurrentFindRange(std::optional<VelmoraInlineMarkdown::DocumentRange> range);
    const QList<VelmoraInlineMarkdown::DocumentRange>& locateRanges() const { return m_locateRanges; }
    const QList<VelmoraInlineMarkdown::DocumentRange>& findMatchRanges() const { return m_findMatchRanges; }
    std::optional<VelmoraInlineMarkdown::DocumentRange> currentFindRange() const
    {
        return m_currentFindRange;
    }

    // What the viewport paints, in document coordinates: the merged locate
    // blocks (before growing) and the find fills (already grown).
    struct FindFill {
        QRectF rect;
        bool current = false;
    };
    QList<QRectF> outlineBlocks() const;
    // Of the matches that reach the document positions `from` to `to`.
    QList<FindFill> findFills(int from = 0, int to = std::numeric_limits<int>::max()) const;
    QList<QRectF> highlightRects(VelmoraInlineMarkdown::DocumentRange range) const;
    // The same, with the places of the blocks already asked for.
    QList<QRectF> highlightRects(
        VelmoraInlineMarkdown::DocumentRange range, QHash<int, QPointF>* origins) const;

    // Whether the document holds a picture under `name`.
    static bool hasPicture(const QTextDocument& document, const QString& name);

    // The margin left and right of the reading column.
    static int horizontalInset(int width);
    int currentHorizontalInset() const { return m_horizontalInset; }
    // The editor's colours for the appearance it is drawn in now.
    void refreshPalette();
    // Gives a freshly built document the column's top and bottom room.
    void prepareDocumentFrame();

    // Runs onHistoryChange once the event loop turns / now.
    void scheduleHistoryChange();
    void notifyHistoryChange();
    Selection selection() const;
    void select(Selection selection);

    // Called after every change of the text or the history (deferred) and
    // right after every command, undo and redo. Set by the bridge.
    std::function<void()> onHistoryChange;
    // The object that writes committed edits back as Markdown.
    QPointer<VelmoraFormattedTextView> coordinator;

Q_SIGNALS:
    // The pre-edit changed, was committed or was cancelled.
    void markedTextUpdated();
    void editingFocusChanged(bool editing);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QVariant loadResource(int type, const QUrl& name) override;

private:
    // Runs `change` as one undo step and remembers the selections around it.
    void editStep(const std::function<std::optional<Selection>(QTextCursor&)>& change);
    void updateReadingColumn();
    QFont runFont(const QTextCharFormat& format) const;
    // Makes the lines from `from` to `to` show only what their Markdown can
    // hold: a line is a heading or fenced code throughout, a marker stands
    // only at its start and as written, a checkbox only first. Part of the
    // change that led to it.
    void keepLinesWritable(int from, int to);
    // Whether a key may join lines or cut into a marker, so that the
    // repair of its line belongs to its own undo step.
    bool mayReshapeLine(const QKeyEvent* event) const;
    // Replaces `from`..`to` by the formatted text of `markdown`.
    void replaceWithMarkdown(QTextCursor& cursor, int from, int to, const QString& markdown);

    const UserDefaults& m_defaults;
    LanguageProvider m_language;
    QList<VelmoraInlineMarkdown::DocumentRange> m_locateRanges;
    QList<VelmoraInlineMarkdown::DocumentRange> m_findMatchRanges;
    std::optional<VelmoraInlineMarkdown::DocumentRange> m_currentFindRange;
    // Selections before and after each command, by the undo step count the
    // command ended at.
    QHash<int, Selection> m_selectionBefore;
    QHash<int, Selection> m_selectionAfter;
    bool m_inEditStep = false;
    // The document range changed since the lines were last kept writable.
    std::optional<std::pair<int, int>> m_changedRange;
    bool m_keepingLines = false;
    bool m_inUndoRedo = false;
    bool m_breakCoalescing = false;
    bool m_historyChangeScheduled = false;
    bool m_editing = false;
    int m_horizontalInset = 16;
};

} // namespace velmora
