/*
 * Builds the home page's widgets in the constructor and afterwards adjusts them in place; the
 * dashboard and the folder page both exist from the start, and one of the two is visible. Signals
 * from the view state, the session's view model and the settings all lead to refresh(), which
 * reads the chosen folder and the museum flag afresh and brings the widgets in line with them.
 * Clicks write to the shared state or call out through the dependencies instead of touching the
 * page's widgets. Optional parts come from factories and are left out where a factory is unset.
 * Showing the page or closing the museum starts a delayed release of freed heap memory.
 */
#include "VelmoraTrovik/workbench/home/LongSessionHomePage.h"

#include "VelmoraBase/process/ResidentPages.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/longsession/views/LongSessionTitlebarAccessory.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryListPane.h"
#include "VelmoraTrovik/workbench/home/LongSessionCloudLibraryPromptBanner.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeActions.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFolderLabels.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeWidgets.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchTexts.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Scales the alpha the colour already has instead of replacing it, so a translucent theme colour
// stays translucent: 0.8 with a factor of 0.65 gives 0.52.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

// A widget filled with one theme colour.
class Fill final : public QWidget {
public:
    // Keeps a reference, not a copy, so the colour passed in must outlive the widget.
    Fill(const VLColor& color, QWidget* parent) : QWidget(parent), m_color(color) { }
    // Rejects temporaries at compile time, since the stored reference would dangle after the
    // constructor returned.
    Fill(const VLColor&& color, QWidget* parent) = delete;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The colour is resolved at each paint rather than once, so a repaint after a theme change
        // picks up the new value.
        painter.fillRect(rect(), m_color.resolve(this));
    }

private:
    const VLColor& m_color;
};

// The well of a folder's records: rounded, filled, with a faint edge.
class Well final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(VLColor::vlNotebookWell().resolve(this));
        painter.setPen(QPen(withAlpha(VLColor::vlNotebookEdge().resolve(this), 0.65), 0.5));
        // The inset of 0.25 is half the pen's width of 0.5. It keeps the whole stroke inside the
        // widget: at a width of 100 the path runs from 0.25 to 99.75 and the stroke's outer edges
        // fall on 0 and 100.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 16, 16);
    }
};

} // namespace

// The order matters at the end: refresh() uses the rail, both sets of cards, the museum button and
// the folder widgets without null checks, so the signals are connected and the first refresh runs
// only after all of these exist.
LongSessionHomePage::LongSessionHomePage(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies))
{
    // These four are used without further checks throughout the page. The assertion is active in
    // debug builds only, so callers have to supply them in any case.
    Q_ASSERT(
        m_dependencies.settings && m_dependencies.state && m_dependencies.screen && m_dependencies.actions);
    setObjectName(QStringLiteral("workbench.home"));
    // A moment after the leave: the page's deferred deletes and the last
    // replies of its workers come first; leaves in a row release once.
    m_releaseFreedMemory.setSingleShot(true);
    // Starting a running timer begins the wait again: leaves at 0 ms and 500 ms lead to one
    // release, at 1300 ms.
    m_releaseFreedMemory.setInterval(kReleaseFreedMemoryDelayMs);
    connect(&m_releaseFreedMemory, &QTimer::timeout, this, [] { ResidentPages::releaseFreedHeap(); });
    // The surface is not in a layout of the page. resizeEvent() sizes it by hand, which lets the
    // museum lie over it as a sibling with the same rectangle.
    m_surface = new QWidget(this);
    m_surface->setObjectName(QStringLiteral("home.recordSurface"));
    auto* row = new QHBoxLayout(m_surface);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The rail's content, the home item and the folders, comes with the
    // folder rail; this is its frame.
    m_rail = new Fill(VLColor::vlHomeRail(), m_surface);
    m_rail->setObjectName(QStringLiteral("home.rail"));
    m_rail->setFixedWidth(66);
    if (m_dependencies.makeFolderRail) {
        auto* railLayout = new QVBoxLayout(m_rail);
        railLayout->setContentsMargins(0, 0, 0, 0);
        m_railContent = m_dependencies.makeFolderRail();
        // The factory gets no parent; adding its widget to the layout makes it a child of the
        // rail, which then owns it.
        railLayout->addWidget(m_railContent);
    }
    row->addWidget(m_rail);
    auto* hairline = new Fill(VLColor::vlNotebookEdge(), m_surface);
    hairline->setFixedWidth(1);
    row->addWidget(hairline);
    auto* page = new Fill(VLColor::vlNotebookPage(), m_surface);
    auto* pageLayout = new QHBoxLayout(page);
    // The side margins take 36 of the page's width. A page 1036 wide leaves 1000, of which the
    // column takes 880 and the trailing stretch the remaining 120 or so.
    pageLayout->setContentsMargins(18, 24, 18, 16);
    m_column = new QWidget(page);
    m_column->setMaximumWidth(880);
    auto* columnLayout = new QVBoxLayout(m_column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    // The column grows to 880; the rest of the page stays empty beside it.
    pageLayout->addWidget(m_column, 1);
    pageLayout->addStretch(0);
    row->addWidget(page, 1);

    // The dashboard: until its greeting and statistics come, the creation cards.
    m_dashboard = new QWidget(m_column);
    auto* dashboardLayout = new QVBoxLayout(m_dashboard);
    dashboardLayout->setContentsMargins(0, 0, 0, 0);
    dashboardLayout->setSpacing(0);
    if (m_dependencies.recordsSync) {
        m_cloudLibraryPrompt = new LongSessionCloudLibraryPromptBanner(
            *m_dependencies.recordsSync, m_dependencies.isAppStoreCapturePreview, m_dependencies.language, m_dashboard);
        dashboardLayout->addWidget(m_cloudLibraryPrompt);
    }
    if (m_dependencies.makeGreetingRow) {
        m_greeting = m_dependencies.makeGreetingRow();
        dashboardLayout->addWidget(m_greeting);
        dashboardLayout->addSpacing(18);
    }
    // No folder at all, as opposed to an empty name: wireCards() tells the dashboard's cards from
    // a folder's by whether folder() holds a value.
    m_dashboardCards = new LongSessionHomeCreationCards(m_dependencies.cards, std::nullopt, m_dashboard);
    dashboardLayout->addWidget(m_dashboardCards);
    if (m_dependencies.makeHelpEntry) {
        dashboardLayout->addSpacing(14);
        dashboardLayout->addWidget(m_dependencies.makeHelpEntry(m_dashboard), 0, Qt::AlignLeft);
    }
    dashboardLayout->addSpacing(18);
    if (m_dependencies.makeHistoryList) {
        // The record list on its well, 10 above and below.
        auto* listWell = new Well(m_dashboard);
        listWell->setObjectName(QStringLiteral("home.dashboardWell"));
        auto* listLayout = new QVBoxLayout(listWell);
        listLayout->setContentsMargins(0, 10, 0, 10);
        m_dashboardList = m_dependencies.makeHistoryList(HistoryListContext::home);
        listLayout->addWidget(m_dashboardList);
        // Beside the list's heading, the way to all of it by calendar date:
        // first of the header's tools, so the others keep their places.
        auto* pane = qobject_cast<LongSessionHistoryListPane*>(m_dashboardList);
        if (pane && m_dependencies.openHistory) {
            m_historyButton = new QToolButton(pane);
            m_historyButton->setObjectName(QStringLiteral("home.openHistory"));
            m_historyButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            m_historyButton->setAutoRaise(true);
            m_historyButton->setIconSize(QSize(12, 12));
            connect(m_historyButton, &QToolButton::clicked, this, [this] { m_dependencies.openHistory(); });
            pane->headerToolsSlot()->insertWidget(0, m_historyButton);
        }
        dashboardLayout->addWidget(listWell, 1);
    } else {
        dashboardLayout->addStretch(1);
    }
    columnLayout->addWidget(m_dashboard, 1);
    wireCards(m_dashboardCards);

    // A folder's page.
    m_folderPage = new QWidget(m_column);
    m_folderPage->setObjectName(QStringLiteral("home.folderPage"));
    auto* folderLayout = new QVBoxLayout(m_folderPage);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->setSpacing(0);
    auto* header = new QWidget(m_folderPage);
    header->setFixedHeight(40);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(10);
    m_folderIcon = new QLabel(header);
    m_folderIcon->setTextFormat(Qt::PlainText);
    headerLayout->addWidget(m_folderIcon);
    m_folderTitle = new QLabel(header);
    m_folderTitle->setObjectName(QStringLiteral("home.folderTitle"));
    m_folderTitle->setTextFormat(Qt::PlainText);
    // With the width ignored, the title's text has no say in the layout. Otherwise the text that
    // fitFolderTitle() sets would change the very width it was fitted to.
    m_folderTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerLayout->addWidget(m_folderTitle, 1);
    m_museumButton = new QToolButton(header);
    m_museumButton->setObjectName(QStringLiteral("museum.navigation"));
    m_museumButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_museumButton->setAutoRaise(true);
    // Decided once here, as the factory does not change during the page's life.
    m_museumButton->setVisible(static_cast<bool>(m_dependencies.makeMuseum));
    // The click only raises the flag in the state. The museum is built by syncMuseum() when the
    // state's change signal brings on a refresh, so code elsewhere can open it through the same
    // flag.
    connect(m_museumButton, &QToolButton::clicked, this, [this] {
        m_dependencies.state->update([](LongSessionWorkbenchState::Fields& f) { f.showsDiziRedizo = true; });
    });
    headerLayout->addWidget(m_museumButton);
    folderLayout->addWidget(header);
    folderLayout->addSpacing(16);
    // Cards are made before any folder is chosen, so the loops over both sets need no null check.
    // They hold an empty name as a placeholder, and showFolder() replaces them once the chosen
    // folder differs from theirs.
    m_folderCards = new LongSessionHomeCreationCards(m_dependencies.cards, QString(), m_folderPage);
    folderLayout->addWidget(m_folderCards);
    folderLayout->addSpacing(18);
    auto* well = new Well(m_folderPage);
    auto* wellLayout = new QVBoxLayout(well);
    wellLayout->setContentsMargins(12, 10, 12, 10);
    auto* tools = new QHBoxLayout;
    tools->addStretch(1);
    m_folderSettings = new QToolButton(well);
    m_folderSettings->setObjectName(QStringLiteral("home.folderSettings"));
    m_folderSettings->setFixedSize(28, 28);
    m_folderSettings->setAutoRaise(true);
    m_folderSettings->setIconSize(QSize(12, 12));
    // The folder is looked up at the click, not when the button is made, so the one button serves
    // whichever folder is selected then. With none selected the click does nothing.
    connect(m_folderSettings, &QToolButton::clicked, this, [this] {
        const std::optional<QString> folder
            = m_dependencies.screen->history().historyBrowsing().selectedHistoryFolder;
        if (!folder)
            return;
        // All three fields are set in one update, so the manager is not presented before its
        // initial folder is in place. The name is copied into the lambda.
        m_dependencies.state->update([name = *folder](LongSessionWorkbenchState::Fields& f) {
            f.folderManagerInitialFolder = name;
            f.folderManagerStartsCreating = false;
            f.isFolderManagerPresented = true;
        });
    });
    if (m_dependencies.makeHistoryList) {
        // The folder's records, with the settings button among the list's
        // header tools.
        delete tools;
        wellLayout->setContentsMargins(0, 10, 0, 10);
        m_folderList = m_dependencies.makeHistoryList(HistoryListContext::folder);
        if (auto* pane = qobject_cast<LongSessionHistoryListPane*>(m_folderList))
            pane->headerToolsSlot()->addWidget(m_folderSettings);
        wellLayout->addWidget(m_folderList, 1);
    } else {
        tools->addWidget(m_folderSettings);
        m_folderTools = tools;
        wellLayout->addLayout(tools);
        wellLayout->addStretch(1);
    }
    folderLayout->addWidget(well, 1);
    m_folderPage->hide();
    columnLayout->addWidget(m_folderPage, 1);

    connect(m_dependencies.state, &LongSessionWorkbenchState::changed, this, &LongSessionHomePage::refresh);
    // Both signals have the same signature, so their pointers fit in one list.
    for (const auto signal : { &LongSessionViewModel::statusChanged, &LongSessionViewModel::historyChanged })
        connect(m_dependencies.screen, signal, this, &LongSessionHomePage::refresh);
    connect(m_dependencies.settings, &AppSettings::settingsChanged, this, &LongSessionHomePage::refresh);
    // Brings in texts, icons, the chosen folder and a museum or capture that is already open or
    // running, since no signal reports a state that was there before the connections.
    refresh();
}

LongSessionHomePage::~LongSessionHomePage() = default;

// Calls the factory once per place, because a widget can have only one parent. Nothing records an
// earlier call, so a second one would insert a second set of buttons and panels.
void LongSessionHomePage::mountFolderInsightBatch(const std::function<FolderInsightBatchViews()>& make)
{
    // Every list of records (the dashboard's and the folder page's) gets
    // the batch button among its header tools, before the folder settings
    // where there are any, and the batch's panel right above the list.
    bool mounted = false;
    for (QWidget* list : { m_dashboardList, m_folderList }) {
        auto* pane = qobject_cast<LongSessionHistoryListPane*>(list);
        // The panel needs a box layout around the list to be inserted into. The wells built in the
        // constructor provide one; a missing list, or a widget that is not a list pane, ends up
        // null here and is skipped before the factory is called.
        auto* host = pane && pane->parentWidget() ? qobject_cast<QBoxLayout*>(pane->parentWidget()->layout()) : nullptr;
        if (!host)
            continue;
        const FolderInsightBatchViews views = make();
        QHBoxLayout* tools = pane->headerToolsSlot();
        // The folder settings button sits in the folder list's header only. There the new button
        // takes its index and pushes it one place on; in the dashboard's header indexOf() gives -1
        // and the button goes last.
        const int settings = tools->indexOf(m_folderSettings);
        tools->insertWidget(settings >= 0 ? settings : tools->count(), views.button);
        // Inserting at the list's own index pushes the list down: in a well whose list is at 0,
        // the panel becomes 0 and the list 1.
        host->insertWidget(host->indexOf(pane), views.panel);
        mounted = true;
    }
    // m_folderTools is set only when there is no list factory. If lists exist but none could take
    // the views, nothing is mounted and the factory is not called.
    if (mounted || !m_folderTools)
        return;
    // Without lists, the folder page's heading row holds them.
    const FolderInsightBatchViews views = make();
    // The row holds a stretch at 0 and the settings button at 1, so the new button goes in at 1
    // and the settings move to 2.
    m_folderTools->insertWidget(m_folderTools->indexOf(m_folderSettings), views.button);
    // The cast holds because the settings button is still a child of the well, whose vertical
    // layout the constructor made. The tools row is its item 0, so the panel goes in at 1, above
    // the stretch.
    auto* well = static_cast<QVBoxLayout*>(m_folderSettings->parentWidget()->layout());
    well->insertWidget(well->indexOf(m_folderTools) + 1, views.panel);
}

// Has to be called once for each cards object, including those showFolder() puts in later. The
// cards are captured as a plain pointer, which is sound because they are the sender: the
// connections end with them, and also with the actions object, which is the context.
void LongSessionHomePage::wireCards(LongSessionHomeCreationCards* cards)
{
    LongSessionHomeActions* actions = m_dependencies.actions;
    connect(cards, &LongSessionHomeCreationCards::recordPressed, actions,
        [actions, cards] { actions->pressRecordCard(cards->folder()); });
    connect(cards, &LongSessionHomeCreationCards::notePressed, actions,
        [actions, cards] { actions->createManualNote(cards->folder()); });
    // Recording and notes pass the optional folder on as it is, while importing has separate calls
    // for a given folder and for the general workspace.
    connect(cards, &LongSessionHomeCreationCards::importPressed, actions, [actions, cards] {
        if (cards->folder())
            actions->openUploadFromFolder(*cards->folder());
        else
            actions->openUploadWorkspace();
    });
}

// Can be run at any time and any number of times, since each step compares with or overwrites what
// is there. The last three calls keep their order: showFolder() may replace the folder's cards,
// and syncActiveRecorders() then has to see the new ones.
void LongSessionHomePage::refresh()
{
    const AppLanguage language = m_dependencies.language();
    // Without a commands object there is nothing to forbid a note, so the card stays enabled.
    const bool canNote = !m_dependencies.commands || m_dependencies.commands->canCreateManualNote();
    const bool importable = !m_dependencies.screen->isLiveActive();
    for (LongSessionHomeCreationCards* cards : { m_dashboardCards, m_folderCards }) {
        cards->setCanCreateManualNote(canNote);
        cards->setImportEnabled(importable);
        cards->retranslate();
    }
    m_rail->setAccessibleName(LongSessionHomeTexts::railAccessibilityLabel(language));
    m_museumButton->setText(LongSessionHomeTexts::museumTitle(language));
    m_museumButton->setToolTip(LongSessionHomeTexts::museumHelp(language));
    m_museumButton->setFont(VLFont::system(12, VLFontWeight::medium, language));
    // The pixmap is drawn in a fixed colour and for one pixel ratio, so it is made again at each
    // refresh to follow the theme and the screen.
    m_museumButton->setIcon(QIcon(VLSymbols::pixmap(
        QStringLiteral("link"), VLColor::vlTextSecondary().resolve(this), 12, devicePixelRatioF())));
    if (m_historyButton) {
        m_historyButton->setText(WorkbenchTexts::openHistory(language));
        m_historyButton->setToolTip(WorkbenchTexts::openHistoryHelp(language));
        m_historyButton->setAccessibleName(WorkbenchTexts::openHistory(language));
        m_historyButton->setFont(VLFont::system(12, VLFontWeight::medium, language));
        m_historyButton->setIcon(QIcon(VLSymbols::pixmap(
            QStringLiteral("calendar"), VLColor::vlTextSecondary().resolve(this), 12, devicePixelRatioF())));
    }
    m_folderSettings->setToolTip(LongSessionHomeTexts::folderSettings(language));
    m_folderSettings->setAccessibleName(LongSessionHomeTexts::folderSettings(language));
    m_folderSettings->setIcon(QIcon(VLSymbols::pixmap(
        QStringLiteral("gearshape"), VLColor::vlTextSecondary().resolve(this), 12, devicePixelRatioF())));
    showFolder(m_dependencies.screen->history().historyBrowsing().selectedHistoryFolder);
    syncActiveRecorders();
    syncMuseum();
}

// Gives each set of cards a recorder of its own while a capture runs and takes it away afterwards.
// Cards that already match are left alone, so the frequent refreshes during a capture do not
// rebuild the recorder.
void LongSessionHomePage::syncActiveRecorders()
{
    const bool live = m_dependencies.screen->isLiveCaptureActive() && m_dependencies.makeActiveRecorder;
    for (LongSessionHomeCreationCards* cards : { m_dashboardCards, m_folderCards }) {
        if (live && !cards->activeRecorder())
            cards->setActiveRecorder(m_dependencies.makeActiveRecorder());
        else if (!live && cards->activeRecorder())
            cards->setActiveRecorder(nullptr);
    }
}

void LongSessionHomePage::showFolder(const std::optional<QString>& folder)
{
    const AppLanguage language = m_dependencies.language();
    // Remembered for resizeEvent(), which refits the title only while a folder is shown.
    m_shownFolder = folder;
    m_dashboard->setVisible(!folder);
    m_folderPage->setVisible(folder.has_value());
    if (!folder)
        return;
    // The folder page's cards file their records in this folder.
    if (m_folderCards->folder() != folder) {
        // The folder is given to the cards when they are built, so another folder means new cards.
        // A refresh with the same folder keeps the present ones.
        auto* cards = new LongSessionHomeCreationCards(m_dependencies.cards, folder, m_folderPage);
        // The layout hands back the old cards' item, which is ours to delete.
        delete static_cast<QVBoxLayout*>(m_folderPage->layout())->replaceWidget(m_folderCards, cards);
        // Deleted later rather than at once, as this may run inside a signal that the old cards
        // are still emitting.
        m_folderCards->deleteLater();
        m_folderCards = cards;
        // refresh() has already made its pass over the old cards by now, so the new ones get their
        // connections and both switches here. Their recorder follows from syncActiveRecorders().
        wireCards(cards);
        cards->setCanCreateManualNote(
            !m_dependencies.commands || m_dependencies.commands->canCreateManualNote());
        cards->setImportEnabled(!m_dependencies.screen->isLiveActive());
    }
    m_folderIcon->setText(LongSessionFolderLabels::folderIcon(*m_dependencies.settings, *folder));
    m_folderIcon->setFont(VLFont::emoji(26, language));
    m_folderIcon->setAccessibleName(QString());
    // The full title is kept apart from the label's text, which may be cut: a later widening has
    // to start from the whole title.
    m_fullTitle = LongSessionFolderLabels::folderTitle(*folder, language);
    fitFolderTitle();
}

void LongSessionHomePage::fitFolderTitle()
{
    const AppLanguage language = m_dependencies.language();
    const int available = m_folderTitle->width();
    // Shrinks to 0.88 of its size before it is cut to one line.
    const auto fontAt = [language](qreal size) { return VLFont::system(size, VLFontWeight::semibold, language); };
    // The size lies between 22 and 22 × 0.88 = 19.36. A title still too wide at the smallest size
    // is shortened with an ellipsis below.
    m_titleSize = LongSessionHomeWidgets::fittingFontSize(m_fullTitle, available, 22, 0.88, fontAt);
    const QFont font = fontAt(m_titleSize);
    m_folderTitle->setFont(font);
    QPalette palette = m_folderTitle->palette();
    palette.setColor(QPalette::WindowText, VLColor::vlTextPrimary().resolve(this));
    m_folderTitle->setPalette(palette);
    m_folderTitle->setText(
        QFontMetrics(font).elidedText(m_fullTitle, Qt::ElideRight, std::max(0, available)));
    // Assistive technology gets the whole title even when the visible one is cut.
    m_folderTitle->setAccessibleName(m_fullTitle);
}

// Brings the museum in line with the state's flag: builds it when the flag is set and there is
// none, removes it when the flag is cleared, and otherwise leaves it as it is. Without a factory
// the flag has no effect.
void LongSessionHomePage::syncMuseum()
{
    const bool shows = m_dependencies.state->fields().showsDiziRedizo && m_dependencies.makeMuseum;
    if (shows && !m_museum) {
        // The hooks hold guarded pointers because the museum may call them after the session, the
        // state or the actions object is gone. The query then answers false and the other two do
        // nothing.
        QPointer<const LongSessionViewModel> screen(m_dependencies.screen);
        MuseumHooks hooks;
        hooks.isLiveCaptureActive = [screen] { return screen && screen->isLiveCaptureActive(); };
        hooks.onClose = [state = QPointer<LongSessionWorkbenchState>(m_dependencies.state)] {
            if (state)
                state->update([](LongSessionWorkbenchState::Fields& f) { f.showsDiziRedizo = false; });
        };
        hooks.onOpenRecord = [actions = QPointer<LongSessionHomeActions>(m_dependencies.actions)](
                                 const QUrl& directory) {
            if (actions)
                actions->openRecordFromMuseum(directory);
        };
        m_museum = m_dependencies.makeMuseum(std::move(hooks));
        // Setting a parent hides a widget, so show() has to come after it; raise() then puts the
        // museum above the surface.
        m_museum->setParent(this);
        m_museum->setGeometry(rect());
        m_museum->show();
        m_museum->raise();
        // A museum page that wants its top bar in the window's title strip
        // offers it as "titlebarStrip"; the strip goes with the page.
        if (auto* strip = m_museum->property("titlebarStrip").value<QWidget*>()) {
            auto* accessory = new LongSessionTitlebarAccessory(m_museum, strip, WindowToolbarRecord::none());
            accessory->update(true, 52, true);
        }
    } else if (!shows && m_museum) {
        // onClose clears the flag, and that change can lead straight here while the museum's own
        // handler is still running, so the deletion waits for the event loop.
        m_museum->deleteLater();
        // Cleared at once, without waiting for the deletion, so that reopening in the meantime
        // builds a new museum and resizeEvent() leaves the old one alone.
        m_museum = nullptr;
        m_releaseFreedMemory.start();
    }
    // Under the museum the page keeps its place, unseen and out of reach.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_surface->graphicsEffect());
    if (shows && !effect) {
        effect = new QGraphicsOpacityEffect(m_surface);
        effect->setOpacity(0);
        m_surface->setGraphicsEffect(effect);
    } else if (!shows && effect) {
        // The widget owns its effect, so setting null also deletes it.
        m_surface->setGraphicsEffect(nullptr);
    }
    // Zero opacity does not stop input by itself: disabling keeps keys and focus away from the
    // children, and the attribute below keeps the mouse away.
    m_surface->setEnabled(!shows);
    m_surface->setAttribute(Qt::WA_TransparentForMouseEvents, shows);
}

// Runs for the first showing too, not only on a return; the release is then merely scheduled like
// any other.
void LongSessionHomePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Back from a record or another page.
    m_releaseFreedMemory.start();
}

void LongSessionHomePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The surface goes first, since the title's width comes from the layouts inside it and the
    // refit below reads that width.
    m_surface->setGeometry(rect());
    if (m_museum)
        m_museum->setGeometry(rect());
    if (m_shownFolder)
        fitFolderTitle();
}

} // namespace velmora
