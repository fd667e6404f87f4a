/*
 * Builds the editor from a header row above a scrolling text view and connects both through a
 * bridge. The header's controls stay on the editor's own bridge for life, while the text view is
 * attached to the host's bridge if there is one. A change of bridge therefore has to update both
 * the header's visibility and the text view's attachment. Edits and focus changes travel outwards
 * as the editor's own signals.
 */
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorView.h"

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/markdown/VelmoraEditHistoryButtons.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedScrollView.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownFormatToolbar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace velmora {

namespace {

// The header row: its background and the hairline along its bottom.
class EditorHeader final : public QWidget {
public:
    explicit EditorHeader(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("markdown.header"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
        painter.fillRect(rect(), VLColor::vlLongSessionPanelHeader().resolve(appearance));
        // Half a logical pixel makes one physical pixel at a device ratio of 2: in a header 40
        // high the line starts at 39.5.
        painter.fillRect(
            QRectF(0, height() - 0.5, width(), 0.5), VLColor::vlTextPrimary().resolve(appearance, 0.08));
    }
};

// Holds the toolbar at its own width and cuts it off when narrower.
class ToolbarClip final : public QWidget {
public:
    ToolbarClip(QWidget* toolbar, QWidget* parent) : QWidget(parent), m_toolbar(toolbar)
    {
        setObjectName(QStringLiteral("markdown.header.toolbarClip"));
        // Reparenting hands ownership to the clip and makes Qt cut the toolbar's painting at the
        // clip's edges.
        toolbar->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(0);
    }

    QSize sizeHint() const override { return m_toolbar->sizeHint(); }
    // Zero width lets the row shrink below the toolbar's width; otherwise the toolbar would set a
    // minimum width for the whole editor. Its height is still asked for.
    QSize minimumSizeHint() const override { return QSize(0, m_toolbar->sizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const QSize ideal = m_toolbar->sizeHint();
        // The toolbar keeps its ideal width from the left edge: at 320 wide in a clip of 200, the
        // last 120 are cut off.
        m_toolbar->setGeometry(0, (height() - ideal.height()) / 2, ideal.width(), ideal.height());
    }

private:
    QWidget* m_toolbar;
};

} // namespace

VelmoraMarkdownEditorView::VelmoraMarkdownEditorView(VLBinding<QString> text, const UserDefaults& defaults,
    LanguageProvider language, VelmoraFormattedTextBridge* externalBridge, VLSystemAppearance* appearance,
    QWidget* parent)
    : QWidget(parent), m_externalBridge(externalBridge)
{
    setObjectName(QStringLiteral("markdown.editor"));
    // Made even when the host brings a bridge, since the header's controls take a reference to it
    // and setExternalBridge(nullptr) may switch to it later.
    m_internalBridge = new VelmoraFormattedTextBridge(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new EditorHeader(this);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    m_history = new VelmoraEditHistoryButtons(*m_internalBridge, language, m_header);
    row->addWidget(m_history, 0, Qt::AlignVCenter);
    m_toolbar = new VelmoraMarkdownFormatToolbar(*m_internalBridge, language, false);
    // Stretch 1 gives the clip all the width that the history buttons, with stretch 0, leave over.
    row->addWidget(new ToolbarClip(m_toolbar, m_header), 1);
    column->addWidget(m_header);

    m_scrollView = new VelmoraFormattedScrollView(defaults, language, appearance, this);
    column->addWidget(m_scrollView, 1);
    m_textView = new VelmoraFormattedTextView(std::move(text), *m_scrollView);
    connect(
        m_textView, &VelmoraFormattedTextView::textChanged, this, &VelmoraMarkdownEditorView::textChanged);
    connect(
        m_textView, &VelmoraFormattedTextView::focusChanged, this, &VelmoraMarkdownEditorView::focusChanged);
    m_header->setVisible(!m_externalBridge);
    m_textView->setBridge(&bridge());
}

VelmoraMarkdownEditorView::~VelmoraMarkdownEditorView()
{
    // The host's bridge outlives this editor: it must not keep our view.
    m_textView->setBridge(nullptr);
    // Stops the text view's signals from being forwarded while the rest of the editor is torn
    // down.
    disconnect(m_textView, nullptr, this, nullptr);
}

VelmoraFormattedTextEdit& VelmoraMarkdownEditorView::textEdit() const
{
    return *m_scrollView->textView();
}

VelmoraFormattedTextBridge& VelmoraMarkdownEditorView::bridge() const
{
    // The external pointer is a QPointer, so it turns null when the host's bridge is deleted and
    // the choice falls back to the internal one.
    return m_externalBridge ? *m_externalBridge : *m_internalBridge;
}

void VelmoraMarkdownEditorView::setExternalBridge(VelmoraFormattedTextBridge* bridge)
{
    // Stored first, because the header's visibility and bridge() below both read it.
    m_externalBridge = bridge;
    m_header->setVisible(!m_externalBridge);
    m_textView->setBridge(&this->bridge());
}

void VelmoraMarkdownEditorView::update(const VelmoraFormattedTextOptions& options)
{
    // Kept for update() without arguments, which applies the same options again. That overload
    // hides QWidget::update() and doesn't request a repaint by itself.
    m_options = options;
    // Covers a host's bridge deleted since the last call: the header is still hidden although the
    // editor is back on its own bridge. The setBridge() call below then moves the text view over.
    if (!m_externalBridge && m_header->isHidden())
        m_header->setVisible(true);
    m_textView->setBridge(&bridge());
    m_textView->update(options);
}

void VelmoraMarkdownEditorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The colour is resolved on each paint, so a new appearance shows with the next repaint.
    painter.fillRect(
        rect(), VLColor::vlLongSessionPanelSurface().resolve(VLAppKitTheme::effectiveAppearance(this)));
}

void VelmoraMarkdownEditorView::refreshTools()
{
    // Refreshes the controls even while the header is hidden, so their labels are current when it
    // is shown again.
    m_toolbar->refresh();
    m_history->refresh();
}

} // namespace velmora
