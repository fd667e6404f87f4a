#pragma once

#include "VelmoraTrovik/designkit/VLBinding.h"
#include "VelmoraTrovik/markdown/VelmoraInlineMarkdown.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace velmora {

class VelmoraFormattedScrollView;
class VelmoraFormattedTextBridge;
class VelmoraFormattedTextEdit;

// What a host asks of its formatted text view besides the text.
struct VelmoraFormattedTextOptions {
    // After a render, scroll to the end of the text.
    bool scrollToEndOnLoad = false;
    // Give the editor the keyboard focus once it is shown.
    bool focusOnLoad = false;
    // Passages to outline, in characters of the Markdown.
    QList<VelmoraInlineMarkdown::MarkdownCharacterRange> highlightRanges;
    // Find matches, in characters of the displayed text.
    QList<VelmoraInlineMarkdown::PlainCharacterRange> findMatchRanges;
    std::optional<int> currentFindIndex;
    // A new value selects the current match and scrolls to it.
    quint64 findSelectionNonce = 0;
    // A new value renders the text again in the current theme.
    int displayThemeRevision = 0;
};

// Keeps a formatted scroll view in step with a Markdown string the host
// holds: update() renders what the host holds (when needed), and every
// committed edit (a key, a command, an input-method commit, the end of
// editing) is written back through the binding once and announced by
// textChanged. Nothing is written back while a pre-edit is open.
// Main thread only; lives as a child of its scroll view.
class VelmoraFormattedTextView final : public QObject {
    Q_OBJECT

public:
    VelmoraFormattedTextView(VLBinding<QString> text, VelmoraFormattedScrollView& view);
    ~VelmoraFormattedTextView() override;

    VelmoraFormattedScrollView& scrollView() const { return m_view; }
    VelmoraFormattedTextEdit& textView() const;
    VelmoraFormattedTextBridge* bridge() const { return m_bridge; }

    // The bridge this editor reports to; it adopts the text view.
    void setBridge(VelmoraFormattedTextBridge* bridge);
    // Applies the host's current text and options.
    void update(const VelmoraFormattedTextOptions& options);

    // Writes the editor's text back as Markdown (skipped during a pre-edit).
    void syncCommittedText();
    void didUpdateMarkedText();
    // The bridge committed the pre-edit itself: `markdown` is the text now.
    void acceptCommittedMarkdown(const QString& markdown);

Q_SIGNALS:
    void textChanged(const QString& markdown);
    void focusChanged(bool editing);

private:
    void textDidChange();
    void editingFocusChanged(bool editing);

    VLBinding<QString> m_text;
    VelmoraFormattedScrollView& m_view;
    QPointer<VelmoraFormattedTextBridge> m_bridge;
    bool m_isApplyingExternalText = false;
    quint64 m_lastFindSelectionNonce = 0;
    int m_lastDisplayThemeRevision = 0;
};

} // namespace velmora
