/*
 * Builds the keyword library as a panel around a lazily filled list: data comes down through
 * setInputs, and what the user does goes back up through optional callbacks. The panel works out
 * the edit right in sync, writes it into the list's inputs and sets its own controls under
 * m_applying, so that its own changes are not reported as the user's. The list compares a key of
 * its inputs and context with the last one built and, when they differ, filters the rows into
 * m_rows and gives their ids to the column. The column then asks for row widgets by index into
 * m_rows, so that list and the column's rows must stay in the same order. Row widgets come and go
 * with scrolling, and lookups by keyword id find nothing while a row has none.
 */
#include "VelmoraTrovik/museum/page/MuseumVocabularyPanel.h"

#include "VelmoraTrovik/designkit/VLLazyColumn.h"
#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/museum/keywords/MuseumKeywordPalette.h"
#include "VelmoraTrovik/museum/page/MuseumRowStyle.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Put on a row's frame with the id of the keyword it shows.
const char* kKeywordProperty = "museumKeywordID";
// Carries the row's hasExclusions flag on the "…" button from makeRow to madeMenu, which is given
// only the button and the keyword.
const char* kExclusionsProperty = "museumKeywordHasExclusions";

// One list row: the row button and its "…" menu, over the selection fill.
class MuseumVocabularyRowFrame final : public QWidget {
public:
    MuseumVocabularyRowFrame(QColor fill, QWidget* parent)
        : QWidget(parent)
        , m_fill(fill)
    {
    }
    // The fill doubles as the selection flag: makeRow passes Qt::transparent, whose alpha is 0,
    // for a row that is not selected.
    bool highlighted() const { return m_fill.alpha() > 0; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!highlighted())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(shape, m_fill);
    }

private:
    QColor m_fill;
};

// Once a menu is set, Qt would draw an arrow on the button. The "…" button gets its menu only at
// the first press, so without the second rule its look would change then.
const QString kIconButtonStyle = QStringLiteral(
    "QToolButton { border: none; background: transparent; } QToolButton::menu-indicator { image: none; }");

// Makes a flat button whose help text is both its tooltip and its accessible name. An invalid
// colour, the default, stands for the context's primary colour. `size` is the size of the drawn
// symbol, while the icon's slot stays 15 wide: the 13 used for the "…" button gives a smaller
// symbol in the same slot, as QIcon does not enlarge a pixmap.
QToolButton* iconButton(const QString& symbol, const QString& help, const MuseumViewContext& context,
    QWidget* parent, QColor color = {}, int size = 15)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(26, 26);
    // A press or Tab leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(kIconButtonStyle);
    button->setIcon(QIcon(VLSymbols::pixmap(symbol, color.isValid() ? color : MuseumViewKit::primary(context),
        size, button->devicePixelRatioF())));
    button->setIconSize(QSize(15, 15));
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

// Changes one role in a copy of the label's own palette, so its other colours stay as they are.
void colorLabel(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

// The list.

MuseumVocabularyList::MuseumVocabularyList(
    const MuseumViewContext& context, Clock& clock, MuseumKeywordActions actions, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_clock(clock)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("museum.vocabulary.list"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    MuseumRowList::Look look;
    look.trailingInset = 1;
    look.searchesSiblings = true;
    const MuseumRowList list = MuseumRowList::make(this, m_clock, look);
    // The column is built on this scroll area, so it has to be set first. The column's delegate
    // ignores the widget passed to it and makes a new row each time. Its 36 matches the minimum
    // height set in makeRow, and the two should change together.
    m_scroll = list.scroll;
    // A row is made for its keyword and goes when it leaves the view's
    // reach: its menus and actions hold the keyword it shows.
    m_column = new VLLazyColumn(*m_scroll,
        VLLazyColumn::Delegate {
            [this](VLLazyColumn&, int index, QWidget*) { return makeRow(m_rows[index]); },
            [](int) { return 36; },
        },
        VLLazyColumn::Look { 0, 0, true }, list.page);
    m_column->setObjectName(QStringLiteral("museum.vocabulary.rows"));
    // Index 0 puts the column ahead of anything the made layout already holds.
    list.rows->insertWidget(0, m_column);
    column->addWidget(m_scroll);
}

MuseumVocabularyList::~MuseumVocabularyList() = default;

QColor MuseumVocabularyList::dotColor(const MuseumKeyword& keyword, const MuseumViewContext& context)
{
    // Tests whether there is a slot, not its value, so a slot holding 0 still gets its palette
    // colour.
    if (!keyword.colorSlot)
        return MuseumViewKit::secondary(context, 0.4);
    return MuseumKeywordPalette::color(*keyword.colorSlot, context.dark());
}

// Cheap to call with unchanged data: the inputs are stored each time, but rebuild returns early
// when the key is the same.
void MuseumVocabularyList::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    rebuild();
}

// The context is part of the key, so a change of language or appearance makes the rows again.
void MuseumVocabularyList::setContext(const MuseumViewContext& context)
{
    m_context = context;
    rebuild();
}

// Brings the rows in line with the inputs. Changing the search from "c" to "ca" gives a new key,
// one more build and new rows; setting "ca" again leaves the rows and the build count alone.
void MuseumVocabularyList::rebuild()
{
    // m_built starts empty, and an empty optional equals no key, so the first call builds even
    // with default inputs.
    const Key key { m_inputs.presentation.id(), m_inputs.mode, m_inputs.search, m_inputs.selectedID,
        m_inputs.canEdit, m_context };
    // Keyed on the presentation's id, not its rows: nothing else rebuilds it.
    if (m_built == key)
        return;
    m_built = key;
    ++m_builds;
    // The delegate reads this list by index, so it has to be replaced before setRows, and the ids
    // below are taken from it in the same order.
    m_rows = m_inputs.presentation.filtered(m_inputs.mode, m_inputs.search);
    std::vector<VLLazyColumn::Row> rows;
    rows.reserve(m_rows.size());
    for (const MuseumVocabularyRow& row : std::as_const(m_rows))
        rows.push_back(VLLazyColumn::Row { 0, row.keyword.id, 0 });
    m_column->setAccessibleName(MuseumL10n::format(MuseumL10n::Key::keywords, m_context.language));
    // What each row shows may have changed with the key: every row is made
    // again, near the view only.
    m_column->clear();
    m_column->setRows(std::move(rows));
}

// Adds the commands that fit the keyword's state. A pending keyword is offered both include and
// disable, otherwise an enabled one gets only disable and a disabled one only include. Edit, merge
// and delete are there for each. A pending keyword with exclusions thus gets six commands and a
// separator.
void MuseumVocabularyList::fillMenu(QMenu* menu, const MuseumKeyword& keyword, bool hasExclusions) const
{
    const AppLanguage language = m_context.language;
    // `action` points to a member of MuseumKeywordActions and is looked up when the item is
    // triggered, so one helper serves all the commands and an unset callback makes its item do
    // nothing. The item keeps its own copy of the keyword and does not depend on m_rows.
    auto add = [&](MuseumL10n::Key key, std::function<void(const MuseumKeyword&)> MuseumKeywordActions::*action) {
        QAction* item = menu->addAction(MuseumL10n::format(key, language));
        connect(item, &QAction::triggered, this, [this, keyword, action] {
            if (m_actions.*action)
                (m_actions.*action)(keyword);
        });
        return item;
    };
    const bool pending = keyword.isPending();
    if (pending || !keyword.enabled)
        add(MuseumL10n::Key::includeInNetwork, &MuseumKeywordActions::onEnable);
    add(MuseumL10n::Key::editNameAliases, &MuseumKeywordActions::onEdit);
    if (hasExclusions)
        add(MuseumL10n::Key::restoreKeywordAnnotations, &MuseumKeywordActions::onRecover);
    if (keyword.enabled || pending)
        add(MuseumL10n::Key::disable, &MuseumKeywordActions::onDisable);
    add(MuseumL10n::Key::mergeInto, &MuseumKeywordActions::onMerge);
    menu->addSeparator();
    // The one use of the item that add returns: its object name tells this command from the
    // others.
    add(MuseumL10n::Key::deleteKeyword, &MuseumKeywordActions::onDelete)->setObjectName(QStringLiteral("destructive"));
}

// Makes the whole row: the button that takes the click, the "…" button and the context menu. `row`
// refers into m_rows, which the next rebuild replaces, so the handlers capture the keyword by
// value.
QWidget* MuseumVocabularyList::makeRow(const MuseumVocabularyRow& row)
{
    const MuseumKeyword& keyword = row.keyword;
    // The selected id has a "k:" prefix: keyword "7" is highlighted when selectedID is "k:7". With
    // no selection the comparison is false for each row.
    const bool highlighted = m_inputs.selectedID == QStringLiteral("k:") + keyword.id;
    auto* frame = new MuseumVocabularyRowFrame(
        highlighted ? MuseumViewKit::accent(m_context, 0.12) : QColor(Qt::transparent), m_column);
    frame->setObjectName(QStringLiteral("museum.vocabulary.row.") + keyword.id);
    frame->setProperty(kKeywordProperty, keyword.id);
    // Read back by isHighlighted.
    frame->setProperty("highlighted", highlighted);
    frame->setMinimumHeight(36);
    auto* line = new QHBoxLayout(frame);
    line->setContentsMargins(0, 2, 4, 2);
    line->setSpacing(4);

    auto* button = new MuseumRowButton(m_context, frame);
    button->setObjectName(QStringLiteral("museum.vocabulary.row-button"));
    button->setAccessibleName(keyword.name);
    button->content()->setContentsMargins(6, 0, 6, 0);
    button->setMinimumHeight(28);
    button->addDot(dotColor(keyword, m_context), QStringLiteral("museum.vocabulary.dot"));
    button->addTitle(keyword.name, QStringLiteral("museum.vocabulary.name"));
    // Without an occurrence count the note is left out. With 12 occurrences and 5 records it reads
    // "12 / 5".
    if (row.occurrences) {
        button->addNote(QString::number(*row.occurrences) + QStringLiteral(" / ") + QString::number(row.records), 11,
            QStringLiteral("museum.vocabulary.counts"));
    }
    connect(button, &QAbstractButton::clicked, this, [this, keyword] {
        // Candidates and disabled keywords open the editor.
        if (keyword.isMaintained()) {
            if (m_actions.onReveal)
                m_actions.onReveal(keyword);
        } else if (m_actions.onEdit) {
            m_actions.onEdit(keyword);
        }
    });
    line->addWidget(button, 1);

    // The dimming without edit rights is drawn into the pixmap. It stays right because canEdit is
    // in the list's key, so a change makes the row again.
    auto* more = iconButton(QStringLiteral("ellipsis"),
        MuseumL10n::format(MuseumL10n::Key::manageKeyword, m_context.language, { keyword.name }), m_context,
        frame, MuseumViewKit::secondary(m_context, m_inputs.canEdit ? 1.0 : 0.4), 13);
    more->setObjectName(QStringLiteral("museum.vocabulary.more"));
    more->setPopupMode(QToolButton::InstantPopup);
    // The menu is made at the first press, not with the row: a search key
    // makes every row near the view again.
    more->setProperty(kExclusionsProperty, row.hasExclusions);
    connect(more, &QToolButton::pressed, this, [this, more, keyword] {
        // Once the button has its menu, InstantPopup opens it without help; going on here would
        // open it a second time.
        if (more->menu())
            return;
        madeMenu(more, keyword);
        // This press found no menu to pop up, so it is opened by hand. The call returns only when
        // the menu has closed, and the chosen command may have replaced the row by then, so add
        // nothing after it that uses the button.
        more->showMenu();
    });
    more->setEnabled(m_inputs.canEdit);
    line->addWidget(more, 0, Qt::AlignVCenter);

    // The context menu offers the same commands, none without edit rights.
    frame->setContextMenuPolicy(Qt::CustomContextMenu);
    // With this policy the button leaves the request to its parent, so a right click on it reaches
    // the frame's handler below.
    button->setContextMenuPolicy(Qt::NoContextMenu);
    connect(frame, &QWidget::customContextMenuRequested, this, [this, frame, keyword, exclusions = row.hasExclusions](QPoint at) {
        QMenu context(frame);
        if (m_inputs.canEdit)
            fillMenu(&context, keyword, exclusions);
        // Without edit rights the menu was not filled, and a right click shows nothing.
        if (!context.actions().isEmpty())
            context.exec(frame->mapToGlobal(at));
    });
    return frame;
}

// The pair of 0 and keyword id is the one rebuild gives each row, so both places have to change
// together.
QWidget* MuseumVocabularyList::row(const QString& keywordID) const
{
    return m_column->widgetFor(0, keywordID);
}

MuseumRowButton* MuseumVocabularyList::rowButton(const QString& keywordID) const
{
    QWidget* made = row(keywordID);
    return made ? made->findChild<MuseumRowButton*>() : nullptr;
}

QToolButton* MuseumVocabularyList::menuButton(const QString& keywordID) const
{
    QWidget* made = row(keywordID);
    return made ? made->findChild<QToolButton*>(QStringLiteral("museum.vocabulary.more")) : nullptr;
}

// Returns the button's menu, making it the first time. setMenu does not take ownership, so the
// button is also made the parent: the menu goes with its row, and a row made again starts without
// one and cannot show commands for an earlier state.
QMenu* MuseumVocabularyList::madeMenu(QToolButton* more, const MuseumKeyword& keyword) const
{
    if (QMenu* made = more->menu())
        return made;
    auto* menu = new QMenu(more);
    menu->setObjectName(QStringLiteral("museum.vocabulary.menu"));
    fillMenu(menu, keyword, more->property(kExclusionsProperty).toBool());
    more->setMenu(menu);
    return menu;
}

// Gives the menu without a press, through the same madeMenu a press uses, so a later press finds
// it made. Null while the row has no widget. m_rows is searched because filling the menu needs the
// whole keyword, not just its id.
QMenu* MuseumVocabularyList::commandMenu(const QString& keywordID) const
{
    QToolButton* more = menuButton(keywordID);
    if (!more)
        return nullptr;
    for (const MuseumVocabularyRow& row : m_rows) {
        if (row.keyword.id == keywordID)
            return madeMenu(more, row.keyword);
    }
    return nullptr;
}

// Read from m_rows and not from the widgets, so rows out of view are included.
QStringList MuseumVocabularyList::rowIDs() const
{
    QStringList ids;
    for (const MuseumVocabularyRow& row : m_rows)
        ids.push_back(row.keyword.id);
    return ids;
}

// Reads the widget, not the inputs: the result is also false for a selected keyword whose row has
// no widget now.
bool MuseumVocabularyList::isHighlighted(const QString& keywordID) const
{
    QWidget* made = row(keywordID);
    return made && made->property("highlighted").toBool();
}

// An invalid colour means that the row has no widget now.
QColor MuseumVocabularyList::dotColor(const QString& keywordID) const
{
    QWidget* made = row(keywordID);
    auto* dot = made ? made->findChild<MuseumColorDot*>() : nullptr;
    return dot ? dot->color() : QColor();
}

// The panel.

MuseumVocabularyPanel::MuseumVocabularyPanel(
    const MuseumViewContext& context, Clock& clock, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("museum.vocabulary-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_savingSpinner = new VLSpinner(14, this);
    // The help text is empty here and for the close button; applyTexts sets both in the current
    // language.
    m_add = iconButton(QStringLiteral("plus"), QString(), m_context, this);
    m_add->setObjectName(QStringLiteral("museum.vocabulary.add"));
    connect(m_add, &QToolButton::clicked, this, [this] {
        if (m_actions.add)
            m_actions.add();
    });
    m_close = iconButton(QStringLiteral("xmark"), QString(), m_context, this);
    m_close->setObjectName(QStringLiteral("museum.vocabulary.close"));
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_actions.close)
            m_actions.close();
    });
    header->addWidget(m_title);
    header->addWidget(m_savingSpinner);
    header->addStretch(1);
    header->addWidget(m_add);
    header->addWidget(m_close);
    column->addLayout(header);

    // The segment values are the list modes as text, turned back with toInt when a tab is chosen.
    // The titles stay empty until applyTexts.
    m_tabs = new VLSegmentedPicker({ { QStringLiteral("0"), QString() }, { QStringLiteral("1"), QString() },
                                       { QStringLiteral("2"), QString() } },
        QString(), [this] { return m_context.language; }, this);
    m_tabs->setObjectName(QStringLiteral("museum.vocabulary.tabs"));
    // Only reports the chosen mode: the list changes when inputs with the new mode come back
    // through setInputs.
    connect(m_tabs, &VLSegmentedPicker::valueChosen, this, [this](const QString& value) {
        if (!m_applying && m_actions.setMode)
            m_actions.setMode(value.toInt());
    });
    column->addWidget(m_tabs);

    m_candidateRow = new QWidget(this);
    m_candidateRow->setObjectName(QStringLiteral("museum.vocabulary.finding"));
    auto* candidateLine = new QHBoxLayout(m_candidateRow);
    candidateLine->setContentsMargins(0, 0, 0, 0);
    candidateLine->setSpacing(6);
    m_candidateSpinner = new VLSpinner(12, m_candidateRow);
    m_candidateText = new QLabel(m_candidateRow);
    m_candidateText->setTextFormat(Qt::PlainText);
    candidateLine->addWidget(m_candidateSpinner);
    candidateLine->addWidget(m_candidateText, 1);
    column->addWidget(m_candidateRow);

    // The callbacks are copied from the member, as the constructor's argument has been moved from.
    m_list = new MuseumVocabularyList(m_context, clock, m_actions.keywords, this);
    column->addWidget(m_list, 1);

    m_divider = new QWidget(this);
    m_divider->setFixedHeight(1);
    // A plain QWidget paints its Window colour only with this on; applyTexts sets the colour.
    m_divider->setAutoFillBackground(true);
    column->addWidget(m_divider);

    m_discover = new QCheckBox(this);
    m_discover->setObjectName(QStringLiteral("museum.vocabulary.discover"));
    // The box has already changed when this runs. With false stored, a click gives `on` as true,
    // the box goes back to false, and true is reported; it turns on when sync gets inputs that say
    // so. Setting it back emits toggled again, and m_applying makes that nested call return at
    // once.
    connect(m_discover, &QCheckBox::toggled, this, [this](bool on) {
        if (m_applying)
            return;
        // The box shows the stored value until the model saved the change.
        m_applying = true;
        m_discover->setChecked(m_inputs.discoversKeywords);
        m_applying = false;
        if (m_actions.setDiscoversKeywords)
            m_actions.setDiscoversKeywords(on);
    });
    m_verbs = new QCheckBox(this);
    m_verbs->setObjectName(QStringLiteral("museum.vocabulary.verbs"));
    // Takes the same steps as the box above, for includesVerbs.
    connect(m_verbs, &QCheckBox::toggled, this, [this](bool on) {
        if (m_applying)
            return;
        m_applying = true;
        m_verbs->setChecked(m_inputs.includesVerbs);
        m_applying = false;
        if (m_actions.setIncludesVerbs)
            m_actions.setIncludesVerbs(on);
    });
    column->addWidget(m_discover);
    column->addWidget(m_verbs);
    m_undo = new QPushButton(this);
    m_undo->setObjectName(QStringLiteral("museum.vocabulary.undo"));
    connect(m_undo, &QPushButton::clicked, this, [this] {
        if (m_actions.undo)
            m_actions.undo();
    });
    column->addWidget(m_undo, 0, Qt::AlignLeft);
    // Both need the widgets made above. With default inputs no snapshot is loaded, so the editing
    // controls start disabled.
    applyTexts();
    sync();
}

MuseumVocabularyPanel::~MuseumVocabularyPanel() = default;

// The list gets the context first and builds once for it. The sync that follows gives it the same
// inputs again, so its key matches and there is no second build.
void MuseumVocabularyPanel::setContext(const MuseumViewContext& context)
{
    if (context == m_context)
        return;
    m_context = context;
    m_list->setContext(context);
    applyTexts();
    sync();
}

// Sets what depends on language, colours or fonts, while values and enabled states are left to
// sync. The icons are drawn again because their colour is part of the pixmap.
void MuseumVocabularyPanel::applyTexts()
{
    const AppLanguage language = m_context.language;
    auto text = [language](MuseumL10n::Key key) { return MuseumL10n::format(key, language); };
    m_title->setText(text(MuseumL10n::Key::keywords));
    m_title->setFont(MuseumViewKit::font(m_context, 13, VLFontWeight::semibold));
    colorLabel(m_title, MuseumViewKit::primary(m_context));
    for (QToolButton* button : { m_add, m_close }) {
        const bool adds = button == m_add;
        button->setIcon(QIcon(VLSymbols::pixmap(adds ? QStringLiteral("plus") : QStringLiteral("xmark"),
            MuseumViewKit::primary(m_context), 15, devicePixelRatioF())));
        const QString help = text(adds ? MuseumL10n::Key::addKeyword : MuseumL10n::Key::closeVocabulary);
        button->setToolTip(help);
        button->setAccessibleName(help);
    }
    // The order has to follow the picker's values: the title at index 1 belongs to the segment
    // "1", which setMode reports as mode 1.
    const std::array<MuseumL10n::Key, 3> tabs { MuseumL10n::Key::enabled, MuseumL10n::Key::candidates,
        MuseumL10n::Key::disabled };
    for (int index = 0; index < 3; ++index)
        m_tabs->segment(index)->setText(text(tabs[size_t(index)]));
    m_tabs->setAccessibleName(text(MuseumL10n::Key::vocabularyTabs));
    m_candidateText->setText(text(MuseumL10n::Key::findingCandidates));
    m_candidateText->setFont(MuseumViewKit::font(m_context, 11));
    colorLabel(m_candidateText, MuseumViewKit::secondary(m_context));
    QPalette line = m_divider->palette();
    line.setColor(QPalette::Window, MuseumViewKit::primary(m_context, 0.1));
    m_divider->setPalette(line);
    m_discover->setText(text(MuseumL10n::Key::discoverWords));
    m_verbs->setText(text(MuseumL10n::Key::includeVerbs));
    m_undo->setText(text(MuseumL10n::Key::undoVocabulary));
}

void MuseumVocabularyPanel::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    sync();
}

// Sets the controls from m_inputs and may be called at any time after construction.
void MuseumVocabularyPanel::sync()
{
    const bool editable = canEdit();
    // A canEdit set by the caller in the list's inputs has no effect: the copy gets the panel's
    // own rule.
    MuseumVocabularyList::Inputs list = m_inputs.list;
    list.canEdit = editable;
    m_list->setInputs(std::move(list));
    m_savingSpinner->setVisible(m_inputs.saving);
    m_savingSpinner->setAnimating(m_inputs.saving);
    m_add->setEnabled(editable);
    // setChecked emits toggled when it changes a box, and the handler would take that for an edit
    // and report it. The flag has to cover all three calls.
    m_applying = true;
    m_tabs->setCurrentValue(QString::number(m_inputs.list.mode));
    m_discover->setChecked(m_inputs.discoversKeywords);
    m_verbs->setChecked(m_inputs.includesVerbs);
    m_applying = false;
    m_discover->setEnabled(editable);
    m_verbs->setEnabled(editable);
    m_undo->setEnabled(editable && m_inputs.canUndo);
    // On the other two tabs the progress row stays hidden even while the vocabulary is loading.
    const bool finding = m_inputs.list.mode == MuseumVocabularyPresentation::candidatesMode && m_inputs.vocabularyIsLoading;
    m_candidateRow->setVisible(finding);
    m_candidateSpinner->setAnimating(finding);
}

} // namespace velmora
