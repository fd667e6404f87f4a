/*
 * Two tool buttons in a fixed-size row reach the formatted editor through the bridge and hold no
 * editor of their own. A click hands its step to VelmoraMarkdownFormatActions::run together with
 * the bridge. In the other direction, the bridge's changed() signal leads to refresh(), which
 * copies canUndo and canRedo onto the buttons.
 */
#include "VelmoraTrovik/markdown/VelmoraEditHistoryButtons.h"

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorTexts.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownFormatToolbar.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownToolButtonStyle.h"

#include <QHBoxLayout>

namespace velmora {

using Texts = VelmoraMarkdownEditorTexts;
using Item = Texts::Item;

VelmoraEditHistoryButtons::VelmoraEditHistoryButtons(
    VelmoraFormattedTextBridge& bridge, LanguageProvider language, QWidget* parent)
    : QWidget(parent), m_bridge(bridge), m_language(std::move(language))
{
    setObjectName(QStringLiteral("markdown.history"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Builds a button, adds it to the row and wires its click. The step is moved into the
    // connection's own closure, so it lives on after this lambda and the constructor have
    // returned.
    const auto make = [&](const QString& name, const QString& symbol,
                          std::function<void(VelmoraFormattedTextEdit&)> step) {
        auto* button = new VelmoraMarkdownToolButton(this);
        button->setObjectName(name);
        button->setFrameSize(QSize(28, 28));
        button->setSymbol(symbol, 11);
        row->addWidget(button, 0, Qt::AlignVCenter);
        connect(button, &QAbstractButton::clicked, this,
            [this, step = std::move(step)] { VelmoraMarkdownFormatActions::run(m_bridge, step); });
        return button;
    };
    m_undo = make(QStringLiteral("markdown.history.undo"), QStringLiteral("arrow.uturn.backward"),
        [](VelmoraFormattedTextEdit& view) { view.undo(); });
    m_redo = make(QStringLiteral("markdown.history.redo"), QStringLiteral("arrow.uturn.forward"),
        [](VelmoraFormattedTextEdit& view) { view.redo(); });
    connect(&m_bridge, &VelmoraFormattedTextBridge::changed, this, &VelmoraEditHistoryButtons::refresh);
    // changed() reports changes alone, so the state the bridge already has must be read once here.
    refresh();
}

VelmoraEditHistoryButtons::~VelmoraEditHistoryButtons() = default;

void VelmoraEditHistoryButtons::refresh()
{
    // The language is asked for at every refresh, so tooltips and accessible names follow a
    // language switch with the next call, not at the switch itself.
    const AppLanguage language = m_language();
    m_undo->setEnabled(m_bridge.canUndo());
    m_redo->setEnabled(m_bridge.canRedo());
    m_undo->setToolTip(Texts::text(Item::undoHelp, language).toHtmlEscaped());
    m_undo->setAccessibleName(Texts::text(Item::undo, language));
    m_redo->setToolTip(Texts::text(Item::redoHelp, language).toHtmlEscaped());
    m_redo->setAccessibleName(Texts::text(Item::redo, language));
}

} // namespace velmora
