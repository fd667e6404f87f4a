/*
 * The bridge keeps copies of one editor's undo, redo, bold, italic and has-text states and
 * announces differences. Changes arrive from the editor's undo and redo signals and its history
 * callback, and both lead to refreshSelectionTraits. setTextView moves those links from the old
 * editor to the new one and queues a full refresh. commitMarkedTextIfNeeded goes the other way: it
 * acts on the editor and passes the resulting Markdown to whoever tracks it.
 */
#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"

#include "VelmoraTrovik/markdown/VelmoraFormattedScrollView.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextView.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownSerializationCache.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>

namespace velmora {

VelmoraFormattedTextBridge::VelmoraFormattedTextBridge(QObject* parent) : QObject(parent) { }

VelmoraFormattedTextBridge::~VelmoraFormattedTextBridge()
{
    if (m_textView)
        m_textView->onHistoryChange = nullptr;
}

VelmoraFormattedTextEdit* VelmoraFormattedTextBridge::textView() const
{
    return m_textView.data();
}

void VelmoraFormattedTextBridge::setTextView(VelmoraFormattedTextEdit* textView)
{
    if (m_textView == textView)
        return;
    // Without this, a former editor that is still alive would keep triggering refreshes here.
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    if (m_textView)
        m_textView->onHistoryChange = nullptr;
    m_textView = textView;
    if (m_textView) {
        // The editor has room for one such callback, so setting it replaces an earlier one. The
        // weak pointer makes a late call harmless once the bridge is gone.
        m_textView->onHistoryChange = [bridge = QPointer<VelmoraFormattedTextBridge>(this)] {
            if (bridge)
                bridge->refreshSelectionTraits();
        };
        m_connections.append(connect(m_textView, &QTextEdit::undoAvailable, this,
            &VelmoraFormattedTextBridge::refreshSelectionTraits));
        m_connections.append(connect(m_textView, &QTextEdit::redoAvailable, this,
            &VelmoraFormattedTextBridge::refreshSelectionTraits));
    }
    scheduleRefresh();
}

void VelmoraFormattedTextBridge::scheduleRefresh()
{
    // Queued, so the editor is read after the code that attached it has run on. With no editor
    // left, the refresh turns each state to false.
    QMetaObject::invokeMethod(
        this,
        [bridge = QPointer<VelmoraFormattedTextBridge>(this)] {
            if (!bridge)
                return;
            bridge->refreshHasAnyDisplayText();
            bridge->refreshSelectionTraits();
        },
        Qt::QueuedConnection);
}

void VelmoraFormattedTextBridge::refreshHasAnyDisplayText()
{
    const bool value = m_textView && !m_textView->document()->isEmpty();
    if (value == m_hasAnyDisplayText)
        return;
    m_hasAnyDisplayText = value;
    Q_EMIT hasAnyDisplayTextChanged(value);
    Q_EMIT changed();
}

void VelmoraFormattedTextBridge::refreshSelectionTraits()
{
    const bool undo = m_textView && m_textView->canUndo();
    const bool redo = m_textView && m_textView->canRedo();
    const int traits = m_textView ? m_textView->selectionFontTraits() : 0;
    // Traits are bits of one number. Each field is stored before its signal goes out, so a
    // listener reads the new value. When undo and bold change together, both signals are sent,
    // then changed() once.
    const bool bold = traits & boldTrait;
    const bool italic = traits & italicTrait;
    bool any = false;
    if (undo != m_canUndo) {
        m_canUndo = undo;
        any = true;
        Q_EMIT canUndoChanged(undo);
    }
    if (redo != m_canRedo) {
        m_canRedo = redo;
        any = true;
        Q_EMIT canRedoChanged(redo);
    }
    if (bold != m_selectionIsBold) {
        m_selectionIsBold = bold;
        any = true;
        Q_EMIT selectionIsBoldChanged(bold);
    }
    if (italic != m_selectionIsItalic) {
        m_selectionIsItalic = italic;
        any = true;
        Q_EMIT selectionIsItalicChanged(italic);
    }
    if (any)
        Q_EMIT changed();
}

std::optional<QString> VelmoraFormattedTextBridge::commitMarkedTextIfNeeded()
{
    if (!m_textView || !m_textView->hasMarkedText())
        return std::nullopt;
    VelmoraFormattedTextEdit* view = m_textView;
    // Keeps the editor from emitting markedTextUpdated for the event sent below, as this method
    // reports the outcome itself.
    view->isProgrammaticMarkedCommit = true;
    QInputMethodEvent commit;
    commit.setCommitString(view->markedText());
    QCoreApplication::sendEvent(view, &commit);
    // The platform's input method must drop its composition too, or it could deliver the same text
    // again. The flag is still set, so an event caused by the reset stays silent as well.
    QGuiApplication::inputMethod()->reset();
    view->isProgrammaticMarkedCommit = false;
    const QString markdown = VelmoraMarkdownSerializationCache::serialize(*view->document());
    // Whoever tracks the rendered Markdown must learn of the committed text. Without a coordinator
    // the scroll view records it, so being handed the same text later causes no render.
    if (view->coordinator)
        view->coordinator->acceptCommittedMarkdown(markdown);
    else if (auto* scroll = qobject_cast<VelmoraFormattedScrollView*>(view->parentWidget()))
        scroll->setRenderedMarkdown(markdown);
    refreshHasAnyDisplayText();
    refreshSelectionTraits();
    return markdown;
}

} // namespace velmora
