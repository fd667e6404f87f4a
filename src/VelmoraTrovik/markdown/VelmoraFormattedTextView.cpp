/*
 * Carries Markdown both ways between a bound string and a rich-text editor. update() pushes the
 * bound string into the scroll view, while the editor's text, pre-edit and focus signals lead to
 * syncCommittedText(), which serializes the document and writes it back. m_isApplyingExternalText,
 * together with the view's own rendering state, keeps a render from coming back as an edit. The
 * bridge, when there is one, is told to refresh as text and selection change.
 */
#include "VelmoraTrovik/markdown/VelmoraFormattedTextView.h"

#include "VelmoraTrovik/markdown/VelmoraFormattedScrollView.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownSerializationCache.h"

namespace velmora {

namespace Markdown = VelmoraInlineMarkdown;

VelmoraFormattedTextView::VelmoraFormattedTextView(VLBinding<QString> text, VelmoraFormattedScrollView& view)
    : QObject(&view), m_text(std::move(text)), m_view(view)
{
    VelmoraFormattedTextEdit& edit = textView();
    edit.coordinator = this;
    connect(&edit, &QTextEdit::textChanged, this, &VelmoraFormattedTextView::textDidChange);
    connect(&edit, &VelmoraFormattedTextEdit::markedTextUpdated, this,
        &VelmoraFormattedTextView::didUpdateMarkedText);
    connect(&edit, &VelmoraFormattedTextEdit::editingFocusChanged, this,
        &VelmoraFormattedTextView::editingFocusChanged);
    // Composing moves the cursor too, so the traits wait until the pre-edit is over;
    // syncCommittedText() then refreshes them.
    connect(&edit, &QTextEdit::cursorPositionChanged, this, [this] {
        if (!textView().hasMarkedText() && m_bridge)
            m_bridge->refreshSelectionTraits();
    });
    connect(&edit, &QTextEdit::selectionChanged, this, [this] {
        if (!textView().hasMarkedText() && m_bridge)
            m_bridge->refreshSelectionTraits();
    });
}

VelmoraFormattedTextView::~VelmoraFormattedTextView() = default;

VelmoraFormattedTextEdit& VelmoraFormattedTextView::textView() const
{
    return *m_view.textView();
}

void VelmoraFormattedTextView::setBridge(VelmoraFormattedTextBridge* bridge)
{
    if (m_bridge == bridge)
        return;
    // Release the old bridge only while it still points at this editor; one that has since adopted
    // another editor keeps that one.
    if (m_bridge && m_bridge->textView() == &textView())
        m_bridge->setTextView(nullptr);
    m_bridge = bridge;
    if (m_bridge)
        m_bridge->setTextView(&textView());
}

void VelmoraFormattedTextView::update(const VelmoraFormattedTextOptions& options)
{
    // setBridge() returns early for the same bridge, so each update claims the bridge again in
    // case its text view was changed elsewhere.
    if (m_bridge)
        m_bridge->setTextView(&textView());
    // The stored revision starts at 0, so a first update that carries revision 0 does not count as
    // a theme change.
    const bool themeChanged = options.displayThemeRevision != m_lastDisplayThemeRevision;
    m_lastDisplayThemeRevision = options.displayThemeRevision;
    const QString markdown = m_text.get ? m_text.get() : QString();
    m_isApplyingExternalText = true;
    m_view.setMarkdownText(markdown, options.scrollToEndOnLoad, themeChanged);
    m_isApplyingExternalText = false;
    // Queued, so it runs from the event loop after this update has returned. The captured QPointer
    // turns null if the bridge dies first, and the call is dropped if this object does.
    QMetaObject::invokeMethod(
        this,
        [bridge = m_bridge] {
            if (bridge)
                bridge->refreshHasAnyDisplayText();
        },
        Qt::QueuedConnection);
    if (options.focusOnLoad && !m_view.initialFocusConsumed())
        m_view.requestInitialFocus();
    // Highlights and find selection wait for the pre-edit to end. The nonce is not recorded here,
    // so a later update still reveals the match.
    if (textView().hasMarkedText())
        return;
    m_view.setLocateHighlights(options.highlightRanges, markdown);
    m_view.setFindHighlights(options.findMatchRanges, options.currentFindIndex, markdown);
    if (options.findSelectionNonce != m_lastFindSelectionNonce) {
        m_lastFindSelectionNonce = options.findSelectionNonce;
        if (const std::optional<Markdown::DocumentRange> current = textView().currentFindRange()) {
            // characterCount() includes the document's final paragraph separator, which is not
            // text, hence the minus one.
            const std::optional<Markdown::DocumentRange> clamped
                = VelmoraFormattedScrollView::clampedUTF16Range(
                    *current, textView().document()->characterCount() - 1);
            if (clamped)
                m_view.revealRange(*clamped);
        }
    }
}

void VelmoraFormattedTextView::syncCommittedText()
{
    VelmoraFormattedTextEdit& edit = textView();
    // A text still being filled in is not the text: nothing of it goes back.
    if (m_isApplyingExternalText || m_view.isRendering() || edit.hasMarkedText())
        return;
    const QString markdown = VelmoraMarkdownSerializationCache::serialize(*edit.document());
    const std::optional<QString> previous = m_view.renderedMarkdown();
    // Recorded before the binding is written, so a host that reacts inside its setter already
    // finds the new text on record.
    m_view.setRenderedMarkdown(markdown);
    const bool differed = m_text.get && m_text.get() != markdown;
    if (differed && m_text.set)
        m_text.set(markdown);
    // Also announced when the binding already holds this text but the last rendered text was
    // another one.
    if (differed || previous != markdown)
        Q_EMIT textChanged(markdown);
    if (m_view.pendingForceRenderAfterMarkedText() && !edit.hasMarkedText()) {
        // The theme render that waited for the composition to end.
        m_view.clearPendingForceRender();
        m_view.setMarkdownText(markdown, false, true);
    }
    if (m_bridge) {
        m_bridge->refreshHasAnyDisplayText();
        m_bridge->refreshSelectionTraits();
    }
}

void VelmoraFormattedTextView::textDidChange()
{
    if (m_isApplyingExternalText || m_view.isRendering() || textView().isProgrammaticMarkedCommit)
        return;
    if (m_bridge)
        m_bridge->refreshHasAnyDisplayText();
    if (!textView().hasMarkedText())
        syncCommittedText();
}

void VelmoraFormattedTextView::didUpdateMarkedText()
{
    if (m_isApplyingExternalText)
        return;
    if (m_bridge)
        m_bridge->refreshHasAnyDisplayText();
    if (!textView().hasMarkedText())
        syncCommittedText();
}

void VelmoraFormattedTextView::acceptCommittedMarkdown(const QString& markdown)
{
    m_view.setRenderedMarkdown(markdown);
    if (m_text.get && m_text.get() != markdown && m_text.set)
        m_text.set(markdown);
    Q_EMIT textChanged(markdown);
    if (m_view.pendingForceRenderAfterMarkedText()) {
        m_view.clearPendingForceRender();
        m_view.setMarkdownText(markdown, false, true);
    }
}

void VelmoraFormattedTextView::editingFocusChanged(bool editing)
{
    if (editing) {
        Q_EMIT focusChanged(true);
        return;
    }
    // Sync before announcing the end of editing, so a listener that reads the bound text finds the
    // final edit in it.
    if (!textView().hasMarkedText())
        syncCommittedText();
    Q_EMIT focusChanged(false);
    if (m_bridge) {
        m_bridge->refreshHasAnyDisplayText();
        m_bridge->refreshSelectionTraits();
    }
}

} // namespace velmora
