#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/designkit/VLBinding.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextView.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace velmora {

class UserDefaults;
class VLSystemAppearance;
class VelmoraEditHistoryButtons;
class VelmoraFormattedScrollView;
class VelmoraFormattedTextEdit;
class VelmoraMarkdownFormatToolbar;

// The ready-made formatted Markdown editor: the text view bound to a
// Markdown string, under a header with undo, redo and the format toolbar.
// A host that brings a bridge of its own places those controls itself: the
// editor then shows no header and reports to that bridge. The header clips
// the toolbar at its trailing edge when narrow; undo and redo stay whole.
// Main thread only; `defaults` and `appearance` outlive the view.
class VelmoraMarkdownEditorView final : public QWidget {
    Q_OBJECT

public:
    VelmoraMarkdownEditorView(VLBinding<QString> text, const UserDefaults& defaults,
        LanguageProvider language, VelmoraFormattedTextBridge* externalBridge = nullptr,
        VLSystemAppearance* appearance = nullptr, QWidget* parent = nullptr);
    ~VelmoraMarkdownEditorView() override;

    // Shows what the host holds now: its text (through the binding) and
    // these options.
    void update(const VelmoraFormattedTextOptions& options);
    void update() { update(m_options); }
    const VelmoraFormattedTextOptions& options() const { return m_options; }

    // A bridge of the host, or none to show the header with the editor's own.
    void setExternalBridge(VelmoraFormattedTextBridge* bridge);
    VelmoraFormattedTextBridge& bridge() const;
    VelmoraFormattedTextBridge& internalBridge() const { return *m_internalBridge; }

    QWidget* header() const { return m_header; }
    VelmoraEditHistoryButtons* historyButtons() const { return m_history; }
    VelmoraMarkdownFormatToolbar* toolbar() const { return m_toolbar; }
    // Picks the header's labels again, as after a language switch.
    void refreshTools();
    VelmoraFormattedScrollView& scrollView() const { return *m_scrollView; }
    VelmoraFormattedTextView& textView() const { return *m_textView; }
    VelmoraFormattedTextEdit& textEdit() const;

Q_SIGNALS:
    void textChanged(const QString& markdown);
    void focusChanged(bool editing);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VelmoraFormattedTextBridge* m_internalBridge = nullptr;
    QPointer<VelmoraFormattedTextBridge> m_externalBridge;
    QWidget* m_header = nullptr;
    VelmoraEditHistoryButtons* m_history = nullptr;
    VelmoraMarkdownFormatToolbar* m_toolbar = nullptr;
    VelmoraFormattedScrollView* m_scrollView = nullptr;
    VelmoraFormattedTextView* m_textView = nullptr;
    VelmoraFormattedTextOptions m_options;
};

} // namespace velmora
