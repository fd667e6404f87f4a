/*
 * Builds the folder manager's window, a sidebar of searchable folder rows beside a page for the
 * selected folder or a new one, and keeps it in step with the model. Input goes to the model's
 * drafts and commands; the model's change signal comes back to sync(), which brings rows, page,
 * icon picker and alerts up to date. Rows, page, learned rules and delete area each have a text
 * key of what they show and are rebuilt when it changes, so typing doesn't destroy the field being
 * typed in. Colours are recorded by ink() and resolved again when the view is shown or its palette
 * changes.
 */
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerView.h"

#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerModel.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerTexts.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerWidgets.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWrappingHStack.h"

#include "VelmoraTrovik/designkit/SettingsControlStyles.h"
#include "VelmoraTrovik/designkit/VLBorderedButton.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLOverlayScrollStyle.h"
#include "VelmoraTrovik/designkit/VLPopoverFrame.h"
#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextDocument>

namespace velmora {

namespace Texts = LongSessionFolderManagerTexts;
using Model = LongSessionFolderManagerModel;
using Prominence = VLBorderedButton::Prominence;
using ButtonRole = VLBorderedButton::Role;

using namespace FolderManagerWidgets;

// Builds the fixed frame once: sidebar, dividing line, header and an empty scroll area for the
// page. Rows and page are left to sync(). The language is read here for the fixed texts, and the
// model must not be null since it is used from the first lines on.
LongSessionFolderManagerView::LongSessionFolderManagerView(
    std::unique_ptr<LongSessionFolderManagerModel> model, QWidget* parent)
    : QWidget(parent), m_model(std::move(model))
{
    setObjectName(QStringLiteral("folderManager"));
    const AppLanguage language = m_model->language();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* sidebar = new RoundedSurface(0, VLColor::vlSidebarSurface(), 1.0, nullptr, 0, this);
    sidebar->setFixedWidth(188);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    QLabel* title
        = makeLabel(Texts::folderListTitle(language), 22, VLFontWeight::bold, VLColor::vlTextPrimary());
    title->setContentsMargins(11, 18, 11, 14);
    side->addWidget(title);

    auto* searchBox = new RoundedSurface(6, VLColor::vlBgMuted(), 1.0, &VLColor::vlBorder(), 0.7, sidebar);
    searchBox->setFixedHeight(28);
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(9, 0, 9, 0);
    searchRow->setSpacing(7);
    auto* glass = new QLabel(searchBox);
    // applyInks() finds this label by its name and gives it the magnifying glass, so renaming it
    // here alone leaves the icon blank.
    glass->setObjectName(QStringLiteral("searchGlass"));
    searchRow->addWidget(glass);
    VelmoraIsolatedTextField::Configuration search;
    search.placeholder = Texts::searchPlaceholder(language);
    search.style = VelmoraIsolatedTextField::Style::plain;
    search.fontSize = 13;
    // The field holds no query of its own: it reads from the model and writes each edit back, and
    // the rows then follow from the filtered names in syncRows().
    search.text = { [this] { return m_model->folderQuery(); },
        [this](const QString& t) { m_model->setFolderQuery(t); } };
    auto* searchField = new VelmoraIsolatedTextField(
        search, [language] { return language; }, searchBox);
    searchField->setObjectName(QStringLiteral("folderSearch"));
    searchRow->addWidget(searchField, 1);
    auto* searchWrap = new QWidget(sidebar);
    auto* searchPad = new QVBoxLayout(searchWrap);
    searchPad->setContentsMargins(10, 0, 10, 10);
    searchPad->addWidget(searchBox);
    side->addWidget(searchWrap);

    auto* rowsScroll = new QScrollArea(sidebar);
    rowsScroll->setFrameShape(QFrame::NoFrame);
    rowsScroll->setWidgetResizable(true);
    rowsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport has a background of its own, which would hide the sidebar's colour behind the
    // rows.
    rowsScroll->viewport()->setAutoFillBackground(false);
    VLOverlayScrollStyle::configure(rowsScroll);
    auto* rowsHost = new QWidget;
    rowsHost->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(rowsHost);
    m_rows->setContentsMargins(8, 0, 8, 8);
    m_rows->setSpacing(2);
    rowsScroll->setWidget(rowsHost);
    // The scroll area fills what it holds; the sidebar's colour shows through instead.
    rowsHost->setAutoFillBackground(false);
    side->addWidget(rowsScroll, 1);

    auto* newFolder = new QPushButton(Texts::newFolder(language), sidebar);
    // The name is also the key by which applyInks() finds the button to draw its plus sign.
    newFolder->setObjectName(QStringLiteral("newFolder"));
    newFolder->setFlat(true);
    newFolder->setCursor(Qt::PointingHandCursor);
    newFolder->setFont(VLFont::system(13, VLFontWeight::regular, language));
    newFolder->setStyleSheet(QStringLiteral(
        "QPushButton { text-align: left; padding: 8px 11px; border: none; background: transparent; }"));
    ink(newFolder, VLColor::vlTextSecondary());
    connect(newFolder, &QPushButton::clicked, this, [this] { m_model->beginCreatingFolder(); });
    auto* newWrap = new QWidget(sidebar);
    auto* newPad = new QVBoxLayout(newWrap);
    newPad->setContentsMargins(10, 0, 10, 12);
    newPad->addWidget(newFolder);
    side->addWidget(newWrap);
    row->addWidget(sidebar);

    auto* line = new RoundedSurface(0, VLColor::vlBorder(), 0.82, nullptr, 0, this);
    line->setFixedWidth(1);
    row->addWidget(line);

    auto* content = new RoundedSurface(0, VLColor::vlBgSurface(), 1.0, nullptr, 0, this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(32, 18, 32, 18);
    header->setSpacing(12);
    m_pageTitle = makeLabel(QString(), 24, VLFontWeight::semibold, VLColor::vlTextPrimary());
    m_pageTitle->setObjectName(QStringLiteral("pageTitle"));
    header->addWidget(m_pageTitle, 1);
    auto* closeButton = new SymbolButton(
        QStringLiteral("xmark"), 11, QSize(30, 30), VLColor::vlTextSecondary(), true, content);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setToolTip(Texts::close(language));
    closeButton->setAccessibleName(Texts::close(language));
    // The model is asked to close instead of the view closing itself, so the decision stays with
    // the model. The Escape shortcut takes the same path.
    connect(closeButton, &QAbstractButton::clicked, this, [this] { m_model->requestClose(); });
    m_closeButton = closeButton;
    header->addWidget(closeButton);
    column->addLayout(header);
    m_pageScroll = new QScrollArea(content);
    m_pageScroll->setFrameShape(QFrame::NoFrame);
    m_pageScroll->setWidgetResizable(true);
    m_pageScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pageScroll->viewport()->setAutoFillBackground(false);
    VLOverlayScrollStyle::configure(m_pageScroll);
    column->addWidget(m_pageScroll, 1);
    row->addWidget(content, 1);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works while the focus is in this view or one of its children, and leaves the key to
    // other parts of the window otherwise.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { m_model->requestClose(); });

    connect(m_model.get(), &Model::changed, this, [this] { sync(); });
    connect(&m_model->settings(), &AppSettings::objectWillChange, this, [this] { sync(); });
    // A drag over the rows changes only how they are painted, so they are redrawn without a sync
    // and without rebuilding any row under the pointer.
    connect(&m_dropTarget, &RecordFolderDropTarget::nameChanged, this, [this] {
        for (FolderRow* r : folderRowsIn(this))
            r->update();
    });
    // Comes last because sync() uses the row layout, title, close button and scroll area made
    // above. The keys for rows and page are never empty, so they can't match the unset ones and
    // this first call builds both.
    sync();
}

// Defaulted here, where the model's header is included, because the unique_ptr needs the complete
// type to delete it.
LongSessionFolderManagerView::~LongSessionFolderManagerView() = default;

// An empty name finds the row of the default folder. Gives null when the folder isn't listed, for
// example because the search filters it out; a matching row that is hidden is passed over.
QWidget* LongSessionFolderManagerView::folderRow(const QString& name) const
{
    for (FolderRow* row : folderRowsIn(this)) {
        if (row->name() == name && !row->isHidden())
            return row;
    }
    return nullptr;
}

// The recorded colours depend on the view, so a new palette means resolving them again.
// applyInks() sets palettes on child widgets and not on the view, so it doesn't bring this handler
// back.
void LongSessionFolderManagerView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyInks();
}

// Colours and icons made during construction are resolved once more here, now that the view is
// being shown and its pixel ratio is that of its window.
void LongSessionFolderManagerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyInks();
}

// Watches the hotword editor to tell the model about its focus and to recolour the box around it.
// The event is passed on, so the editor still handles its focus itself. A page that was replaced
// no longer matches, since m_keywordEditor has been reset or points at the new editor by then.
bool LongSessionFolderManagerView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_keywordEditor
        && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool focused = event->type() == QEvent::FocusIn;
        m_model->setKeywordEditorFocused(focused);
        // The pointer is held as a plain widget, but makeHotwordCard() stores nothing except a
        // RoundedSurface in it, which the cast relies on.
        if (auto* box = static_cast<RoundedSurface*>(m_keywordBox.data()))
            box->setStroke(
                focused ? &VLColor::vlNotebookSpine() : &VLColor::vlBorder(), focused ? 0.85 : 1.0);
    }
    return QWidget::eventFilter(watched, event);
}

// Colours a widget's text and remembers how, so applyInks() can repeat it. It stores the colour's
// address, not a copy: pass one of the lasting VLColor objects, never a temporary. Inking a widget
// twice leaves two records, applied in order, so the later one wins.
void LongSessionFolderManagerView::ink(QWidget* widget, const VLColor& color, qreal opacity)
{
    m_inks.push_back({ widget, &color, opacity });
    QPalette palette = widget->palette();
    const QColor c = colorOf(this, color, opacity);
    // Labels read WindowText, text editors Text and buttons ButtonText, so setting all three lets
    // one call serve each kind. Setting a role without a group covers the disabled state too.
    palette.setColor(QPalette::WindowText, c);
    palette.setColor(QPalette::Text, c);
    palette.setColor(QPalette::ButtonText, c);
    widget->setPalette(palette);
}

// Resolves the recorded colours anew and redraws the two sidebar icons. It runs after each rebuild
// as well, which keeps the list from growing with widgets that are gone.
void LongSessionFolderManagerView::applyInks()
{
    // Records of deleted widgets must go first, because the loop below uses the pointers without a
    // check. Widgets waiting for deleteLater still count as alive and drop out on a later pass.
    std::erase_if(m_inks, [](const Ink& i) { return i.widget.isNull(); });
    for (const Ink& i : m_inks) {
        QPalette palette = i.widget->palette();
        const QColor c = colorOf(this, *i.color, i.opacity);
        palette.setColor(QPalette::WindowText, c);
        palette.setColor(QPalette::Text, c);
        palette.setColor(QPalette::ButtonText, c);
        i.widget->setPalette(palette);
    }
    // Icons are finished pixmaps and don't follow the palette, so they are drawn again with the
    // current colour and pixel ratio.
    if (auto* newFolder = findChild<QPushButton*>(QStringLiteral("newFolder")))
        newFolder->setIcon(QIcon(VLSymbols::pixmap(
            QStringLiteral("plus"), colorOf(this, VLColor::vlTextSecondary()), 13, devicePixelRatioF())));
    if (auto* glass = findChild<QLabel*>(QStringLiteral("searchGlass")))
        glass->setPixmap(VLSymbols::pixmap(QStringLiteral("magnifyingglass"),
            colorOf(this, VLColor::vlTextMuted()), 11, devicePixelRatioF()));
}

// Gives a label without a parent; the layout it is added to takes it over. The model must be set
// already, since the font depends on its language.
QLabel* LongSessionFolderManagerView::makeLabel(
    const QString& text, qreal size, VLFontWeight weight, const VLColor& color, qreal opacity)
{
    auto* label = new QLabel(text);
    // Folder names and learned words come from the user; as plain text, a word such as "<b>" shows
    // as typed instead of being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(VLFont::system(size, weight, m_model->language()));
    ink(label, color, opacity);
    return label;
}

// Also comes without a parent, so the caller has to add it to a layout.
QWidget* LongSessionFolderManagerView::makeDivider(qreal opacity)
{
    auto* divider = new RoundedSurface(0, VLColor::vlBorder(), opacity, nullptr, 0);
    divider->setFixedHeight(1);
    return divider;
}

// The one place where model changes reach the widgets. It may run on every keystroke, so it does
// the costly rebuilding only behind keys and otherwise just refreshes values. The page is rebuilt
// before it is refreshed, because a new page starts with fields and areas that refreshPage() still
// has to fill.
void LongSessionFolderManagerView::sync()
{
    syncRows();
    m_pageTitle->setText(m_model->contentPageTitle());
    m_closeButton->setEnabled(!m_model->isMutatingFolder());
    // With "Work" selected the key is "folder:Work", and "new:Work" while a folder is being
    // created; the default folder gives just "folder:". A rename that changes the selected name
    // therefore rebuilds the page too.
    const QString pageKey
        = (m_model->isCreatingFolder() ? u"new:"_qs : u"folder:"_qs) + m_model->selectedFolder();
    if (pageKey != m_pageKey) {
        // Stored before the rebuild, which itself calls into the model: should that lead back to
        // sync(), the key already matches and no second rebuild starts inside the first.
        m_pageKey = pageKey;
        rebuildPage();
    }
    refreshPage();
    syncPicker();
    syncAlerts();
}

// Rebuilds the rows when the listed names, the default folder's presence or the ability to reorder
// changes. Other changes, such as the selection, only repaint them.
void LongSessionFolderManagerView::syncRows()
{
    const QStringList names = m_model->filteredFolderNames();
    const bool reorder = m_model->isFolderReorderEnabled();
    // With the default folder listed, reordering on and the folders "Work" and "Home", the key is
    // "d|r|" followed by both names, each ending in the separator.
    QString key = (m_model->isDefaultFolderListed() ? u"d|"_qs : u"-|"_qs) + (reorder ? u"r|"_qs : u"-|"_qs);
    // The control character keeps names apart: without it, the lists "ab", "c" and "a", "bc" would
    // give the same key and the rows would not be rebuilt.
    for (const QString& name : names)
        key += name + QChar(0x1F);
    if (key != m_rowsKey) {
        m_rowsKey = key;
        clearLayout(m_rows);
        const auto addRow = [this](const QString& name, bool reorderable) {
            // A row that can't be reordered gets no drop target. That holds for the default folder
            // and, while reordering is off, for the others.
            auto* row = new FolderRow(*m_model, name, reorderable ? &m_dropTarget : nullptr, nullptr);
            connect(
                row, &QAbstractButton::clicked, this, [this, name] { m_model->selectManagerFolder(name); });
            row->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(row, &QWidget::customContextMenuRequested, this, [this, row, name](const QPoint& at) {
                // A folder that can't be deleted has no menu at all, since deleting is its only
                // entry.
                if (!m_model->canDeleteFolder(name))
                    return;
                // The menu belongs to the view and not to the row, so rebuilding the rows while it
                // is open doesn't take it away.
                auto* menu = new QMenu(this);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                QAction* remove = menu->addAction(Texts::deleteFolderMenuItem(m_model->language()));
                // popup() returns at once, so the model may have changed by the time the entry is
                // chosen; the permission is checked again then. The name is captured by value
                // because the row may be gone.
                connect(remove, &QAction::triggered, this, [this, name] {
                    if (m_model->canDeleteFolder(name))
                        m_model->beginDeletingFolder(name);
                });
                menu->popup(row->mapToGlobal(at));
            });
            if (reorderable) {
                new RecordFolderReorderable(
                    row, name, m_dropTarget, [this](const QString& moving, const QString& target) {
                        m_model->reorderFolder(moving, target);
                    });
            }
            m_rows->addWidget(row);
        };
        // The empty name stands for the default folder, which comes first and takes no part in
        // reordering.
        if (m_model->isDefaultFolderListed())
            addRow(QString(), false);
        for (const QString& name : names)
            addRow(name, reorder);
        // Takes up the spare height, so a few rows stay together at the top instead of spreading
        // out.
        m_rows->addStretch(1);
    }
    // Runs even when nothing was rebuilt, because what a row paints, such as its selection, isn't
    // part of the key.
    for (FolderRow* row : folderRowsIn(this))
        row->update();
}

// Wraps content in a rounded card and returns the wrapper, not the card. The trailing widget is
// placed in the title row only, so it needs a title that isn't blank.
QWidget* LongSessionFolderManagerView::makeCard(const QString& title, QWidget* trailing, QWidget* content)
{
    auto* card = new RoundedSurface(16, VLColor::vlBgSurface(), 1.0, &VLColor::vlCardStroke(), 1.0);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const bool showsTitle = !title.trimmed().isEmpty();
    if (showsTitle) {
        auto* titleRow = new QHBoxLayout;
        titleRow->setContentsMargins(24, 15, 24, 0);
        titleRow->setSpacing(12);
        titleRow->addWidget(makeLabel(title, 16, VLFontWeight::semibold, VLColor::vlTextPrimary()));
        titleRow->addStretch(1);
        if (trailing)
            titleRow->addWidget(trailing);
        column->addLayout(titleRow);
        auto* dividerRow = new QHBoxLayout;
        dividerRow->setContentsMargins(24, 6, 24, 6);
        dividerRow->addWidget(makeDivider(0.35));
        column->addLayout(dividerRow);
    }
    auto* body = new QVBoxLayout;
    // Under a title the divider's own margin of 6 gives the distance, so the body adds none;
    // without a title it starts 12 below the card's edge.
    body->setContentsMargins(24, showsTitle ? 0 : 12, 24, 14);
    body->setSpacing(0);
    body->addWidget(content);
    column->addLayout(body);
    auto* wrap = new QWidget;
    auto* pad = new QVBoxLayout(wrap);
    // The gap below a card lies in the wrapper, because the page's column has a spacing of 0.
    pad->setContentsMargins(0, 0, 0, 14);
    pad->addWidget(card);
    return wrap;
}

// Used by the existing folder's page and the new folder's page. The click only flips the model's
// flag; sync() then shows or hides the picker. The emoji itself is filled in by refreshPage().
QWidget* LongSessionFolderManagerView::makeIconButton()
{
    const AppLanguage language = m_model->language();
    auto* tile = new EmojiTile(QSize(36, 36), 20, 6, language);
    tile->setObjectName(QStringLiteral("iconButton"));
    tile->setLook(true, false);
    tile->setToolTip(Texts::changeEmoji(language));
    tile->setAccessibleName(Texts::changeEmoji(language));
    connect(tile, &QAbstractButton::clicked, this,
        [this] { m_model->setShowsIconPicker(!m_model->showsIconPicker()); });
    m_iconTile = tile;
    return tile;
}

// Shared by both pages, as the choice goes to the model's draft in either case.
QWidget* LongSessionFolderManagerView::makePurposeRow()
{
    const AppLanguage language = m_model->language();
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        makeLabel(Texts::summaryModeTitle(language), 13, VLFontWeight::regular, VLColor::vlTextPrimary()));
    QLabel* hint
        = makeLabel(Texts::summaryModeHint(language), 11, VLFontWeight::regular, VLColor::vlTextMuted());
    hint->setWordWrap(true);
    texts->addWidget(hint);
    layout->addLayout(texts);
    layout->addStretch(1);
    auto* picker = new VLSegmentedPicker(
        { { QString(), Texts::summaryModeLastUsed(language) },
            { u"meeting"_qs, Texts::summaryModeMeeting(language) },
            { u"personal"_qs, Texts::summaryModePersonal(language) } },
        Texts::summaryModeTitle(language), [language] { return language; }, row);
    picker->setObjectName(QStringLiteral("purposePicker"));
    connect(picker, &VLSegmentedPicker::valueChosen, this, [this](const QString& value) {
        m_model->setDefaultPromptPurpose(longSessionPromptPurposeFromString(value));
    });
    layout->addWidget(picker);
    m_purposePicker = picker;
    return row;
}

// Shows icon, name, the link to the home page and the default mode of an existing folder. The
// default folder gets a fixed label in place of the name field, so m_nameField stays null for it
// and refreshPage() skips it.
QWidget* LongSessionFolderManagerView::makeIdentityCard()
{
    const AppLanguage language = m_model->language();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(16);
    row->addWidget(makeIconButton());
    if (!m_model->selectedFolder().isEmpty()) {
        VelmoraIsolatedTextField::Configuration name;
        name.placeholder = Texts::folderNamePlaceholder(language);
        name.style = VelmoraIsolatedTextField::Style::plain;
        name.fontSize = 14;
        name.text = { [this] { return m_model->folderNameDraft(); },
            [this](const QString& t) { m_model->setFolderNameDraft(t); } };
        name.isFocused = VLBinding<bool> { [this] { return m_nameFocused; },
            [this](const bool& focused) {
                // Only the step from focused to unfocused commits the name. rebuildPage() resets
                // m_nameFocused first, so an old field that reports its loss of focus late commits
                // nothing while another folder may already be selected.
                const bool lost = m_nameFocused && !focused;
                m_nameFocused = focused;
                if (lost)
                    m_model->commitFolderName();
            } };
        // Submitting commits at once, and leaving the field afterwards commits again, so
        // commitFolderName() has to cope with a name that is already stored.
        name.onSubmit = [this] { m_model->commitFolderName(); };
        auto* field = new VelmoraIsolatedTextField(name, [language] { return language; });
        field->setObjectName(QStringLiteral("folderNameField"));
        m_nameField = field;
        row->addWidget(field, 1);
    } else {
        row->addWidget(makeLabel(Texts::defaultFolderLabel(language), 14, VLFontWeight::regular,
                           VLColor::vlTextPrimary()),
            1);
    }
    auto* home = new QPushButton(Texts::showOnHome(language));
    home->setObjectName(QStringLiteral("showOnHome"));
    home->setFlat(true);
    home->setCursor(Qt::PointingHandCursor);
    home->setFont(VLFont::system(13, VLFontWeight::regular, language));
    // A plain button: its label only, also while pressed.
    home->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; padding: 4px 0; }"));
    ink(home, VLColor::vlTextSecondary());
    connect(home, &QPushButton::clicked, this, [this] { m_model->showOnHome(); });
    row->addWidget(home);
    column->addLayout(row);
    column->addSpacing(8);
    column->addWidget(makeDivider(0.35));
    column->addSpacing(8);
    column->addWidget(makePurposeRow());
    return makeCard(Texts::folderCard(language), nullptr, content);
}

// Builds the editor for the folder's hotwords with its count, save state and buttons. What changes
// later is kept in members, which refreshPage() touches only while m_keywordEditor is set; a new
// member widget of this card belongs under the same condition.
QWidget* LongSessionFolderManagerView::makeHotwordCard()
{
    const AppLanguage language = m_model->language();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(
        makeLabel(Texts::hotwordSeparatorHint(language), 12, VLFontWeight::regular, VLColor::vlTextMuted()));
    header->addStretch(1);
    m_termCount = makeLabel(QString(), 11.5, VLFontWeight::regular, VLColor::vlTextMuted());
    m_termCount->setObjectName(QStringLiteral("termCount"));
    header->addWidget(m_termCount);
    column->addLayout(header);
    QLabel* description
        = makeLabel(Texts::hotwordDescription(language), 12, VLFontWeight::regular, VLColor::vlTextMuted());
    description->setWordWrap(true);
    description->setContentsMargins(0, 5, 0, 12);
    column->addWidget(description);

    auto* box = new RoundedSurface(10, VLColor::vlBgMuted(), 0.54, &VLColor::vlBorder(), 1.0);
    box->setMinimumHeight(220);
    box->setAccessibleName(Texts::hotwordCardTitle(language));
    m_keywordBox = box;
    auto* boxLayout = new QGridLayout(box);
    boxLayout->setContentsMargins(6, 6, 6, 6);
    auto* editor = new QPlainTextEdit(box);
    editor->setObjectName(QStringLiteral("keywordEditor"));
    editor->setAccessibleName(Texts::hotwordCardTitle(language));
    editor->setFrameShape(QFrame::NoFrame);
    editor->setFont(VLFont::system(14, VLFontWeight::regular, language));
    // Leaves the box's own fill visible behind the text, together with the transparent style sheet
    // below.
    editor->viewport()->setAutoFillBackground(false);
    VLOverlayScrollStyle::configure(editor);
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // Filled before textChanged is connected, so loading the draft doesn't send it back to the
    // model as if the user had typed it.
    editor->setPlainText(m_model->keywordDraft());
    ink(editor, VLColor::vlTextPrimary());
    connect(editor, &QPlainTextEdit::textChanged, this,
        [this, editor] { m_model->setKeywordDraft(editor->toPlainText()); });
    m_keywordEditor = editor;
    boxLayout->addWidget(editor, 0, 0);
    // The placeholder lies over the editor in the same grid cell; refreshPage() hides it as soon
    // as the draft has text.
    m_keywordPlaceholder
        = makeLabel(Texts::hotwordPlaceholder(language), 14, VLFontWeight::regular, VLColor::vlTextMuted());
    m_keywordPlaceholder->setParent(box);
    // Lets clicks pass through to the editor beneath, which otherwise would not get the focus when
    // the placeholder is clicked.
    m_keywordPlaceholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_keywordPlaceholder->setContentsMargins(5, 4, 5, 4);
    boxLayout->addWidget(m_keywordPlaceholder, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    editor->installEventFilter(this);
    column->addWidget(box);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 12, 0, 0);
    footer->setSpacing(12);
    auto* clear = new VLBorderedButton(Texts::clearHotwords(language), language, Prominence::bordered);
    clear->setObjectName(QStringLiteral("clearKeywords"));
    // The button only asks. The model clears the hotwords when the question is confirmed, and
    // nothing happens on any other answer.
    connect(clear, &QPushButton::clicked, this, [this, language] {
        askToConfirm(Texts::clearHotwordsTitle(language), Texts::clearHotwordsMessage(language),
            [this] { m_model->clearKeywordsConfirmed(); });
    });
    m_clearKeywords = clear;
    footer->addWidget(clear);
    footer->addStretch(1);
    m_saveState = makeLabel(QString(), 12, VLFontWeight::regular, VLColor::vlTextMuted());
    m_saveState->setObjectName(QStringLiteral("keywordSaveState"));
    footer->addWidget(m_saveState);
    auto* save = new VLBorderedButton(Texts::saveHotwords(language), language, Prominence::prominent);
    save->setObjectName(QStringLiteral("saveKeywords"));
    connect(save, &QPushButton::clicked, this, [this] { m_model->saveKeywordsPressed(); });
    footer->addWidget(save);
    column->addLayout(footer);
    return makeCard(Texts::hotwordCardTitle(language), nullptr, content);
}

// Builds the switch, placed in the card's title row, and an empty body. refreshCorrections() fills
// that body.
QWidget* LongSessionFolderManagerView::makeCorrectionCard()
{
    const AppLanguage language = m_model->language();
    auto* toggle = new SettingsToggleStyle;
    toggle->setObjectName(QStringLiteral("autoCorrectionToggle"));
    toggle->setCheckable(true);
    toggle->setAccessibleName(Texts::autoCorrectionTitle(language));
    // Listens to clicked and not to toggled: refreshCorrections() sets the switch with
    // setChecked(), which emits toggled, and that would come back to the model as a user's choice.
    connect(
        toggle, &QAbstractButton::clicked, this, [this](bool on) { m_model->setAutoCorrectionEnabled(on); });
    m_correctionToggle = toggle;
    auto* content = new QWidget;
    m_correctionBody = new QVBoxLayout(content);
    m_correctionBody->setContentsMargins(0, 0, 0, 0);
    m_correctionBody->setSpacing(0);
    // Real keys start with "on|" or "off|", so this one never matches and the next refresh fills
    // the new, empty body even if the rules are the same as before.
    m_correctionKey = QStringLiteral("(none)");
    return makeCard(Texts::autoCorrectionTitle(language), toggle, content);
}

// Offers name, icon and default mode for a folder that doesn't exist yet. Unlike the identity
// card's field, this one commits nothing on losing focus: the draft becomes a folder only through
// createFolder().
QWidget* LongSessionFolderManagerView::makeNewFolderPage()
{
    const AppLanguage language = m_model->language();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(makeIconButton());
    VelmoraIsolatedTextField::Configuration name;
    name.placeholder = Texts::newFolderNamePlaceholder(language);
    name.style = VelmoraIsolatedTextField::Style::plain;
    name.fontSize = 14;
    name.text = { [this] { return m_model->folderNameDraft(); },
        [this](const QString& t) { m_model->setFolderNameDraft(t); } };
    // Submitting the field doesn't pass through the create button and so doesn't depend on its
    // being enabled; createFolder() must judge the draft itself.
    name.onSubmit = [this] { m_model->createFolder(); };
    auto* field = new VelmoraIsolatedTextField(name, [language] { return language; });
    field->setObjectName(QStringLiteral("newFolderNameField"));
    m_nameField = field;
    row->addWidget(field, 1);
    column->addLayout(row);
    QLabel* hint
        = makeLabel(Texts::newFolderHint(language), 12, VLFontWeight::regular, VLColor::vlTextMuted());
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addWidget(makeDivider(0.35));
    column->addWidget(makePurposeRow());
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto* cancel = new VLBorderedButton(Texts::cancel(language), language, Prominence::bordered);
    cancel->setObjectName(QStringLiteral("cancelNewFolder"));
    connect(cancel, &QPushButton::clicked, this, [this] { m_model->cancelCreatingFolder(); });
    buttons->addWidget(cancel);
    auto* create = new VLBorderedButton(Texts::create(language), language, Prominence::prominent);
    create->setObjectName(QStringLiteral("createFolder"));
    connect(create, &QPushButton::clicked, this, [this] { m_model->createFolder(); });
    m_createButton = create;
    buttons->addWidget(create);
    column->addLayout(buttons);
    return makeCard(Texts::basicsCard(language), nullptr, content);
}

// Replaces the whole page. The members are reset first, then the cards for the current mode set
// those they use, and only then is the old page taken out.
void LongSessionFolderManagerView::rebuildPage()
{
    // The picker goes with the old page's icon tile; sync() decides about it again after the page
    // is filled.
    if (m_picker)
        m_picker->hide();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("folderPage"));
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(32, 0, 32, 28);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    auto* holder = new QWidget(page);
    // Keeps the cards readable in a wide window. In a view 760 wide the column gets 760 - 188 - 1
    // - 64 = 507 and the limit doesn't apply; beyond that it stops growing at 680.
    holder->setMaximumWidth(680);
    holder->setLayout(column);
    outer->addWidget(holder, 1, Qt::AlignTop);
    outer->addStretch(0);
    // The old page's fields go without telling their focus: the new page
    // starts unfocused.
    m_nameFocused = false;
    m_model->setKeywordEditorFocused(false);
    // A null member means "not on this page" to the refresh methods. The new folder's page leaves
    // editor, corrections and delete area null, so the refresh must not find pointers of the page
    // before.
    m_nameField = nullptr;
    m_keywordEditor = nullptr;
    m_correctionBody = nullptr;
    m_deleteBody = nullptr;
    m_createButton = nullptr;
    // The new delete area starts empty, so its key must too; a real key begins with a digit and
    // thus always differs.
    m_deleteKey.clear();
    if (m_model->isCreatingFolder()) {
        column->addWidget(makeNewFolderPage());
    } else {
        column->addWidget(makeIdentityCard());
        column->addWidget(makeHotwordCard());
        column->addWidget(makeCorrectionCard());
        auto* manage = new QWidget;
        m_deleteBody = new QVBoxLayout(manage);
        m_deleteBody->setContentsMargins(0, 0, 0, 0);
        column->addWidget(makeCard(Texts::manageCard(m_model->language()), nullptr, manage));
    }
    column->addStretch(1);
    // The rebuild can start from a click on a button of the old page, which is still running its
    // signal. setWidget() would delete that page at once, so it is taken out first and deleted
    // later.
    if (QWidget* old = m_pageScroll->takeWidget())
        old->deleteLater();
    m_pageScroll->setWidget(page);
    // setWidget() turns the fill on, so it has to be turned off after that call and not before.
    page->setAutoFillBackground(false);
    applyInks();
}

// Writes the model's current values into the page that is there, without rebuilding it. It runs on
// every sync, also for changes that started in these same fields, so each write has to be harmless
// when repeated.
void LongSessionFolderManagerView::refreshPage()
{
    const AppLanguage language = m_model->language();
    if (m_nameField) {
        // The field is locked while a folder operation runs, except on the page for a new folder,
        // where it stays open.
        m_nameField->setEnabled(m_model->isCreatingFolder() || !m_model->isMutatingFolder());
        m_nameField->refresh();
    }
    if (m_iconTile)
        static_cast<QAbstractButton*>(m_iconTile.data())
            ->setText(LongSessionFolderLibrary::validatedIconName(m_model->folderIconDraft()));
    if (m_purposePicker) {
        auto* picker = static_cast<VLSegmentedPicker*>(m_purposePicker.data());
        picker->setCurrentValue(purposeValue(m_model->defaultPromptPurposeDraft()));
        picker->setEnabled(!m_model->isMutatingFolder());
    }
    if (m_createButton)
        m_createButton->setEnabled(m_model->canCreateFolder());
    if (m_keywordEditor) {
        // After typing, editor and draft agree and the editor is left alone. Setting the text
        // regardless would put the caret back to the start and drop the undo history on each
        // keystroke.
        if (m_keywordEditor->toPlainText() != m_model->keywordDraft()) {
            // A change that came from the model must not go back to it through textChanged.
            const QSignalBlocker block(m_keywordEditor);
            m_keywordEditor->setPlainText(m_model->keywordDraft());
        }
        m_keywordPlaceholder->setVisible(m_model->keywordDraft().isEmpty());
        m_termCount->setText(Texts::termCount(language, m_model->keywordTermCount()));
        switch (m_model->keywordSaveState()) {
        case Model::KeywordSaveState::idle:
            m_saveState->clear();
            break;
        case Model::KeywordSaveState::saved:
            m_saveState->setText(Texts::hotwordsSaved(language));
            break;
        case Model::KeywordSaveState::cleared:
            m_saveState->setText(Texts::hotwordsCleared(language));
            break;
        }
        m_clearKeywords->setEnabled(m_model->canClearKeywords());
    }
    refreshCorrections();
    refreshDeleteArea();
}

// Sets the switch on every refresh but rebuilds the list of learned rules only when its key
// changes. Each replacement is one block: the written forms it replaces as chips, an arrow, the
// replacement and its status.
void LongSessionFolderManagerView::refreshCorrections()
{
    if (!m_correctionBody)
        return;
    const AppLanguage language = m_model->language();
    const bool on = m_model->autoCorrectionEnabled();
    static_cast<QAbstractButton*>(m_correctionToggle.data())->setChecked(on);
    // An active switch with the replacement "SO" and one eligible source "esso" counted 3 times
    // gives "on|SO", a separator, "esso", another separator and "3+". Anything newly shown in the
    // list should go into the key as well, or its changes won't appear.
    QString key = on ? u"on|"_qs : u"off|"_qs;
    for (const auto& group : m_model->correctionGroups()) {
        key += group.replacement + QChar(0x1E);
        for (const auto& source : group.sources)
            key += source.source + QChar(0x1F) + QString::number(source.count)
                + (source.isEligible ? u"+"_qs : u"-"_qs);
    }
    if (key == m_correctionKey)
        return;
    m_correctionKey = key;
    clearLayout(m_correctionBody);
    QLabel* explanation = makeLabel(
        on ? Texts::autoCorrectionOnExplanation(language) : Texts::autoCorrectionOffExplanation(language), 12,
        VLFontWeight::regular, VLColor::vlTextMuted());
    explanation->setWordWrap(true);
    explanation->setContentsMargins(0, 2, 0, 10);
    m_correctionBody->addWidget(explanation);
    const auto& groups = m_model->correctionGroups();
    // Without rules there is nothing to clear, so the button at the bottom is left out along with
    // the list.
    if (groups.isEmpty()) {
        QLabel* empty = makeLabel(
            Texts::noActiveCorrections(language), 12.5, VLFontWeight::regular, VLColor::vlTextMuted(), 0.85);
        empty->setObjectName(QStringLiteral("noCorrections"));
        empty->setContentsMargins(0, 10, 0, 10);
        m_correctionBody->addWidget(empty);
        applyInks();
        return;
    }
    // While the switch is off the rules stay listed and can be removed, but look faded: the chip's
    // fill drops from 0.6 to 0.6 × 0.6 = 0.36.
    const qreal listOpacity = on ? 1.0 : 0.6;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const auto group = groups[g];
        auto* block = new QWidget;
        block->setObjectName(QStringLiteral("correctionGroup"));
        auto* flow = new LongSessionWrappingHStack(6, 6, block);
        flow->setContentsMargins(0, 7, 0, 7);
        for (const auto& source : group.sources) {
            auto* chip = new RoundedSurface(
                6, VLColor::vlBgMuted(), 0.6 * listOpacity, &VLColor::vlBorder(), listOpacity);
            chip->setObjectName(QStringLiteral("correctionChip"));
            auto* chipRow = new QHBoxLayout(chip);
            chipRow->setContentsMargins(8, 4, 8, 4);
            chipRow->setSpacing(5);
            chipRow->addWidget(makeLabel(source.source + u" ×"_qs + QString::number(source.count), 12.5,
                VLFontWeight::regular, VLColor::vlTextPrimary(), listOpacity));
            auto* remove
                = new SymbolButton(QStringLiteral("xmark"), 9, QSize(12, 12), VLColor::vlTextMuted(), false);
            remove->setToolTip(Texts::deleteRuleTooltip(language));
            remove->setAccessibleName(Texts::deleteRuleLabel(language));
            // Both words are captured as copies, since the group they come from is gone by the
            // time of the click.
            connect(remove, &QAbstractButton::clicked, this,
                [this, source = source.source, replacement = group.replacement] {
                    m_model->removeCorrection(source, replacement);
                });
            chipRow->addWidget(remove);
            flow->addWidget(chip);
        }
        auto* arrow = new QLabel;
        arrow->setPixmap(VLSymbols::pixmap(QStringLiteral("arrow.right"),
            colorOf(this, VLColor::vlTextMuted(), listOpacity), 11, devicePixelRatioF()));
        flow->addWidget(arrow);
        flow->addWidget(
            makeLabel(group.replacement, 13, VLFontWeight::medium, VLColor::vlTextPrimary(), listOpacity));
        // One eligible source is enough to colour the status as active, even if the group's other
        // sources are still being counted.
        const bool active = std::any_of(
            group.sources.begin(), group.sources.end(), [](const auto& source) { return source.isEligible; });
        flow->addWidget(makeLabel(m_model->correctionGroupStatus(group), 11.5, VLFontWeight::regular,
            active ? VLColor::vlPrimary() : VLColor::vlTextMuted(), listOpacity));
        m_correctionBody->addWidget(block);
        // Dividers stand between groups only: three groups get two.
        if (g + 1 < groups.size()) {
            m_correctionBody->addSpacing(2);
            m_correctionBody->addWidget(makeDivider(0.3));
            m_correctionBody->addSpacing(2);
        }
    }
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 10, 0, 0);
    auto* clear = new VLBorderedButton(Texts::clearLearnedRules(language), language, Prominence::bordered);
    clear->setObjectName(QStringLiteral("clearCorrections"));
    connect(clear, &QPushButton::clicked, this, [this, language] {
        askToConfirm(Texts::clearLearnedRulesTitle(language), Texts::clearLearnedRulesMessage(language),
            [this] { m_model->clearCorrectionsConfirmed(); });
    });
    footer->addWidget(clear);
    footer->addStretch(1);
    m_correctionBody->addLayout(footer);
    applyInks();
}

// Shows one of three states: a note that the folder can't be deleted, a button that opens the
// controls, or the controls with destination and confirmation. The page for a new folder has no
// such area and returns at once.
void LongSessionFolderManagerView::refreshDeleteArea()
{
    if (!m_deleteBody)
        return;
    const AppLanguage language = m_model->language();
    const QString folder = m_model->selectedFolder();
    const bool deletable = m_model->canDeleteFolder(folder);
    const QStringList options = m_model->deleteDestinationOptions(folder);
    // The three flags become digits: a deletable folder with open controls and an allowed
    // confirmation starts with "111", then come the destination and the options. Because the
    // permission to confirm is part of the key, setting the button's state once while building is
    // enough.
    const QString key = QString::number(deletable) + QString::number(m_model->showsDeleteFolderControls())
        + QString::number(m_model->canConfirmDelete()) + m_model->deleteDestination() + QChar(0x1E)
        + options.join(QChar(0x1F));
    if (key == m_deleteKey)
        return;
    m_deleteKey = key;
    clearLayout(m_deleteBody);
    if (!deletable) {
        QLabel* keep
            = makeLabel(Texts::keepOneFolder(language), 12, VLFontWeight::regular, VLColor::vlTextMuted());
        keep->setObjectName(QStringLiteral("keepOneFolder"));
        m_deleteBody->addWidget(keep);
    } else if (!m_model->showsDeleteFolderControls()) {
        auto* row = new QHBoxLayout;
        row->addWidget(
            makeLabel(Texts::deleteClosedHint(language), 12, VLFontWeight::regular, VLColor::vlTextMuted()));
        row->addStretch(1);
        auto* open = new VLBorderedButton(
            Texts::deleteFolderMenuItem(language), language, Prominence::bordered, ButtonRole::destructive);
        open->setObjectName(QStringLiteral("openDeleteControls"));
        connect(open, &QPushButton::clicked, this, [this] { m_model->openDeleteControls(); });
        row->addWidget(open);
        m_deleteBody->addLayout(row);
    } else {
        // The other two states put a single item into this layout, so the spacing matters here
        // only.
        m_deleteBody->setSpacing(12);
        m_deleteBody->addWidget(
            makeLabel(Texts::deleteOpenHint(language), 12, VLFontWeight::regular, VLColor::vlTextMuted()));
        auto* pick = new QHBoxLayout;
        pick->setSpacing(12);
        pick->addWidget(
            makeLabel(Texts::moveDocumentsTo(language), 14, VLFontWeight::regular, VLColor::vlTextPrimary()));
        auto* destinations = new QComboBox;
        destinations->setObjectName(QStringLiteral("deleteDestination"));
        destinations->setMaximumWidth(220);
        // The default folder's name is empty and would show as a blank line, so it gets a label.
        // The real name is kept as item data, which is what goes to the model.
        for (const QString& option : options)
            destinations->addItem(option.isEmpty() ? Texts::defaultFolderLabel(language) : option, option);
        // indexOf() gives -1 for a destination that isn't among the options; raised to 0, the box
        // shows the first option instead of nothing.
        destinations->setCurrentIndex(
            std::max<int>(0, static_cast<int>(options.indexOf(m_model->deleteDestination()))));
        // activated comes only from the user's choice, so setting the index above isn't reported
        // as one. The destination is part of the key, so a choice can rebuild this area; the
        // handler uses nothing after its call to the model.
        connect(destinations, &QComboBox::activated, this, [this, destinations](int index) {
            m_model->setDeleteDestination(destinations->itemData(index).toString());
        });
        pick->addWidget(destinations);
        pick->addStretch(1);
        m_deleteBody->addLayout(pick);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        buttons->addStretch(1);
        auto* cancel = new VLBorderedButton(Texts::cancel(language), language, Prominence::bordered);
        cancel->setObjectName(QStringLiteral("cancelDelete"));
        connect(cancel, &QPushButton::clicked, this, [this] { m_model->closeDeleteControls(); });
        buttons->addWidget(cancel);
        auto* confirm = new VLBorderedButton(
            Texts::deleteFolderConfirm(language), language, Prominence::bordered, ButtonRole::destructive);
        confirm->setObjectName(QStringLiteral("confirmDelete"));
        confirm->setEnabled(m_model->canConfirmDelete());
        connect(confirm, &QPushButton::clicked, this, [this] { m_model->deleteFolder(); });
        buttons->addWidget(confirm);
        m_deleteBody->addLayout(buttons);
    }
    applyInks();
}

// Asks before clearing and returns at once; the answer arrives later through the callback, so a
// caller can't rely on anything being done after the call. The confirming button always reads as
// clearing, which makes this unfit for other questions as it stands.
void LongSessionFolderManagerView::askToConfirm(
    const QString& title, const QString& message, std::function<void()> confirmed)
{
    const AppLanguage language = m_model->language();
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::NoButton, this);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* confirm = box->addButton(Texts::clearConfirm(language), QMessageBox::DestructiveRole);
    box->addButton(Texts::cancel(language), QMessageBox::RejectRole);
    // With the view as context, the callback and the model it uses are no longer reached once the
    // view is gone.
    connect(box, &QMessageBox::buttonClicked, this,
        [confirm, confirmed = std::move(confirmed)](QAbstractButton* b) {
            // Cancelling, also with Escape, reports the other button and so leaves everything as
            // it was.
            if (b == confirm)
                confirmed();
        });
    box->open();
}

// Shows the model's error, if there is one, in a single alert. sync() can run many times while it
// is open, so a second one is held back as long as m_errorAlert is set; an error that arrives
// meanwhile doesn't change the text on screen.
void LongSessionFolderManagerView::syncAlerts()
{
    if (!m_model->operationError() || m_errorAlert)
        return;
    const AppLanguage language = m_model->language();
    auto* box = new QMessageBox(QMessageBox::Warning, Texts::errorAlertTitle(language),
        *m_model->operationError(), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("operationErrorAlert"));
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addButton(Texts::errorAlertButton(language), QMessageBox::RejectRole);
    // However the alert goes, the message goes with it.
    connect(box, &QDialog::finished, this, [this] { m_model->clearOperationError(); });
    // Set before the alert opens, so a sync that happens during opening already finds it.
    m_errorAlert = box;
    box->open();
}

} // namespace velmora
