#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/markdown/VelmoraInlineMarkdown.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class UserDefaults;
class VLSystemAppearance;
class VelmoraFormattedTextEdit;

// Hosts the formatted text edit and decides when Markdown is rendered into
// it: only when the text really differs from what the editor shows or last
// wrote back, or when the theme changed, and never during an input-method
// pre-edit (a forced render waits for its commit). It turns locate and find
// requests (Markdown and displayed-character ranges) into document ranges,
// scrolls to what was asked after the next layout, and gives the editor the
// keyboard focus once, when it is first shown, if asked to. A long text is
// filled in a few thousand characters a turn; until it is whole the editor
// is read-only, hands nothing back and keeps the highlights asked for.
// Main thread only; `defaults` and `appearance` outlive the view.
class VelmoraFormattedScrollView final : public QWidget {
    Q_OBJECT

public:
    VelmoraFormattedScrollView(const UserDefaults& defaults, LanguageProvider language,
        VLSystemAppearance* appearance = nullptr, QWidget* parent = nullptr);
    ~VelmoraFormattedScrollView() override;

    VelmoraFormattedTextEdit* textView() const { return m_textView; }

    void setMarkdownText(const QString& markdown, bool scrollToEnd, bool force);
    void setLocateHighlights(
        const QList<VelmoraInlineMarkdown::MarkdownCharacterRange>& ranges, const QString& markdown);
    void setFindHighlights(const QList<VelmoraInlineMarkdown::PlainCharacterRange>& matches,
        std::optional<int> currentIndex, const QString& markdown);

    // The Markdown last rendered or last written back from the editor.
    const std::optional<QString>& renderedMarkdown() const { return m_renderedMarkdown; }
    void setRenderedMarkdown(const QString& markdown) { m_renderedMarkdown = markdown; }
    // True also while a long text is still being filled in (over several
    // turns, the editor read-only meanwhile).
    bool isRendering() const { return m_rendering; }
    bool isFilling() const { return m_fill != nullptr; }
    bool pendingForceRenderAfterMarkedText() const { return m_pendingForceRenderAfterMarkedText; }
    void clearPendingForceRender() { m_pendingForceRenderAfterMarkedText = false; }

    // Selects a display range and scrolls it into view after the next layout.
    void revealRange(VelmoraInlineMarkdown::DocumentRange range);
    std::optional<VelmoraInlineMarkdown::DocumentRange> pendingVisibleRange() const
    {
        return m_pendingVisibleRange;
    }
    bool needsScrollToEnd() const { return m_needsScrollToEnd; }

    // Focus on load: asked once, given when the view is first shown.
    void requestInitialFocus();
    bool initialFocusConsumed() const { return m_initialFocusConsumed; }

    // A range clamped to a text of `maxLength`; none for a negative location
    // or length.
    static std::optional<VelmoraInlineMarkdown::DocumentRange> clampedUTF16Range(
        VelmoraInlineMarkdown::DocumentRange range, int maxLength);

Q_SIGNALS:
    // A render replaced the editor's text.
    void rendered();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void render(const QString& markdown, bool keepSelection, bool scrollToEnd);
    void continueFill();
    void finishRender();
    void requestLayout();
    void runLayoutPass();
    void scrollRangeIntoView(VelmoraInlineMarkdown::DocumentRange range);
    void focusEditorWhenAttached();
    void appearanceMayHaveChanged();

    struct LocateInput {
        QString markdown;
        QList<VelmoraInlineMarkdown::MarkdownCharacterRange> ranges;
    };
    struct FindInput {
        QString markdown;
        QList<VelmoraInlineMarkdown::PlainCharacterRange> ranges;
        std::optional<int> currentIndex;
    };

    VelmoraFormattedTextEdit* m_textView = nullptr;
    bool m_initialFocusRequested = false;
    bool m_initialFocusConsumed = false;
    bool m_initialFocusScheduled = false;
    bool m_pendingForceRenderAfterMarkedText = false;
    std::optional<QString> m_renderedMarkdown;
    std::optional<LocateInput> m_locateHighlightInput;
    std::optional<FindInput> m_findHighlightInput;
    bool m_needsScrollToEnd = false;
    std::optional<VelmoraInlineMarkdown::DocumentRange> m_pendingVisibleRange;
    bool m_layoutPassScheduled = false;
    bool m_rendering = false;
    std::optional<VLAppearance> m_renderedAppearance;
    // What a render does once its text is whole.
    struct FillEnd {
        int selectionAnchor = 0;
        int selectionPosition = 0;
        bool keepSelection = false;
        bool scrollToEnd = false;
        VLAppearance appearance = VLAppearance::light;
    };
    std::unique_ptr<VelmoraInlineMarkdown::DocumentFill> m_fill;
    FillEnd m_fillEnd;
    bool m_readOnlyBeforeFill = false;
    QTimer m_fillTimer;
    std::optional<LocateInput> m_deferredLocate;
    std::optional<FindInput> m_deferredFind;
};

} // namespace velmora
