/*
 * Builds the control row once and afterwards only rewrites it from the stored context, state and
 * compact flag. setContext, setState and syncCompact return early when nothing changed and
 * otherwise call syncAll, which sets icons, texts, fonts and visibility in one pass and ends with
 * the menu. Clicks leave through the callbacks in m_actions and do not touch m_state, so the bar
 * follows a click once the caller hands in a new state. The search field must exist before build
 * places it, and build must run before syncAll reaches the widgets.
 */
#include "VelmoraTrovik/museum/page/MuseumTopBar.h"

#include "VelmoraTrovik/designkit/VLDocumentGlass.h"
#include "VelmoraTrovik/designkit/VLDocumentToolbarButton.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/museum/page/MuseumSearchField.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QToolButton>

namespace velmora {

namespace {

// A glass capsule padded 2 around one toolbar button.
QWidget* capsuleAround(QWidget* parent, std::initializer_list<QWidget*> buttons, int spacing)
{
    auto* glass = new VLDocumentGlassCapsule(false, parent);
    glass->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(glass);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(spacing);
    for (QWidget* button : buttons) {
        // The capsule becomes the Qt parent and so the owner of the button. That is why build can
        // create its toolbar buttons without a parent.
        button->setParent(glass);
        row->addWidget(button);
    }
    return glass;
}

} // namespace

MuseumTopBar::MuseumTopBar(
    const MuseumViewContext& context, VLBinding<QString> search, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("museum.top-bar"));
    setFixedHeight(kHeight);
    // Made here rather than in build because it needs the search binding, which is moved into the
    // field and not kept by the bar. The callback is looked up in m_actions at the time of
    // submitting, and an empty one is skipped.
    m_search = new MuseumSearchField(m_context, std::move(search),
        [this] {
            if (m_actions.submitSearch)
                m_actions.submitSearch();
        },
        this);
    build();
    syncAll();
}

MuseumTopBar::~MuseumTopBar() = default;

QIcon MuseumTopBar::symbol(const QString& name, int size) const
{
    // The pixmap is tied to the primary colour of the context and to the current device pixel
    // ratio, so a stored icon goes stale when the context changes. This is why syncAll asks for
    // its icons again instead of reusing them.
    return QIcon(VLSymbols::pixmap(name, MuseumViewKit::primary(m_context), size, devicePixelRatioF()));
}

void MuseumTopBar::build()
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    auto* backGlass = new VLDocumentGlassCircle(true, this);
    backGlass->setFixedSize(34, 34);
    auto* backLayout = new QHBoxLayout(backGlass);
    backLayout->setContentsMargins(0, 0, 0, 0);
    m_back = new QToolButton(backGlass);
    m_back->setObjectName(QStringLiteral("museum.back"));
    m_back->setAutoRaise(true);
    m_back->setFixedSize(34, 34);
    m_back->setFocusPolicy(Qt::NoFocus);
    m_back->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // The callbacks may be left empty. Calling an empty std::function throws, so each handler in
    // build tests its callback first and a click without one does nothing.
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (m_actions.onBack)
            m_actions.onBack();
    });
    backLayout->addWidget(m_back);
    row->addWidget(backGlass);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("museum.title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(m_title);
    // This stretch and the search field further down both have factor 1, so the layout weighs them
    // equally when it hands out spare width.
    row->addStretch(1);

    m_crossProject = new VLDocumentToolbarButton;
    m_crossProject->setObjectName(QStringLiteral("museum.cross-project"));
    connect(m_crossProject, &QAbstractButton::clicked, this, [this] {
        if (m_actions.toggleCrossProject)
            m_actions.toggleCrossProject();
    });
    m_crossGlass = capsuleAround(this, { m_crossProject }, 0);
    row->addWidget(m_crossGlass);

    m_unorganized = new VLDocumentToolbarButton;
    m_unorganized->setObjectName(QStringLiteral("museum.unorganized-queue"));
    connect(m_unorganized, &QAbstractButton::clicked, this, [this] {
        if (m_actions.openUnorganizedQueue)
            m_actions.openUnorganizedQueue();
    });
    // The spinner is a child of the button, not an item of a layout, so syncAll has to position it
    // by hand.
    m_spinner = new VLSpinner(12, m_unorganized);
    // The spinner covers part of the button. Letting mouse events through keeps that spot
    // clickable.
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_unorganizedGlass = capsuleAround(this, { m_unorganized }, 0);
    row->addWidget(m_unorganizedGlass);

    row->addWidget(m_search, 1);

    m_filter = new VLDocumentToolbarButton;
    m_filter->setObjectName(QStringLiteral("museum.filter"));
    connect(m_filter, &QAbstractButton::clicked, this, [this] {
        if (m_actions.toggleFilters)
            m_actions.toggleFilters();
    });
    m_vocabulary = new VLDocumentToolbarButton;
    m_vocabulary->setObjectName(QStringLiteral("museum.vocabulary"));
    connect(m_vocabulary, &QAbstractButton::clicked, this, [this] {
        if (m_actions.toggleVocabulary)
            m_actions.toggleVocabulary();
    });
    m_networkButton = new QToolButton;
    m_networkButton->setObjectName(QStringLiteral("museum.network-actions"));
    m_networkButton->setAutoRaise(true);
    m_networkButton->setFixedSize(30, 30);
    m_networkButton->setFocusPolicy(Qt::NoFocus);
    // InstantPopup opens the menu on press and the button triggers no action of its own, so there
    // is no clicked handler here.
    m_networkButton->setPopupMode(QToolButton::InstantPopup);
    m_networkButton->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; background: transparent; } QToolButton::menu-indicator { image: none; }"));
    m_networkMenu = new QMenu(m_networkButton);
    m_networkMenu->setObjectName(QStringLiteral("museum.network-menu"));
    m_networkButton->setMenu(m_networkMenu);
    row->addWidget(capsuleAround(this, { m_filter, m_vocabulary, m_networkButton }, 2));
}

void MuseumTopBar::setContext(const MuseumViewContext& context)
{
    if (context == m_context)
        return;
    m_context = context;
    m_search->setContext(context);
    syncAll();
}

void MuseumTopBar::setState(const State& state)
{
    if (state == m_state)
        return;
    // This must be worked out before m_state is overwritten. The request is a number whose change
    // is the signal: going from 3 to 4 asks for focus, while a later state that still says 4 but
    // has another record count only syncs the widgets.
    const bool focusAsked = state.searchFocusRequest != m_state.searchFocusRequest;
    m_state = state;
    syncAll();
    if (focusAsked)
        m_search->setFocusRequest(state.searchFocusRequest);
}

void MuseumTopBar::refreshSearch()
{
    m_search->refresh();
}

void MuseumTopBar::setCompactRule(int threshold, int allowance)
{
    // The new rule is applied at once, since a change of threshold may switch the mode without any
    // resize.
    m_threshold = threshold;
    m_allowance = allowance;
    syncCompact();
}

void MuseumTopBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    syncCompact();
}

void MuseumTopBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    syncCompact();
}

void MuseumTopBar::syncCompact()
{
    // With the defaults of 820 and 32, a bar 787 wide gives 819 and is compact, while 788 gives
    // 820 and is not, because the comparison is strict.
    const bool compact = width() + m_allowance < m_threshold;
    if (compact == m_compact)
        return;
    // The flag is stored before syncAll, which reads it to choose the texts. Returning early for
    // an unchanged mode spares a full sync on each step of a window resize.
    m_compact = compact;
    syncAll();
}

void MuseumTopBar::syncAll()
{
    const AppLanguage language = m_context.language;
    auto text = [language](MuseumL10n::Key key, const QStringList& arguments = {}) {
        return MuseumL10n::format(key, language, arguments);
    };
    const QColor secondary = MuseumViewKit::secondary(m_context);

    m_back->setIcon(symbol(QStringLiteral("chevron.left"), 14));
    m_back->setIconSize(QSize(14, 14));
    m_back->setToolTip(text(MuseumL10n::Key::backToRecords));
    m_back->setAccessibleName(m_back->toolTip());

    m_title->setText(text(MuseumL10n::Key::title));
    m_title->setFont(MuseumViewKit::font(m_context, 14, VLFontWeight::semibold));
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, secondary);
    m_title->setPalette(titlePalette);

    m_crossProject->setIcon(symbol(QStringLiteral("arrow.triangle.branch"), 12));
    m_crossProject->setIconSize(QSize(12, 12));
    // In compact mode the visible text goes, but the tooltip and accessible name below stay, so
    // the switch can still be identified.
    m_crossProject->setText(m_compact ? QString() : text(MuseumL10n::Key::crossProjectOnly));
    m_crossProject->setFont(MuseumViewKit::font(
        m_context, 12, m_state.onlyCrossProject ? VLFontWeight::medium : VLFontWeight::regular));
    m_crossProject->setSelected(m_state.onlyCrossProject);
    m_crossProject->setToolTip(text(MuseumL10n::Key::crossProjectHelp));
    m_crossProject->setAccessibleName(text(MuseumL10n::Key::crossProjectOnly));
    m_crossProject->updateGeometry();

    const QString count = QString::number(m_state.unorganizedCount);
    // A running extraction keeps the queue button up even when the count is 0, so its progress
    // stays visible. The capsule is hidden rather than the button, which removes the glass and its
    // padding from the row as well.
    const bool showsQueue = m_state.isExtracting || m_state.unorganizedCount > 0;
    m_unorganizedGlass->setVisible(showsQueue);
    m_unorganized->setFont(MuseumViewKit::font(m_context, 12));
    m_unorganized->setSelected(m_state.showsUnorganizedQueue);
    m_unorganized->setToolTip(text(MuseumL10n::Key::unorganizedQueueButton, { count }));
    m_unorganized->setAccessibleName(m_unorganized->toolTip());
    m_spinner->setVisible(m_state.isExtracting);
    m_spinner->setAnimating(m_state.isExtracting && isVisible());
    m_unorganized->setIconSize(QSize(12, 12));
    if (m_state.isExtracting) {
        // The spinner sits where the icon would be drawn.
        QPixmap room(12, 12);
        // A new QPixmap has undefined content, so it has to be cleared. The blank icon still takes
        // its 12 by 12 space, which keeps the text clear of the spinner.
        room.fill(Qt::transparent);
        m_unorganized->setIcon(QIcon(room));
        const QString done = QString::number(m_state.extractCompleted);
        const QString total = QString::number(m_state.extractTotal);
        // With 3 of 8 done, the compact form reads 3/8. The full form uses a localized sentence,
        // with the stage added when there is one.
        if (m_compact)
            m_unorganized->setText(done + QLatin1Char('/') + total);
        else if (m_state.extractStage)
            m_unorganized->setText(text(MuseumL10n::Key::extractRunningWithStage, { done, total, *m_state.extractStage }));
        else
            m_unorganized->setText(text(MuseumL10n::Key::extractRunning, { done, total }));
    } else {
        m_unorganized->setIcon(symbol(QStringLiteral("sparkles.rectangle.stack"), 12));
        m_unorganized->setText(m_compact ? count : text(MuseumL10n::Key::unorganizedQueueButton, { count }));
    }
    // The size hint depends on the font, icon and text, so this comes after they are set. For a
    // hint 30 high, the top lands at (30 - 12) / 2 + 1 = 10.
    m_spinner->move(VLDocumentToolbarButtonStyle::kHorizontalPadding,
        (m_unorganized->sizeHint().height() - 12) / 2 + 1);
    m_unorganized->updateGeometry();

    m_search->setCompact(m_compact);

    m_filter->setIcon(symbol(QStringLiteral("line.3.horizontal.decrease"), 15));
    m_filter->setIconSize(QSize(15, 15));
    m_filter->setFont(MuseumViewKit::font(m_context, 11, VLFontWeight::medium));
    // The test is whether the optional holds a value, not whether the number is nonzero. A folder
    // choice with nothing selected therefore shows 0, and no folder choice shows no number.
    m_filter->setText(m_state.selectedFolderCount ? QString::number(*m_state.selectedFolderCount) : QString());
    m_filter->setSelected(m_state.filterActive);
    m_filter->setToolTip(text(MuseumL10n::Key::filterHelp));
    m_filter->setAccessibleName(text(MuseumL10n::Key::filterNetwork));
    m_filter->setAccessibleDescription(m_state.folderSummary);
    m_filter->updateGeometry();

    m_vocabulary->setIcon(symbol(QStringLiteral("tag"), 15));
    m_vocabulary->setIconSize(QSize(15, 15));
    m_vocabulary->setSelected(m_state.showsVocabulary);
    m_vocabulary->setToolTip(text(MuseumL10n::Key::vocabularyHelp));
    m_vocabulary->setAccessibleName(text(MuseumL10n::Key::vocabulary));

    m_networkButton->setIcon(symbol(QStringLiteral("ellipsis"), 15));
    m_networkButton->setIconSize(QSize(15, 15));
    m_networkButton->setToolTip(text(MuseumL10n::Key::networkActions));
    m_networkButton->setAccessibleName(m_networkButton->toolTip());
    rebuildMenu();
}

void MuseumTopBar::rebuildMenu()
{
    const AppLanguage language = m_context.language;
    auto text = [language](MuseumL10n::Key key, const QStringList& arguments = {}) {
        return MuseumL10n::format(key, language, arguments);
    };
    // Built once; later calls only retitle, so an action that changes the
    // state while it is triggered is never deleted under itself.
    if (m_networkMenu->actions().isEmpty()) {
        // Takes a pointer to a member of Actions, so one lambda serves all the entries and the
        // callback is read from m_actions when the entry is triggered.
        auto add = [this](const char* name, std::function<void()> Actions::*action) {
            QAction* item = m_networkMenu->addAction(QString());
            item->setObjectName(QString::fromLatin1(name));
            connect(item, &QAction::triggered, this, [this, action] {
                if (m_actions.*action)
                    (m_actions.*action)();
            });
            return item;
        };
        add("museum.network.relayout", &Actions::relayout);
        add("museum.network.unpin", &Actions::unpinAll);
        m_networkMenu->addSeparator();
        add("museum.network.cross-project", &Actions::toggleCrossProject)->setCheckable(true);
        add("museum.network.unorganized", &Actions::openUnorganizedQueue);
        m_networkMenu->addSeparator();
        add("museum.network.refresh", &Actions::refreshRecords);
    }
    // Separators are actions too and take up an index: 0 and 1 are the layout entries, 2 is a
    // separator, 3 and 4 the project and queue entries, 5 a separator, 6 the refresh. Adding or
    // moving an entry above means renumbering the lines below.
    const QList<QAction*> items = m_networkMenu->actions();
    items[0]->setText(text(MuseumL10n::Key::relayout));
    items[1]->setText(text(MuseumL10n::Key::unpinAll));
    items[3]->setText(text(MuseumL10n::Key::crossProjectOnly));
    // setChecked emits toggled but not triggered, so bringing the check mark in line with the
    // state does not run the callback again.
    items[3]->setChecked(m_state.onlyCrossProject);
    items[4]->setText(
        text(MuseumL10n::Key::unorganizedQueueButton, { QString::number(m_state.unorganizedCount) }));
    items[6]->setText(text(MuseumL10n::Key::refreshRecords));
}

} // namespace velmora
