#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/text/GraphemeIndex.h"
#include "VelmoraBase/text/TextRange.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QTextEdit>

#include <optional>

namespace velmora {

class VLSystemAppearance;

// What a transcript panel asks its text view to show. Ranges are in
// characters (extended grapheme clusters) of `text`.
struct LongSessionReadOnlyTextView {
    QString text;
    bool isEditable = false;
    // Scroll to the end when `text` is new.
    bool scrollToEndOnLoad = false;
    // Source passages to outline.
    QList<GraphemeIndex::Range> highlightRanges;
    QList<GraphemeIndex::Range> findMatchRanges;
    // Index into findMatchRanges.
    std::optional<qsizetype> currentFindIndex;
    // A new value selects and reveals the current match.
    quint64 findSelectionNonce = 0;
};

// The transcript view of the long-session window: plain text in a centred
// reading column of at most 620 px, with source passages outlined and find
// matches filled under the glyphs. Ctrl+F goes to the window's own find
// field when something listens to findRequested. It takes focus by click
// only, so Tab passes it by.
//
// Repeating a request changes nothing: the text is replaced only when it
// really differs from what is shown, so the selection, the undo history and
// the scroll position survive the frequent updates of the panel. Scrolling
// (to a located passage, the current match or the end) happens after the
// next layout. Main thread only; `appearance` outlives the view.
class LongSessionTextScrollView final : public QTextEdit {
    Q_OBJECT

public:
    LongSessionTextScrollView(
        VLSystemAppearance& appearance, AppLanguage language, QWidget* parent = nullptr);
    ~LongSessionTextScrollView() override;

    // Applies a whole request. What apply() itself changes is not reported
    // through textEdited.
    void apply(const LongSessionReadOnlyTextView& view);
    void setText(const QString& text, bool scrollToEnd, const QList<GraphemeIndex::Range>& highlightRanges);
    void setFindHighlights(const QList<GraphemeIndex::Range>& matches, std::optional<qsizetype> currentIndex);
    // Sets the text from UTF-16 offset `start` to its end apart in `color`,
    // as the unsettled tail of a live transcript is; not reported through
    // textEdited. The next text that continues this one is written again
    // from `start` on, in the plain colour.
    void setTailForeground(qsizetype start, const QColor& color);
    // Selected text in the current-match colour while find is active, else
    // in the palette's selection colours.
    void applyFindSelectionAppearance(bool active);

    // The UTF-16 spans of character ranges of `text`, in order; negative,
    // empty and out-of-range ranges are dropped without leaving a gap.
    static QList<TextRange> utf16Ranges(const QList<GraphemeIndex::Range>& ranges, const QString& text);
    static QList<TextRange> utf16Ranges(const QList<GraphemeIndex::Range>& ranges, const GraphemeIndex& text);
    // The left and right margin of the reading column in a viewport
    // `contentWidth` wide.
    static int horizontalInset(qreal contentWidth);

    const QList<TextRange>& highlightedRanges() const { return m_highlightedRanges; }
    const QList<TextRange>& findMatchRanges() const { return m_findMatchRanges; }
    std::optional<TextRange> currentFindRange() const { return m_currentFindRange; }
    bool isFindSelectionActive() const { return m_findSelectionActive; }

    // What the viewport paints, in document coordinates: the outlined
    // blocks (before growing) and the find fills (already grown).
    struct FindFill {
        QRectF rect;
        bool current = false;
    };
    QList<QRectF> outlineBlocks() const;
    QList<FindFill> findFills() const;
    // One rectangle per line fragment of a UTF-16 span, in document
    // coordinates; none for an empty span or one outside the text.
    QList<QRectF> highlightRects(TextRange range) const;

Q_SIGNALS:
    // The person changed the text; carries the whole text.
    void textEdited(const QString& text);
    // Editing began (true) or ended (false).
    void editingFocusChanged(bool editing);
    void findRequested();

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool routesFind() const;
    void replaceDocument(const QString& text);
    // Replaces what lies between the longest start and the longest end
    // `shown` and `text` share, leaving the blocks before and after it as
    // they are.
    void replaceChangedPart(const QString& shown, const QString& text);
    void refreshPalette();
    void updateReadingColumn();
    void scheduleLayoutPass();
    void runLayoutPass();
    void scrollRangeIntoView(TextRange range);
    void onTextChanged();
    // The character index of `text`, kept for the text last asked for.
    const GraphemeIndex& indexOf(const QString& text);

    VLSystemAppearance& m_appearance;
    AppLanguage m_language;
    std::optional<QString> m_renderedText;
    // The document holds exactly m_renderedText: nothing was typed since it
    // was set, so the next text can be compared with it instead of with
    // the document's plain text.
    bool m_documentHoldsRendered = false;
    // Where the coloured tail starts, while one is set.
    std::optional<qsizetype> m_styledTailStart;
    std::optional<GraphemeIndex> m_textIndex;
    bool m_needsScrollToEnd = false;
    QList<GraphemeIndex::Range> m_requestedHighlightRanges;
    QList<GraphemeIndex::Range> m_requestedFindRanges;
    std::optional<qsizetype> m_requestedFindIndex;
    std::optional<QString> m_findHighlightsText;
    QList<TextRange> m_highlightedRanges;
    QList<TextRange> m_findMatchRanges;
    std::optional<TextRange> m_currentFindRange;
    std::optional<TextRange> m_pendingVisibleRange;
    quint64 m_lastFindSelectionNonce = 0;
    bool m_findSelectionActive = false;
    bool m_applyingExternalText = false;
    bool m_settingPalette = false;
    bool m_layoutPassScheduled = false;
    // The viewport's width the text was last laid out for.
    int m_laidOutWidth = -1;
    bool m_editing = false;
};

} // namespace velmora
