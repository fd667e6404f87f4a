/*
 * Draws the controls for structuring a record: a start and cancel button pair, a capsule button
 * that replaces the original, the pane picker with its status badge, and a mode menu. The owner
 * pushes a snapshot of inputs through refresh(), and the rules in LongSessionStructureActions turn
 * it into visibility, texts and colours. Clicks go back to the same actions object, and the
 * widgets do not change the record themselves. The button pair and the tabs keep the last
 * snapshot, so they can redraw in new colours when the palette or style changes.
 */
#include "VelmoraTrovik/workbench/LongSessionStructureControls.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/workbench/LongSessionPanelMetaMenu.h"
#include "VelmoraTrovik/workbench/LongSessionStructureTexts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

namespace velmora {

namespace {

namespace T = LongSessionStructureTexts;
using Actions = LongSessionStructureActions;

AppLanguage languageOf(const LanguageProvider& language)
{
    return language();
}

// The pixmap is made for the widget's own pixel ratio, so the icon stays sharp on a scaled screen.
QIcon symbolIcon(const QString& name, const QColor& color, int size, const QWidget* widget)
{
    return QIcon(VLSymbols::pixmap(name, color, size, widget->devicePixelRatioF()));
}

QToolButton* makeIconButton(const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    // The capsule's icons share one label: the symbol at 15 in 18 wide.
    button->setIconSize(QSize(15, 15));
    button->setMinimumWidth(18 + 8);
    return button;
}

QString structureSymbol(bool rerun)
{
    return rerun ? QStringLiteral("arrow.clockwise") : QStringLiteral("sparkles");
}

} // namespace

// Both buttons exist from the start and refresh() shows one of them at a time. The look is fixed
// here: it decides the widget class, the object names and later whether the title is drawn as
// text. The pair stays hidden until the first refresh() finds something to show.
LongSessionStructureButton::LongSessionStructureButton(
    Look look, LongSessionStructureActions& actions, LanguageProvider language, QWidget* parent)
    : QWidget(parent), m_look(look), m_actions(actions), m_language(std::move(language))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (look == Look::titlebarIcon) {
        m_action = makeIconButton(QStringLiteral("document.structure-action"), this);
        m_cancel = makeIconButton(QStringLiteral("document.structure-cancel"), this);
    } else {
        m_action = new QPushButton(this);
        m_action->setObjectName(QStringLiteral("long-session-structure-bordered"));
        m_cancel = new QPushButton(this);
        m_cancel->setObjectName(QStringLiteral("long-session-structure-bordered-cancel"));
    }
    row->addWidget(m_action);
    row->addWidget(m_cancel);
    m_cancel->hide();
    connect(m_action, &QAbstractButton::clicked, this, [this] { m_actions.startStructure(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_actions.cancelStructure(); });
    hide();
}

void LongSessionStructureButton::refresh(const LongSessionStructureControlInputs& inputs)
{
    // Kept even if the control ends up hidden, so a later palette change works from the newest
    // inputs.
    m_last = inputs;
    const AppLanguage language = languageOf(m_language);
    const auto& in = inputs.in;
    const bool shown = Actions::showsHeaderControl(inputs.state, in);
    setVisible(shown);
    if (!shown)
        return;
    const bool running = in.structurePhase == StructureUIPhase::running;
    // Start and cancel swap places: during a run only cancel shows, and in any other phase only
    // start.
    m_action->setVisible(!running);
    m_cancel->setVisible(running);
    const QColor ink = VLColor::vlTextPrimary().resolve(this);
    const QString cancel = T::cancelStructure(language);
    const bool rerun = Actions::structureButtonIsRerun(in);
    const QString title = Actions::structureButtonTitle(language, inputs.modeId, in);
    // The icon look draws no title, so there it is given only as the accessible name; the bordered
    // look shows it as text beside a smaller icon, 13 instead of 15.
    if (m_look == Look::titlebarIcon) {
        m_cancel->setIcon(symbolIcon(QStringLiteral("xmark.circle"), ink, 15, this));
        m_cancel->setToolTip(cancel);
        m_action->setIcon(symbolIcon(structureSymbol(rerun), ink, 15, this));
    } else {
        m_cancel->setText(cancel);
        m_action->setIcon(symbolIcon(structureSymbol(rerun), ink, 13, this));
        m_action->setText(title);
        m_action->setFont(VLFont::system(13, VLFontWeight::regular, language));
        m_cancel->setFont(VLFont::system(13, VLFontWeight::regular, language));
    }
    m_cancel->setAccessibleName(cancel);
    m_action->setAccessibleName(title);
    m_action->setToolTip(Actions::structureButtonHelp(language, inputs.blockedReason, in));
    // For a control that is shown this is false only during a run, when the start button is hidden
    // anyway. A blocked reason leaves the button enabled and appears in its tooltip.
    m_action->setEnabled(Actions::canStartStructure(inputs.state, in));
}

void LongSessionStructureButton::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // These events can arrive before the first refresh(), when there are no inputs to draw from
    // yet.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && m_last)
        refresh(*m_last);
}

LongSessionReplaceOriginalButton::LongSessionReplaceOriginalButton(AppLanguage language, QWidget* parent)
    : QAbstractButton(parent), m_language(language)
{
    setObjectName(QStringLiteral("document.replace-original-with-structured"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setLanguage(language);
}

// The font is set before updateGeometry(), because sizeHint() measures the label in the current
// font. The size policy is fixed, so a longer label in another language gets its room only through
// the new hint.
void LongSessionReplaceOriginalButton::setLanguage(AppLanguage language)
{
    m_language = language;
    setText(T::replaceOriginal(language));
    setAccessibleName(T::replaceOriginal(language));
    setToolTip(T::replaceOriginalHelp(language));
    setFont(VLFont::system(11.5, VLFontWeight::medium, language));
    updateGeometry();
    update();
}

QSize LongSessionReplaceOriginalButton::sizeHint() const
{
    const int label = QFontMetrics(font()).horizontalAdvance(text());
    // Left padding 9, glyph 11, gap 4, the label, right padding 9: a label 80 wide gives a button
    // of 113 by 26. paintEvent() uses the same numbers, so the two must change together.
    return QSize(9 + 11 + 4 + label + 9, 26);
}

void LongSessionReplaceOriginalButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled wins over pressed, so the two opacities are not combined.
    if (!isEnabled())
        painter.setOpacity(0.4);
    else if (isDown())
        painter.setOpacity(0.72);
    // The pen is 0.5 wide and centred on the edge, so a quarter point of inset keeps the whole
    // stroke inside the widget. At height 26 the box is 25.5 high and the radius 12.75.
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const qreal radius = box.height() / 2;
    QColor stroke = VLColor::vlPrimary().resolve(this);
    stroke.setAlphaF(0.22);
    painter.setPen(QPen(stroke, 0.5));
    painter.setBrush(VLColor::vlPrimarySoft().resolve(this));
    painter.drawRoundedRect(box, radius, radius);
    const QColor ink = VLColor::vlPrimaryText().resolve(this);
    const QPixmap glyph
        = VLSymbols::pixmap(QStringLiteral("arrow.left.arrow.right"), ink, 11, devicePixelRatioF());
    // Integer division puts the glyph at 7 for a height of 26, half a point above the exact
    // middle.
    const int y = (height() - 11) / 2;
    painter.drawPixmap(QRect(9, y, 11, 11), glyph);
    painter.setPen(ink);
    painter.setFont(font());
    // The label starts at 24, after the padding, glyph and gap. The rectangle runs to the right
    // edge, and the right padding comes from the width in sizeHint().
    painter.drawText(QRect(9 + 11 + 4, 0, width() - 9 - 11 - 4, height()), Qt::AlignVCenter | Qt::AlignLeft,
        text());
}

// Only the capsule takes clicks: a press in a corner of the rectangle, outside the rounded ends,
// does not count as a hit.
bool LongSessionReplaceOriginalButton::hitButton(const QPoint& pos) const
{
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    return capsule.contains(pos);
}

// The picker is not made here but in the first refresh(), which puts it in front of the badge and
// the replace button.
LongSessionDocumentTabs::LongSessionDocumentTabs(
    LongSessionStructureActions& actions, LanguageProvider language, QWidget* parent)
    : QWidget(parent), m_actions(actions), m_language(std::move(language))
{
    setObjectName(QStringLiteral("long-session-document-tabs"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("long-session-structure-badge"));
    m_badge->setTextFormat(Qt::PlainText);
    m_replace = new LongSessionReplaceOriginalButton(m_language(), this);
    connect(m_replace, &QAbstractButton::clicked, this, [this] { m_actions.replaceOriginalWithStructured(); });
    row->addWidget(m_badge);
    row->addWidget(m_replace);
}

void LongSessionDocumentTabs::refresh(const LongSessionStructureControlInputs& inputs)
{
    m_last = inputs;
    const AppLanguage language = languageOf(m_language);
    using Tab = LongSessionWorkbenchState::MinimalDocumentTab;
    // The first call comes through here too: m_picker is null then, and deleting null does
    // nothing. Deleting the old picker also takes it out of the layout and ends its connection, so
    // the new one can be inserted at index 0 and connected afresh.
    if (!m_picker || m_pickerLanguage != language) {
        // The segments' titles are the picker's own: a new language, a new
        // picker.
        delete m_picker;
        m_pickerLanguage = language;
        m_picker = new VLSegmentedPicker(
            { { QStringLiteral("structured"), T::draftSegment(language) },
                { QStringLiteral("raw"), T::transcriptSegment(language) } },
            T::draftSegment(language) + u'/' + T::transcriptSegment(language), m_language, this);
        m_picker->setObjectName(QStringLiteral("document.minimal-section-picker"));
        static_cast<QHBoxLayout*>(layout())->insertWidget(0, m_picker);
        connect(m_picker, &VLSegmentedPicker::valueChosen, this, [this](const QString& value) {
            // Any value other than "raw" means the draft pane. A choice of the pane already open
            // is dropped in chooseMinimalDocumentTab().
            m_actions.chooseMinimalDocumentTab(value == QStringLiteral("raw") ? Tab::raw : Tab::structured);
        });
    }
    m_picker->setCurrentValue(
        inputs.state.minimalDocumentTab == Tab::raw ? QStringLiteral("raw") : QStringLiteral("structured"));
    // On the transcript pane or during a run neither the badge nor the button shows. On the draft
    // pane, a completed draft that can replace the original shows the button alone, a partial one
    // shows both, and a failed run with nothing to replace shows the badge alone.
    const bool trailing = Actions::showsStatusOrReplace(inputs.state, inputs.in);
    const bool canReplace = LongSessionWorkbenchPredicates::canReplaceOriginalWithStructured(inputs.state, inputs.in);
    // Beside Replace Original only the partial badge shows.
    const bool badge
        = trailing && (!canReplace || inputs.in.structurePhase == StructureUIPhase::partial);
    m_badge->setVisible(badge);
    m_replace->setVisible(trailing && canReplace);
    m_badge->setText(Actions::badgeText(language, inputs.in, inputs.progressCurrent, inputs.progressTotal));
    m_badge->setFont(VLFont::system(11.5, VLFontWeight::medium, language));
    QColor colour;
    // Three of the colours follow the widget's appearance; red is a fixed colour and stays the
    // same in light and dark.
    switch (Actions::badgeColor(inputs.in.structurePhase)) {
    case Actions::BadgeColor::secondary:
        colour = VLColor::vlTextSecondary().resolve(this);
        break;
    case Actions::BadgeColor::primaryText:
        colour = VLColor::vlPrimaryText().resolve(this);
        break;
    case Actions::BadgeColor::danger:
        colour = VLColor::vlDanger().resolve(this);
        break;
    case Actions::BadgeColor::red:
        colour = QColor(Qt::red);
        break;
    }
    QPalette palette = m_badge->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_badge->setPalette(palette);
    // Runs on every refresh, so a change of language reaches the label, help text and width
    // without the button being made again.
    m_replace->setLanguage(language);
    m_replace->setEnabled(canReplace);
}

void LongSessionDocumentTabs::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && m_last)
        refresh(*m_last);
}

LongSessionStructureModeMenu::LongSessionStructureModeMenu(
    LongSessionStructureActions& actions, LanguageProvider language, QWidget* parent)
    : QWidget(parent), m_actions(actions), m_language(std::move(language))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_button = new LongSessionPanelMetaMenu(QString(), m_language, this);
    m_button->setObjectName(QStringLiteral("long-session-structure-mode-menu"));
    // Never narrower than its title.
    m_button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    QMenu* menu = m_button->itemsMenu();
    // The entries are built each time the menu opens, so their names are in the language of that
    // moment. clear() deletes the old actions, and their connections go with them. The id is
    // copied into the handler, which therefore does not depend on the loop's reference.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        const AppLanguage language = languageOf(m_language);
        for (const StructureMode& mode : StructureModeCatalog::all()) {
            QAction* entry = menu->addAction(mode.name(language));
            connect(entry, &QAction::triggered, this, [this, id = mode.id] { m_actions.chooseStructureMode(id); });
        }
    });
    row->addWidget(m_button);
}

void LongSessionStructureModeMenu::refresh(const LongSessionStructureControlInputs& inputs)
{
    const AppLanguage language = languageOf(m_language);
    const QString title = StructureModeCatalog::mode(inputs.modeId).name(language);
    m_button->setTitle(title);
    // Tooltips that look like markup are shown as rich text, so the name is escaped; the button's
    // title takes it as it is.
    m_button->setToolTip(title.toHtmlEscaped());
    // Disabled only while the record is live and no run goes on: a live record with a running
    // phase leaves the menu enabled, as does any record that is not live.
    m_button->setEnabled(
        !(inputs.in.isLiveActive() && inputs.in.structurePhase != StructureUIPhase::running));
}

} // namespace velmora
