/*
 * Shows one seed with the controls to run an action on it and, once there is one, the result: a
 * chain graph or a comparison with history, as `m_request.action` decides. The constructor builds
 * the fixed parts once; refresh() fills in the rest from the coordinator, first at the end of the
 * constructor and then on each of three change signals. Running goes out through `m_onRun` and
 * dismissing through the coordinator, and what they change comes back through refresh().
 */
#include "VelmoraTrovik/museum/page/MuseumSeedSheet.h"

#include "VelmoraTrovik/designkit/VLBorderedButton.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFloatingScrollIndicator.h"
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainCoordinator.h"
#include "VelmoraTrovik/museum/text/MuseumViewpointEditorial.h"

#include <QBoxLayout>
#include <QFrame>
#include <QScrollArea>
#include <QShortcut>

namespace velmora {

// The coordinator is used by every later refresh(), so it must outlive the sheet. The request,
// tint and context are kept because refresh() builds widgets from them long after the constructor
// has ended.
MuseumSeedSheet::MuseumSeedSheet(MuseumThinkingChainCoordinator& coordinator, const MuseumSeedRequest& request,
    const QColor& tint, bool usesCloud, std::function<void()> onRun, MuseumChainMaterialRow::OnSelect onSelect,
    std::function<void()> onClose, Clock& clock, const MuseumViewContext& context, QWidget* parent)
    : QWidget(parent), m_coordinator(coordinator), m_request(request), m_tint(tint), m_usesCloud(usesCloud),
      m_onRun(std::move(onRun)), m_onSelect(std::move(onSelect)), m_context(context)
{
    setObjectName(QStringLiteral("museum.seed-sheet"));
    setMinimumSize(560, 460);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, VLColor::vlNotebookPage().resolve(context.appearance));
    setPalette(palette);
    const AppLanguage language = context.language;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 14, 20, 14);
    auto* title = new MuseumTextView(MuseumL10n::format(request.action == MuseumSeedAction::chain
                                                            ? MuseumL10n::Key::chainSeedTitle
                                                            : MuseumL10n::Key::historyTitle,
                                         language),
        MuseumViewKit::font(context, 15, VLFontWeight::semibold), MuseumViewKit::primary(context), this);
    title->setObjectName(QStringLiteral("title"));
    title->setLineLimit(1);
    header->addWidget(title, 1);
    auto* close = new VLBorderedButton(MuseumL10n::format(MuseumL10n::Key::chainClose, language), language,
        VLBorderedButton::Prominence::bordered, VLBorderedButton::Role::normal, this);
    close->setObjectName(QStringLiteral("museum.seed-sheet.close"));
    // The button and the Escape shortcut each hold their own copy of `onClose`, which may be
    // empty.
    connect(close, &QAbstractButton::clicked, this, [onClose] {
        if (onClose)
            onClose();
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Window scope lets Escape work wherever the keyboard focus is within the window.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [onClose] {
        if (onClose)
            onClose();
    });
    header->addWidget(close);
    outer->addLayout(header);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette rule = divider->palette();
    rule.setColor(QPalette::Window, VLColor::vlNotebookEdge().resolve(context.appearance));
    divider->setPalette(rule);
    outer->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the width of the viewport, so long texts wrap instead of needing a sideways
    // scroll.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Switching the bars off hides them but leaves wheel scrolling in place; the floating
    // indicator below shows the position.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    m_content = new QVBoxLayout(page);
    m_content->setContentsMargins(20, 20, 20, 20);
    m_content->setSpacing(16);
    auto* indicator = new VLFloatingScrollIndicator(page, clock);
    indicator->setSuppressed(false);
    indicator->setTrailingInset(2);
    indicator->setSearchesSiblings(false);
    indicator->lower();

    // The tint is laid on at alpha 18 of 255, about 7 percent, so the text stays readable over it.
    auto* seedCard = new MuseumRoundedBox(8, QColor(m_tint.red(), m_tint.green(), m_tint.blue(), 18), {}, 0, page);
    seedCard->setObjectName(QStringLiteral("museum.seed-sheet.seed"));
    auto* seedLayout = new QVBoxLayout(seedCard);
    seedLayout->setContentsMargins(12, 12, 12, 12);
    seedLayout->addWidget(new MuseumTextView(MuseumViewpointEditorial::cleanPoint(request.seed.point),
        MuseumViewKit::font(context, 14, VLFontWeight::medium), MuseumViewKit::primary(context), seedCard));
    // Takes index 0 of the content. refresh() inserts the result at index 1, which pushes the
    // controls to 2, so anything placed ahead of this card would need that index changed too.
    m_content->addWidget(seedCard);

    // Holds only what the request already tells; the refresh() that ends the constructor sends the
    // inputs again with the state of the result.
    MuseumChainControlsState::Inputs inputs;
    inputs.key = request.runKey();
    inputs.usesCloud = usesCloud;
    inputs.showsShortToggle = request.action == MuseumSeedAction::chain;
    m_controls = new MuseumChainControls(coordinator, inputs, m_onRun, nullptr, context, page);
    m_content->addWidget(m_controls);
    m_content->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    // Whichever signal fires, the same full refresh runs. Passing `this` as the context object
    // ends the connections when the sheet is destroyed.
    for (auto signal : { &MuseumThinkingChainCoordinator::chainsChanged,
             &MuseumThinkingChainCoordinator::historiesChanged, &MuseumThinkingChainCoordinator::dismissedChanged })
        connect(&coordinator, signal, this, [this] { refresh(); });
    refresh();
}

// Chains and dismissed findings go by this key, while histories and the controls go by the
// request's runKey(). The two must not be swapped in a lookup.
QString MuseumSeedSheet::seedKey() const
{
    return MuseumThinkingChainCoordinator::seedKey(m_request.seed, m_request.source);
}

void MuseumSeedSheet::refresh()
{
    const MuseumViewContext& context = m_context;
    const AppLanguage language = context.language;
    const QString seed = seedKey();
    MuseumChainControlsState::Inputs inputs;
    inputs.key = m_request.runKey();
    inputs.usesCloud = m_usesCloud;
    inputs.showsShortToggle = m_request.action == MuseumSeedAction::chain;

    if (m_request.action == MuseumSeedAction::chain) {
        const auto found = m_coordinator.chains().find(seed);
        inputs.hasResult = found != m_coordinator.chains().end();
        inputs.needsUpgrade = m_coordinator.needsUpgrade(seed);
        if (inputs.hasResult) {
            // An existing graph takes the new result in place and stays the same widget; one is
            // made only when the first result arrives.
            if (m_graph) {
                m_graph->setResult(found->second);
            } else {
                m_graph = new MuseumChainGraphView(found->second, m_tint, m_onSelect, context, this);
                // The layout moves the graph from the sheet to the scrolled page. A child added to
                // a page already on screen starts hidden, hence the show() after it.
                m_content->insertWidget(1, m_graph);
                m_graph->show();
            }
        }
        m_controls->setInputs(inputs);
        return;
    }

    const QString historyKey = m_request.runKey();
    const auto found = m_coordinator.histories().find(historyKey);
    inputs.hasResult = found != m_coordinator.histories().end();
    // The history view is built anew on each refresh. A dismiss button inside it may be what led
    // here, so deletion waits for the event loop; deleting at once could destroy the button during
    // its own click. Detaching takes the view out of the layout straight away, which leaves index
    // 1 to the controls until a new view goes in.
    if (m_result) {
        m_result->hide();
        m_result->setParent(nullptr);
        m_result->deleteLater();
        m_result = nullptr;
    }
    // Cleared even when no history is found, so that no finding of an earlier result stays listed.
    m_shownFindings.clear();
    if (inputs.hasResult) {
        const MuseumHistoryConflictResult& history = found->second;
        // The dismissed set is read afresh on each pass, so a dismissal shows at the next refresh.
        m_shownFindings = museumVisibleFindings(history, seed, m_coordinator.dismissed());
        m_result = new QWidget(this);
        m_result->setObjectName(QStringLiteral("museum.seed-sheet.history"));
        auto* column = new QVBoxLayout(m_result);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        // The number comes from the result itself, not from the findings on show: 12 compared with
        // none left to show still reads 12.
        column->addWidget(new MuseumTextView(
            MuseumL10n::format(MuseumL10n::Key::historyCompared, language, { QString::number(history.comparedCount) }),
            MuseumViewKit::font(context, 11.5), MuseumViewKit::tertiary(context), m_result));
        // Reached only with a result in hand, so this text means a comparison with nothing to
        // show. A comparison not yet run shows no view at all.
        if (m_shownFindings.isEmpty()) {
            column->addWidget(new MuseumTextView(MuseumL10n::format(MuseumL10n::Key::historyNone, language),
                MuseumViewKit::font(context, 13), MuseumViewKit::secondary(context), m_result));
        } else {
            column->addWidget(new MuseumTextView(MuseumL10n::format(MuseumL10n::Key::chainVerifyHint, language),
                MuseumViewKit::font(context, 11.5), MuseumViewKit::secondary(context), m_result));
        }
        for (int index = 0; index < m_shownFindings.size(); ++index) {
            const MuseumHistoryFinding finding = m_shownFindings[index];
            auto* card = new MuseumRoundedBox(10, VLColor::vlNotebookPageRaised().resolve(context.appearance),
                VLColor::vlNotebookEdge().resolve(context.appearance), 1, m_result);
            // The index counts the cards on show, not places in the stored history: when the first
            // of three cards goes, the one that was 1 becomes 0 on the next pass.
            card->setObjectName(QStringLiteral("museum.seed-sheet.finding.%1").arg(index));
            auto* cardLayout = new QVBoxLayout(card);
            cardLayout->setContentsMargins(12, 12, 12, 12);
            cardLayout->setSpacing(8);
            auto* header = new QHBoxLayout;
            header->setSpacing(6);
            auto* type = new MuseumTextView(MuseumL10n::format(MuseumChainFormat::findingLabel(finding.type), language),
                MuseumViewKit::font(context, 11.5, VLFontWeight::semibold), m_tint, card);
            // The label keeps to the width of its text, and the note beside it takes the rest of
            // the line through its stretch of 1.
            type->setHugsText(true);
            type->setLineLimit(1);
            header->addWidget(type, 0, Qt::AlignTop);
            header->addWidget(new MuseumTextView(finding.note, MuseumViewKit::font(context, 13.5, VLFontWeight::medium),
                                  MuseumViewKit::primary(context), card),
                1);
            header->addSpacing(8);
            auto* dismiss = new MuseumPlainButton(MuseumL10n::format(MuseumL10n::Key::historyDismiss, language),
                MuseumViewKit::font(context, 11.5), VLColor::vlNotebookMetadata().resolve(context.appearance), card);
            dismiss->setObjectName(QStringLiteral("museum.seed-sheet.dismiss.%1").arg(index));
            // Seed and finding are captured by value, because the call may run refresh() before it
            // returns, and that clears `m_shownFindings`.
            connect(dismiss, &QAbstractButton::clicked, this,
                [this, seed, finding] { m_coordinator.dismiss(seed, finding); });
            header->addWidget(dismiss, 0, Qt::AlignTop);
            cardLayout->addLayout(header);
            cardLayout->addWidget(new MuseumChainMaterialRow(finding.material, true, std::nullopt, m_onSelect, context, card));
            column->addWidget(card);
        }
        m_content->insertWidget(1, m_result);
        m_result->show();
    }
    // Sent last, once `hasResult` is known. `needsUpgrade` keeps its default here; only the chain
    // branch asks the coordinator for it.
    m_controls->setInputs(inputs);
}

} // namespace velmora
