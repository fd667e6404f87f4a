/*
 * Builds the widgets above an open record and above the history browser. The record header keeps
 * two forms in one column, a full row and a reduced line with a find row under it, and switches
 * between them by visibility alone, so their contents survive the switch. State arrives through
 * setters, while clicks leave as signals and change nothing here by themselves. Texts, fonts and
 * icon pixmaps are worked out afresh in the refresh methods, which have to run again after a
 * change of language, and of palette where nothing here reacts to it. Empty layouts serve as slots
 * into which other code puts its own widgets.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLDocumentGlass.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFrameTexts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegion>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

AppLanguage languageOf(const LanguageProvider& language)
{
    return language();
}

// The pixmap is drawn once, in the colour `parent` resolves to at this moment, and does not follow
// a later palette change; LongSessionHeaderActions::refresh draws it again.
QToolButton* makeSymbolButton(const QString& name, const QString& symbol, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(QIcon(VLSymbols::pixmap(symbol, VLColor::vlTextPrimary().resolve(parent), 16, 2.0)));
    return button;
}

constexpr int kBackDiameter = 34;
constexpr int kBackGlyph = 14;

// The reduced form's document line. Its height follows what it shows: 32
// points with the metadata alone; with the tabs or the pane's tools in it
// (or when asked for), 52 and 8 under them. The height is its size hint, so
// the layouts above pick up a change once the line is laid out, at a tool
// shown or hidden as at a call.
class DocumentLine final : public QWidget {
public:
    static constexpr int kShort = 32;
    static constexpr int kTall = 52 + 8;

    explicit DocumentLine(QWidget* parent) : QWidget(parent)
    {
        // With a fixed vertical policy the layout above gives the line exactly its hinted height,
        // so changing the hint is enough to resize it.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Where the tabs and the tools go; the line is tall while either shows
    // a widget.
    void watchSlots(QLayout* tabs, QLayout* tools)
    {
        // The line only looks at these layouts and does not own them. Until they are set both are
        // null, which counts as showing nothing.
        m_tabs = tabs;
        m_tools = tools;
    }
    void setTallAsked(bool tall)
    {
        if (m_tallAsked == tall)
            return;
        m_tallAsked = tall;
        // The margin is brought into step before the layout above is told of the new hint, so that
        // content and height change together.
        placeContent();
        updateGeometry();
    }

    // The width still comes from the row's content; only the height is replaced, by 60 when tall
    // or 32 when short. The minimum hint below uses the same heights, so the line cannot be
    // squeezed between the two.
    QSize sizeHint() const override { return { QWidget::sizeHint().width(), isTall() ? kTall : kShort }; }
    QSize minimumSizeHint() const override
    {
        return { QWidget::minimumSizeHint().width(), isTall() ? kTall : kShort };
    }

protected:
    bool event(QEvent* event) override
    {
        // A tool shown or hidden in a slot asks the line for a layout.
        if (event->type() == QEvent::LayoutRequest)
            placeContent();
        return QWidget::event(event);
    }

private:
    bool shows(const QLayout* slot) const
    {
        if (!slot)
            return false;
        for (int i = 0; i < slot->count(); ++i) {
            // Spacers and nested layouts have no widget and are skipped, so only widgets placed
            // directly in the slot can make the line tall.
            const QWidget* widget = slot->itemAt(i)->widget();
            // Visibility is asked relative to the line. A plain isVisible() would be false for
            // every tool while the reduced form is hidden, and the line would report the short
            // height just before being shown.
            if (widget && widget->isVisibleTo(this))
                return true;
        }
        return false;
    }
    // The request can only add height: after setTallAsked(false) the line stays tall as long as a
    // slot shows a widget.
    bool isTall() const { return m_tallAsked || shows(m_tabs) || shows(m_tools); }
    // The content keeps to the top 52 points of a tall line; a margin set
    // again unchanged asks for no layout.
    void placeContent()
    {
        if (QLayout* row = layout()) {
            // Tall: 60 points less the 8 at the bottom leaves 52 for the content. Short: no
            // margin, so the content has all 32. Changing the margin invalidates the layout and
            // brings another LayoutRequest here; that pass finds the margins equal and ends.
            const QMargins margins(0, 0, 0, isTall() ? 8 : 0);
            if (row->contentsMargins() != margins)
                row->setContentsMargins(margins);
        }
    }

    const QLayout* m_tabs = nullptr;
    const QLayout* m_tools = nullptr;
    bool m_tallAsked = false;
};

} // namespace

// The glass circle is the item placed in `row`, and the button is its child. Hiding or moving the
// returned button alone therefore leaves the circle where it is.
QToolButton* addDocumentBackButton(QHBoxLayout* row, const QString& objectName, QWidget* parent)
{
    auto* glass = new VLDocumentGlassCircle(true, parent);
    glass->setFixedSize(kBackDiameter, kBackDiameter);
    auto* layout = new QHBoxLayout(glass);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new QToolButton(glass);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setFixedSize(kBackDiameter, kBackDiameter);
    button->setIconSize(QSize(kBackGlyph, kBackGlyph));
    // Reached by Tab, never taken by a click.
    button->setFocusPolicy(Qt::TabFocus);
    button->setCursor(Qt::PointingHandCursor);
    // The focus ring's radius is half the diameter, 34 / 2 = 17, which makes the border a circle
    // that matches the glass.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                         "QToolButton:focus { border: 2px solid palette(highlight); "
                                         "border-radius: %1px; }")
            .arg(kBackDiameter / 2));
    // The mask cuts off the corners of the 34 by 34 square, so presses there miss the button. It
    // is not worked out again on a resize and relies on the fixed size set above.
    button->setMask(QRegion(0, 0, kBackDiameter, kBackDiameter, QRegion::Ellipse));
    layout->addWidget(button);
    row->addWidget(glass);
    setDocumentBackIcon(button);
    return button;
}

// The pixmap is made for the button's present colour and pixel ratio, so this has to be called
// again when either changes. The header does so from refresh().
void setDocumentBackIcon(QToolButton* button)
{
    button->setIcon(QIcon(VLSymbols::pixmap(QStringLiteral("chevron.left"),
        VLColor::vlTextPrimary().resolve(button), kBackGlyph, button->devicePixelRatioF())));
}

// Without the microphone m_microphone stays null, microphoneButton() returns null and
// microphoneRequested is not emitted. Callers have to allow for that.
LongSessionHeaderActions::LongSessionHeaderActions(
    bool withMicrophone, LanguageProvider language, QWidget* parent)
    : QWidget(parent), m_language(std::move(language))
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_capsule = new VLDocumentGlassCapsule(false, this);
    outer->addWidget(m_capsule);
    auto* row = new QHBoxLayout(m_capsule);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    if (withMicrophone) {
        m_microphone
            = makeSymbolButton(QStringLiteral("long-session-microphone"), QStringLiteral("mic"), m_capsule);
        row->addWidget(m_microphone);
        connect(m_microphone, &QToolButton::clicked, this, &LongSessionHeaderActions::microphoneRequested);
    }
    m_displayToggle = new QToolButton(m_capsule);
    m_displayToggle->setObjectName(QStringLiteral("long-session-display-mode"));
    m_displayToggle->setAutoRaise(true);
    row->addWidget(m_displayToggle);
    // The slot is a layout inside the row, between the toggle and the copy button. It repeats the
    // row's spacing of 2 so that widgets added later sit as close together as the fixed buttons.
    m_slot = new QHBoxLayout;
    m_slot->setContentsMargins(0, 0, 0, 0);
    m_slot->setSpacing(2);
    row->addLayout(m_slot);
    m_copy = new QToolButton(m_capsule);
    m_copy->setObjectName(QStringLiteral("long-session-header-copy"));
    m_copy->setAutoRaise(true);
    row->addWidget(m_copy);
    connect(m_copy, &QToolButton::clicked, this, &LongSessionHeaderActions::copyRequested);
    m_delete = new QToolButton(m_capsule);
    m_delete->setObjectName(QStringLiteral("delete-current-session"));
    m_delete->setAutoRaise(true);
    row->addWidget(m_delete);
    // A click only asks. The toggle keeps its text and icon until the owner answers with
    // setMinimal().
    connect(
        m_displayToggle, &QToolButton::clicked, this, &LongSessionHeaderActions::displayModeToggleRequested);
    connect(m_delete, &QToolButton::clicked, this, &LongSessionHeaderActions::deleteRequested);
    // Has to come last, since refresh() uses the toggle, copy and delete buttons without checking
    // for null.
    refresh();
}

LongSessionHeaderActions::~LongSessionHeaderActions() = default;

// Like the setters below, it stores the state and redraws everything through refresh(). An
// unchanged value returns early, so repeated calls do not render the icons again.
void LongSessionHeaderActions::setMinimal(bool minimal)
{
    if (m_minimal == minimal)
        return;
    m_minimal = minimal;
    refresh();
}

void LongSessionHeaderActions::setCanDelete(bool canDelete)
{
    if (m_canDelete == canDelete)
        return;
    m_canDelete = canDelete;
    refresh();
}

void LongSessionHeaderActions::setCopiesStructured(bool structured)
{
    if (m_copiesStructured == structured)
        return;
    m_copiesStructured = structured;
    refresh();
}

// May be called on a group without a microphone: the values are kept and refresh() passes over
// them.
void LongSessionHeaderActions::setMicrophone(bool retry, const QString& title)
{
    if (m_retry == retry && m_microphoneTitle == title)
        return;
    m_retry = retry;
    m_microphoneTitle = title;
    refresh();
}

// Derives the whole look from the stored flags, so it can be called at any time and in any number.
// This class does not react to palette or language changes itself; its owner has to call this, as
// LongSessionWorkspaceHeader::refresh() does.
void LongSessionHeaderActions::refresh()
{
    const AppLanguage language = languageOf(m_language);
    // The mode the toggle switches to.
    const QString mode = m_minimal ? LongSessionFrameTexts::standardMode(language)
                                   : LongSessionFrameTexts::simpleMode(language);
    m_displayToggle->setText(mode);
    m_displayToggle->setAccessibleName(mode);
    m_displayToggle->setToolTip(mode.toHtmlEscaped());
    m_displayToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The icon shows the target mode, as the text does: with m_minimal true the button offers the
    // standard mode and shows the split rectangle.
    m_displayToggle->setIcon(QIcon(VLSymbols::pixmap(
        m_minimal ? QStringLiteral("rectangle.split.2x1") : QStringLiteral("rectangle"),
        VLColor::vlTextSecondary().resolve(this), 15, 2.0)));
    m_displayToggle->setFont(VLFont::system(12, VLFontWeight::medium, language));
    m_delete->setText(LongSessionFrameTexts::deleteRecord(language));
    m_delete->setAccessibleName(LongSessionFrameTexts::deleteRecord(language));
    m_delete->setToolTip(LongSessionFrameTexts::deleteRecord(language).toHtmlEscaped());
    m_delete->setFont(VLFont::system(12, VLFontWeight::medium, language));
    // The button is hidden, not disabled, so the layout closes the gap and the capsule needs less
    // width.
    m_delete->setVisible(m_canDelete);
    const QString copy = LongSessionFrameTexts::copyRecord(language, m_copiesStructured);
    m_copy->setIcon(QIcon(
        VLSymbols::pixmap(QStringLiteral("doc.on.doc"), VLColor::vlTextSecondary().resolve(this), 15, 2.0)));
    m_copy->setToolTip(copy.toHtmlEscaped());
    m_copy->setAccessibleName(copy);
    if (m_microphone) {
        const QString symbol = m_retry ? QStringLiteral("arrow.clockwise") : QStringLiteral("mic");
        m_microphone->setIcon(
            QIcon(VLSymbols::pixmap(symbol, VLColor::vlTextPrimary().resolve(this), 16, 2.0)));
        m_microphone->setAccessibleName(m_microphoneTitle);
        m_microphone->setToolTip(m_microphoneTitle.toHtmlEscaped());
    }
}

LongSessionWorkspaceHeader::LongSessionWorkspaceHeader(LanguageProvider language, QWidget* parent)
    : QWidget(parent), m_language(std::move(language))
{
    setObjectName(QStringLiteral("workbench.workspaceHeader"));
    // With a Maximum policy the size hint is the upper limit, so spare height goes to the widgets
    // around the header and not into it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_full = new QWidget(this);
    m_full->setObjectName(QStringLiteral("long-session-document-header"));
    m_full->setMinimumHeight(56);
    auto* row = new QHBoxLayout(m_full);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(10);
    m_back = addDocumentBackButton(row, QStringLiteral("workspace.back"), m_full);
    // The title and its pencil on one flat button that asks for a rename.
    auto* control = new QPushButton(m_full);
    control->setObjectName(QStringLiteral("workspace.titleControl"));
    control->setFlat(true);
    control->setCursor(Qt::PointingHandCursor);
    // The button has no text of its own, as title and pencil are child labels. This minimum keeps
    // it tall enough to press.
    control->setMinimumHeight(28);
    control->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* label = new QHBoxLayout(control);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(8);
    m_title = new QLabel(control);
    m_title->setObjectName(QStringLiteral("workspace.title"));
    m_title->setTextFormat(Qt::PlainText);
    // The labels cover the button, so they let mouse events through; otherwise a press on the
    // title text would not reach it.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(m_title);
    m_pencil = new QLabel(control);
    m_pencil->setObjectName(QStringLiteral("workspace.titlePencil"));
    m_pencil->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(m_pencil);
    // Takes up the spare width, which keeps the pencil right after the title while the whole width
    // stays clickable.
    label->addStretch(1);
    m_titleControl = control;
    row->addWidget(control, 1);
    connect(control, &QPushButton::clicked, this, &LongSessionWorkspaceHeader::renameRequested);
    m_updateSlot = new QHBoxLayout;
    m_updateSlot->setContentsMargins(0, 0, 0, 0);
    row->addLayout(m_updateSlot);
    // Passes on m_language because the constructor's parameter has already been moved from.
    m_actions = new LongSessionHeaderActions(false, m_language, m_full);
    row->addWidget(m_actions);
    column->addWidget(m_full);

    auto* line = new DocumentLine(this);
    m_reducedRow = line;
    m_reducedRow->setObjectName(QStringLiteral("workspace.reducedHeader"));
    auto* reducedRow = new QHBoxLayout(m_reducedRow);
    reducedRow->setContentsMargins(0, 0, 0, 0);
    m_metadata = new QLabel(m_reducedRow);
    m_metadata->setObjectName(QStringLiteral("long-session-document-metadata"));
    m_metadata->setTextFormat(Qt::PlainText);
    reducedRow->setSpacing(12);
    m_tabsSlot = new QHBoxLayout;
    m_tabsSlot->setContentsMargins(0, 0, 0, 0);
    m_tabsSlot->setSpacing(8);
    reducedRow->addLayout(m_tabsSlot);
    // The stretch gives the metadata all the spare width, so the tabs stay at the leading end and
    // the tools at the trailing end.
    reducedRow->addWidget(m_metadata, 1, Qt::AlignLeading | Qt::AlignVCenter);
    m_toolsSlot = new QHBoxLayout;
    m_toolsSlot->setContentsMargins(0, 0, 0, 0);
    reducedRow->addLayout(m_toolsSlot);
    // Has to follow the creation of both slots, since the line keeps the pointers it is given
    // here.
    line->watchSlots(m_tabsSlot, m_toolsSlot);
    column->addWidget(m_reducedRow);
    // Starts in the full form, in agreement with m_reduced being false; the find row is hidden
    // below for the same reason.
    m_reducedRow->hide();
    m_findRow = new QWidget(this);
    m_findRow->setObjectName(QStringLiteral("workspace.findRow"));
    m_findSlot = new QVBoxLayout(m_findRow);
    m_findSlot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_findRow);
    m_findRow->hide();

    connect(m_back, &QToolButton::clicked, this, &LongSessionWorkspaceHeader::backRequested);
    refresh();
}

LongSessionWorkspaceHeader::~LongSessionWorkspaceHeader() = default;

void LongSessionWorkspaceHeader::setReduced(bool reduced)
{
    m_reduced = reduced;
    m_full->setVisible(!reduced);
    m_reducedRow->setVisible(reduced);
    m_findRow->setVisible(reduced);
}

void LongSessionWorkspaceHeader::setDocumentLineTall(bool tall)
{
    // The cast holds because the constructor is the only place that sets m_reducedRow, and it
    // stores a DocumentLine there. Putting another widget in that field would break this.
    static_cast<DocumentLine*>(m_reducedRow)->setTallAsked(tall);
}

void LongSessionWorkspaceHeader::setTitle(const QString& title)
{
    m_title->setText(title);
}

// `editor` must not be null. Inserting it in the row makes it a child of the full form. The back
// circle is item 0 and the title control item 1, so the editor lands at 2, with the same stretch
// of 1, and takes over the same room when the two are swapped.
void LongSessionWorkspaceHeader::setTitleEditor(QWidget* editor)
{
    m_titleEditor = editor;
    if (auto* row = qobject_cast<QHBoxLayout*>(m_full->layout()))
        row->insertWidget(row->indexOf(m_titleControl) + 1, editor, 1);
    editor->hide();
}

// Exactly one of the control and the editor is meant to show. Set the editor first, because
// without one the control is hidden and nothing takes its place.
void LongSessionWorkspaceHeader::setEditingTitle(bool editing)
{
    m_titleControl->setVisible(!editing);
    if (m_titleEditor)
        m_titleEditor->setVisible(editing);
}

void LongSessionWorkspaceHeader::setTitleAccessibleName(const QString& name)
{
    m_titleControl->setAccessibleName(name);
    // A tooltip guesses whether its text is rich text. Escaped, a name such as <b>x</b> shows its
    // brackets instead of turning bold.
    m_titleControl->setToolTip(name.toHtmlEscaped());
}

void LongSessionWorkspaceHeader::setMetadata(const QString& metadata)
{
    m_metadata->setText(metadata);
}

void LongSessionWorkspaceHeader::setDeleting(bool deleting)
{
    // Qt disables children along with their parent, so this one call reaches the back button, the
    // title control or its editor, and the actions. The document line and the find row are
    // siblings and keep their own state.
    m_full->setEnabled(!deleting);
}

// Leaves the title, the metadata and the title control's accessible name as they were set. After a
// language change the caller has to supply any of these that depend on the language.
void LongSessionWorkspaceHeader::refresh()
{
    const AppLanguage language = languageOf(m_language);
    const QString back = LongSessionFrameTexts::backToHome(language);
    m_back->setToolTip(back.toHtmlEscaped());
    m_back->setAccessibleName(back);
    setDocumentBackIcon(m_back);
    m_title->setFont(VLFont::system(17, VLFontWeight::medium, language));
    // Starts from the label's own palette so that the other roles are kept. Setting it sends the
    // palette change to the label, not to this header, so changeEvent() does not call refresh() in
    // a circle.
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, VLColor::vlTextPrimary().resolve(this));
    m_title->setPalette(titlePalette);
    m_pencil->setPixmap(VLSymbols::pixmap(
        QStringLiteral("pencil"), VLColor::vlTextMuted().resolve(this), 11, devicePixelRatioF()));
    m_metadata->setFont(VLFont::system(12, VLFontWeight::regular, language));
    m_actions->refresh();
}

void LongSessionWorkspaceHeader::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Colours and pixel ratio may have changed while the header was hidden, or differ from those
    // at construction, so the pixmaps are made again on each show.
    refresh();
}

void LongSessionWorkspaceHeader::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Only the palette is followed here; a language change needs an explicit refresh().
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

// The provider is copied, not moved, into m_language because the body still calls `language` and
// hands it to the picker.
LongSessionHistoryToolbar::LongSessionHistoryToolbar(LanguageProvider language, QWidget* parent)
    : QWidget(parent), m_language(language)
{
    setObjectName(QStringLiteral("workbench.historyToolbar"));
    setMinimumHeight(32);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 0);
    row->setSpacing(8);
    const AppLanguage shown = language();
    m_tabs = new VLSegmentedPicker(
        {
            { kRecordTab, LongSessionFrameTexts::recordTab(shown) },
            { kUploadTab, LongSessionFrameTexts::uploadTab(shown) },
            { kRecentFilesTab, LongSessionFrameTexts::recentFilesTab(shown) },
        },
        LongSessionFrameTexts::recentFilesTab(shown), language, this);
    // Chosen before the signal is connected below, so setting the initial tab cannot be reported
    // as the user's choice.
    m_tabs->setCurrentValue(kRecentFilesTab);
    row->addWidget(m_tabs);
    row->addStretch(1);
    row->addSpacing(4);
    m_updateSlot = new QHBoxLayout;
    m_updateSlot->setContentsMargins(0, 0, 0, 0);
    row->addLayout(m_updateSlot);
    connect(m_tabs, &VLSegmentedPicker::valueChosen, this, &LongSessionHistoryToolbar::tabChosen);
}

LongSessionHistoryToolbar::~LongSessionHistoryToolbar() = default;

void LongSessionHistoryToolbar::retranslate()
{
    const AppLanguage shown = m_language();
    // The labels are given without their values, so they must stay in the constructor's order:
    // record, upload, recent files. Nothing in this class calls this on a language change; the
    // owner has to.
    m_tabs->setLabels({ LongSessionFrameTexts::recordTab(shown), LongSessionFrameTexts::uploadTab(shown),
                          LongSessionFrameTexts::recentFilesTab(shown) },
        LongSessionFrameTexts::recentFilesTab(shown));
}

} // namespace velmora
