/*
 * Shows the controls of a thinking chain, and a topic's panel that sets them under a header and
 * graph, both kept in step with the coordinator. The controls derive one state from the
 * coordinator and their inputs and build their body again from it; clicks go to the coordinator or
 * to the run and extend callbacks. The panel looks up its chain by key, renews its header, keeps
 * one graph for as long as there is a result, and ends each refresh by giving the controls new
 * inputs. Replaced bodies and headers are detached at once but deleted later, since the click that
 * caused the change may come from inside them.
 */
#include "VelmoraTrovik/museum/reading/MuseumChainControls.h"

#include "VelmoraTrovik/designkit/VLBorderedButton.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainCoordinator.h"

#include <QBoxLayout>
#include <QCheckBox>

namespace velmora {

namespace {

// Takes the pointer by reference and leaves it null, ready for the replacement. A null pointer, as
// on the first build, is accepted.
void retire(QWidget*& widget)
{
    if (!widget)
        return;
    // The old content may be sending the click that got here.
    widget->hide();
    // Detaching now takes the widget out of the layout and out of findChild lookups, while the
    // deletion waits for the event loop.
    widget->setParent(nullptr);
    widget->deleteLater();
    widget = nullptr;
}

// Joins six signals to one refresh. `view` is the context of the connections, so they end when it
// is destroyed and `refresh` may capture it.
void followCoordinator(QWidget* view, MuseumThinkingChainCoordinator& coordinator, std::function<void()> refresh)
{
    // The list works because these signals share one type; a signal with other parameters would
    // need its own connect.
    for (auto signal : { &MuseumThinkingChainCoordinator::chainsChanged, &MuseumThinkingChainCoordinator::historiesChanged,
             &MuseumThinkingChainCoordinator::runningChanged, &MuseumThinkingChainCoordinator::failuresChanged,
             &MuseumThinkingChainCoordinator::dismissedChanged, &MuseumThinkingChainCoordinator::settingsChanged })
        QObject::connect(&coordinator, signal, view, refresh);
}

} // namespace

MuseumChainControls::MuseumChainControls(MuseumThinkingChainCoordinator& coordinator, const Inputs& inputs,
    std::function<void()> onRun, std::function<void()> onExtend, const MuseumViewContext& context, QWidget* parent)
    : QWidget(parent), m_coordinator(coordinator), m_inputs(inputs), m_onRun(std::move(onRun)),
      m_onExtend(std::move(onExtend)), m_context(context), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("museum.chain.controls"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Follows from whether a callback was given and overrides the caller's value, here and in
    // setInputs.
    m_inputs.canExtend = m_onExtend != nullptr;
    followCoordinator(this, coordinator, [this] { rebuild(); });
    rebuild();
}

// Does not compare with the old inputs: each call replaces the body.
void MuseumChainControls::setInputs(const Inputs& inputs)
{
    m_inputs = inputs;
    m_inputs.canExtend = m_onExtend != nullptr;
    rebuild();
}

// Makes either the running row alone, or the row of actions with the cloud note and the failure
// below it. All of it is parented to m_body, so retiring that one widget removes the old controls
// together.
void MuseumChainControls::rebuild()
{
    m_state = MuseumChainControlsState::of(m_coordinator, m_inputs);
    retire(m_body);
    m_body = new QWidget(this);
    m_layout->addWidget(m_body);
    // A child made after its parent was shown starts hidden, so it is shown here.
    m_body->show();
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const MuseumViewContext& context = m_context;
    const AppLanguage language = context.language;
    const auto text = [&](MuseumL10n::Key key, const QStringList& arguments = {}) {
        return MuseumL10n::format(key, language, arguments);
    };
    const auto note = [&](const QString& value, qreal size, const QColor& color, const QString& name) {
        auto* view = new MuseumTextView(value, MuseumViewKit::font(context, size), color, m_body);
        view->setObjectName(name);
        return view;
    };

    // A run in progress replaces all the rest: until it ends there is no action, switch, cloud
    // note or failure.
    if (m_state.running) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new VLSpinner(14, m_body));
        auto* stage = note(m_state.running->text(language), 12.5, MuseumViewKit::secondary(context), QStringLiteral("stage"));
        stage->setLineLimit(1);
        row->addWidget(stage, 1);
        row->addSpacing(8);
        auto* stop = new MuseumPlainButton(text(MuseumL10n::Key::chainStop), MuseumViewKit::font(context, 12),
            MuseumViewKit::secondary(context), m_body);
        stop->setObjectName(QStringLiteral("museum.chain.stop"));
        // The handler keeps its own copy, so Stop cancels the run this row was made for.
        const QString key = m_inputs.key;
        connect(stop, &QAbstractButton::clicked, this, [this, key] { m_coordinator.cancelRun(key); });
        row->addWidget(stop);
        column->addLayout(row);
        return;
    }

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    // Adds a button to the row of actions. The handler holds a copy of the callback, and an unset
    // one makes the click do nothing.
    const auto bordered = [&](const QString& title, const std::function<void()>& action, const QString& name) {
        auto* button = new VLBorderedButton(title, language, VLBorderedButton::Prominence::bordered,
            VLBorderedButton::Role::normal, m_body);
        button->setObjectName(name);
        connect(button, &QAbstractButton::clicked, this, [action] {
            if (action)
                action();
        });
        actions->addWidget(button);
    };
    using Primary = MuseumChainControlsState::Primary;
    // Run and rebuildForUpgrade call the same callback and differ in title, name and the added
    // note. The two extend cases also share one: with a newCount of 3, extend puts 3 into its
    // title, while extendShort gives no number.
    switch (m_state.primary) {
    case Primary::run:
        bordered(text(MuseumL10n::Key::chainRun), m_onRun, QStringLiteral("museum.chain.run"));
        break;
    case Primary::rebuildForUpgrade:
        bordered(text(MuseumL10n::Key::chainRerun), m_onRun, QStringLiteral("museum.chain.rebuild"));
        actions->addWidget(note(text(MuseumL10n::Key::chainNeedsUpgrade), 12, MuseumViewKit::secondary(context),
            QStringLiteral("upgrade-note")));
        break;
    case Primary::extend:
        bordered(text(MuseumL10n::Key::chainExtend, { QString::number(m_inputs.newCount) }), m_onExtend,
            QStringLiteral("museum.chain.extend"));
        break;
    case Primary::extendShort:
        bordered(text(MuseumL10n::Key::chainExtendShort), m_onExtend, QStringLiteral("museum.chain.extend"));
        break;
    case Primary::upToDate:
        actions->addWidget(
            note(text(MuseumL10n::Key::chainUpToDate), 12, MuseumViewKit::tertiary(context), QStringLiteral("up-to-date")));
        break;
    // Adds nothing here; rebuilding is left to the link below, if the state shows it.
    case Primary::rebuildOnly:
        break;
    }
    // Only the notes in this row are text views, so the buttons are passed over. The cloud note
    // and the failure are added later, outside this row, and stay as `note` makes them.
    for (int index = 0; index < actions->count(); ++index) {
        if (auto* view = qobject_cast<MuseumTextView*>(actions->itemAt(index)->widget())) {
            view->setHugsText(true);
            view->setLineLimit(1);
        }
    }
    if (m_state.showsRebuildLink) {
        auto* link = new MuseumPlainButton(text(MuseumL10n::Key::chainRerun), MuseumViewKit::font(context, 12),
            VLColor::vlNotebookMetadata().resolve(context.appearance), m_body);
        link->setObjectName(QStringLiteral("museum.chain.rebuild-link"));
        connect(link, &QAbstractButton::clicked, this, [this] {
            if (m_onRun)
                m_onRun();
        });
        actions->addWidget(link);
    }
    if (m_state.showsSwitch) {
        auto* toggle = new QCheckBox(text(MuseumL10n::Key::chainIncludeShort), m_body);
        toggle->setObjectName(QStringLiteral("museum.chain.include-short"));
        toggle->setFont(MuseumViewKit::font(context, 12));
        // Set before toggled is connected, so showing the state does not write it back to the
        // coordinator.
        toggle->setChecked(m_state.switchOn);
        if (context.dark()) {
            // The box's outline is drawn from the window colour; keep it
            // visible on a dark page.
            QPalette palette = toggle->palette();
            palette.setColor(QPalette::Window, MuseumViewKit::tertiary(context));
            palette.setColor(QPalette::Base, VLColor::vlNotebookPageRaised().resolve(context.appearance));
            palette.setColor(QPalette::WindowText, MuseumViewKit::primary(context));
            toggle->setPalette(palette);
        }
        // If the coordinator emits settingsChanged during this call, rebuild retires the very box
        // that is sending the signal; the delayed deletion keeps it alive until the handler
        // returns.
        connect(toggle, &QCheckBox::toggled, this, [this](bool on) { m_coordinator.setIncludesShortRecordings(on); });
        actions->addWidget(toggle);
    }
    // Takes the spare width, so the items stay together at the start of the row.
    actions->addStretch(1);
    column->addLayout(actions);

    if (m_state.showsCloudNote) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(note(text(MuseumL10n::Key::chainCloudShortNote), 11.5, MuseumViewKit::secondary(context),
                           QStringLiteral("cloud-note")),
            1);
        auto* allow = new MuseumPlainButton(text(MuseumL10n::Key::chainAllowCloudShort),
            MuseumViewKit::font(context, 11.5), MuseumViewKit::accent(context), m_body);
        allow->setObjectName(QStringLiteral("museum.chain.allow-cloud-short"));
        connect(allow, &QAbstractButton::clicked, this, [this] { m_coordinator.allowCloudShortRecordings(); });
        row->addWidget(allow);
        column->addLayout(row);
    }
    // Comes below the actions and does not replace them, so what the state offers stays within
    // reach after a failed run.
    if (m_state.failure) {
        column->addWidget(note(m_state.failure->text(language), 12, MuseumViewKit::secondary(context),
            QStringLiteral("failure")));
    }
}

MuseumTopicChainPanel::MuseumTopicChainPanel(MuseumThinkingChainCoordinator& coordinator, const MuseumTopic& topic,
    const QList<MuseumReadingCard>& cards, const QColor& tint, bool usesCloud, std::function<void()> onRun,
    std::function<void()> onExtend, MuseumChainMaterialRow::OnSelect onSelect, const MuseumViewContext& context,
    QWidget* parent)
    : QWidget(parent), m_coordinator(coordinator), m_topic(topic), m_cards(cards), m_tint(tint),
      m_usesCloud(usesCloud), m_onRun(std::move(onRun)), m_onExtend(std::move(onExtend)),
      m_onSelect(std::move(onSelect)), m_context(context)
{
    setObjectName(QStringLiteral("museum.reading.chain"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new MuseumRoundedBox(12, VLColor::vlNotebookPageRaised().resolve(context.appearance),
        VLColor::vlNotebookEdge().resolve(context.appearance), 1, this);
    outer->addWidget(box);
    m_layout = new QVBoxLayout(box);
    m_layout->setContentsMargins(16, 16, 16, 16);
    m_layout->setSpacing(12);
    // Starts with empty inputs, which the refresh below replaces. The callbacks come from the
    // members because the arguments have been moved from.
    m_controls = new MuseumChainControls(coordinator, {}, m_onRun, m_onExtend, context, box);
    m_layout->addWidget(m_controls);
    // Only chains and settings matter to the header and graph. The controls follow the running and
    // failure signals themselves.
    connect(&coordinator, &MuseumThinkingChainCoordinator::chainsChanged, this, [this] { refresh(); });
    connect(&coordinator, &MuseumThinkingChainCoordinator::settingsChanged, this, [this] { refresh(); });
    refresh();
}

// A keyword id of "42" gives "topic:42". The same key finds the chain in the coordinator and goes
// to the controls, where Stop uses it, so it has to be made in this one place.
QString MuseumTopicChainPanel::key() const
{
    return QStringLiteral("topic:") + m_topic.keyword.id;
}

// Other cards can change the count of new material, which shows both in the header and in the
// controls, so the whole panel is refreshed.
void MuseumTopicChainPanel::setCards(const QList<MuseumReadingCard>& cards)
{
    if (cards == m_cards)
        return;
    m_cards = cards;
    refresh();
}

// Leaves the box with the header or intro first, the graph second if there is a result, and the
// controls last. The first part is made again each time, the graph is kept.
void MuseumTopicChainPanel::refresh()
{
    const QString chainKey = key();
    const auto found = m_coordinator.chains().find(chainKey);
    const bool hasResult = found != m_coordinator.chains().end();
    const MuseumViewContext& context = m_context;
    const AppLanguage language = context.language;
    // Without a result there is nothing to extend, so the count is 0 and the coordinator is not
    // asked.
    const int newCount = hasResult ? m_coordinator.newMaterialCount(m_topic, m_cards) : 0;

    retire(m_top);
    m_top = new QWidget(this);
    auto* top = new QVBoxLayout(m_top);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(12);
    if (!hasResult) {
        if (m_graph)
            m_graph->deleteLater();
        // Cleared at once although the deletion is still to come: the check further down would
        // otherwise put the old graph back into the layout, and the next result would be set on
        // it.
        m_graph = nullptr;
        auto* intro = new MuseumTextView(MuseumL10n::format(MuseumL10n::Key::chainIntro, language),
            MuseumViewKit::font(context, 12.5), MuseumViewKit::secondary(context), m_top);
        intro->setObjectName(QStringLiteral("intro"));
        top->addWidget(intro);
    } else {
        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        // An alpha of 26 out of 255 makes the background about 10 % of the tint, behind text in
        // the full tint.
        auto* tag = new MuseumRoundedBox(9, QColor(m_tint.red(), m_tint.green(), m_tint.blue(), 26), {}, 0, m_top);
        auto* tagLayout = new QHBoxLayout(tag);
        tagLayout->setContentsMargins(6, 1, 6, 1);
        auto* tagText = new MuseumTextView(MuseumL10n::format(MuseumL10n::Key::chainAITag, language),
            MuseumViewKit::font(context, 11, VLFontWeight::medium), m_tint, tag);
        tagText->setHugsText(true);
        tagText->setLineLimit(1);
        tagLayout->addWidget(tagText);
        header->addWidget(tag);
        const auto small = [&](const QString& value, const QColor& color, const QString& name) {
            auto* view = new MuseumTextView(value, MuseumViewKit::font(context, 11.5), color, m_top);
            view->setObjectName(name);
            view->setHugsText(true);
            view->setLineLimit(1);
            header->addWidget(view);
        };
        small(MuseumL10n::format(MuseumL10n::Key::chainCreatedAt, language,
                  { MuseumChainFormat::day(found->second.createdAt, language) }),
            MuseumViewKit::tertiary(context), QStringLiteral("created"));
        if (newCount >= 1) {
            small(MuseumL10n::format(MuseumL10n::Key::chainNewCount, language, { QString::number(newCount) }),
                MuseumViewKit::secondary(context), QStringLiteral("new-count"));
        }
        header->addStretch(1);
        top->addLayout(header);
        if (m_graph) {
            // The same widget stays for as long as each refresh finds a result; only its content
            // is set again.
            m_graph->setResult(found->second);
        } else {
            m_graph = new MuseumChainGraphView(found->second, m_tint, m_onSelect, context, this);
        }
    }
    // m_top was made as a child of the panel; inserting it moves it into the box that owns the
    // layout.
    m_layout->insertWidget(0, m_top);
    m_top->show();
    if (m_graph) {
        // A kept graph is already in the layout. Qt takes it out before inserting it, so header,
        // graph, controls stays in that order.
        m_layout->insertWidget(1, m_graph);
        m_graph->show();
    }

    MuseumChainControlsState::Inputs inputs;
    inputs.key = chainKey;
    inputs.hasResult = hasResult;
    inputs.usesCloud = m_usesCloud;
    // Only permits the switch here; whether it appears is decided by the state the controls
    // derive.
    inputs.showsShortToggle = true;
    inputs.newCount = newCount;
    inputs.canFoldShort = m_coordinator.canFoldShortRecordings(chainKey, m_usesCloud);
    inputs.needsUpgrade = m_coordinator.needsUpgrade(chainKey);
    // On chainsChanged the controls were connected first and rebuild with the inputs they still
    // hold. This later call gives them the ones that match the new result, so it must not be
    // skipped when only the chain changed.
    m_controls->setInputs(inputs);
}

} // namespace velmora
