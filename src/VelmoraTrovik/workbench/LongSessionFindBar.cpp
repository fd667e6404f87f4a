/*
 * Finds and replaces text in whichever draft is active, keeping the query, the index and the focus
 * in the shared workbench state rather than in the widgets. An edit in a field goes through its
 * binding into the state, whose changed signal calls refresh(), and that recounts the matches and
 * updates the controls. Stepping only changes the index and a nonce in the state. A replacement
 * goes through the editor of the active bridge, then corrects the index and saves the draft.
 * Layout follows a separate path: a width change calls relayout() only when it crosses the narrow
 * limit.
 */
#include "VelmoraTrovik/workbench/LongSessionFindBar.h"
#include "VelmoraBase/core/LocalizedLiteral.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWrappingHStack.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

using Fields = LongSessionWorkbenchState::Fields;
namespace P = LongSessionWorkbenchPredicates;

// Writes the alpha as a fraction, so opaque red becomes "rgba(255,0,0,1)".
QString rgba(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// C++ keeps the sign of the dividend in %, so a step back from 0 needs the extra addition: with 5
// matches, -1 % 5 is -1, plus 5 is 4, and 4 % 5 is 4. An index of 7 gives 2. The count must be
// above zero, which callers check first.
int wrapped(int index, int count)
{
    return ((index % count) + count) % count;
}

// Leaves out icon, text and tooltip, because these depend on language and palette and are set by
// applyTexts().
QToolButton* makeButton(const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The order of construction matters. applyTexts() and relayout() use the controls and the group
// layouts without null checks, so both run after everything exists, and the state is connected
// last.
LongSessionFindBar::LongSessionFindBar(Environment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("long-session-find-bar"));
    // The bar fills its own background in paintEvent(), so no style sheet background is wanted
    // here.
    setAttribute(Qt::WA_StyledBackground, false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 6, 14, 6);

    m_findGroup = new QWidget(this);
    m_findGroup->setObjectName(QStringLiteral("long-session-find-group"));
    m_searchCapsule = new QWidget(m_findGroup);
    m_searchCapsule->setObjectName(QStringLiteral("long-session-find-capsule"));
    m_searchCapsule->setFixedSize(150, 26);
    auto* capsuleRow = new QHBoxLayout(m_searchCapsule);
    capsuleRow->setContentsMargins(8, 0, 8, 0);
    capsuleRow->setSpacing(5);
    m_glass = new QLabel(m_searchCapsule);
    m_glass->setAccessibleName(QString());
    capsuleRow->addWidget(m_glass);

    VelmoraIsolatedTextField::Configuration query;
    query.style = VelmoraIsolatedTextField::Style::plain;
    query.fontSize = 12;
    // Writing through setQuery() instead of straight into the state makes typing reset the match
    // index just as a call from outside does.
    query.text = { [this] { return m_env.state.fields().rawFindQuery; },
        [this](const QString& text) { setQuery(text); } };
    query.isFocused = VLBinding<bool> { [this] {
                                           return m_env.state.fields().rawFindField
                                               == LongSessionWorkbenchState::RawFindField::query;
                                       },
        [this](const bool& focused) {
            m_env.state.update([focused](Fields& f) {
                using Field = LongSessionWorkbenchState::RawFindField;
                // Both text fields share one optional focus value, so a field that loses focus
                // clears it only while it still names that field. When focus moves to the
                // replacement field and its gain is reported first, the value is already
                // replacement, and an unconditional reset here would wipe it.
                if (focused)
                    f.rawFindField = Field::query;
                else if (f.rawFindField == Field::query)
                    f.rawFindField.reset();
            });
        } };
    query.onSubmit = [this] { step(1); };
    query.onCancel = [this] { close(); };
    m_queryField = new VelmoraIsolatedTextField(query, m_env.language, m_searchCapsule);
    m_queryField->setObjectName(QStringLiteral("long-session-find-query"));
    capsuleRow->addWidget(m_queryField, 1);

    m_navigationRow = new QWidget(m_findGroup);
    auto* navigation = new QHBoxLayout(m_navigationRow);
    navigation->setContentsMargins(0, 0, 0, 0);
    navigation->setSpacing(6);
    m_count = new QLabel(m_navigationRow);
    m_count->setObjectName(QStringLiteral("long-session-find-count"));
    // Keeps the buttons from shifting as the count gains digits, as long as the text fits this
    // width.
    m_count->setMinimumWidth(36);
    m_count->setTextFormat(Qt::PlainText);
    navigation->addWidget(m_count);
    m_previous = makeButton(QStringLiteral("long-session-find-previous"), m_navigationRow);
    m_next = makeButton(QStringLiteral("long-session-find-next"), m_navigationRow);
    m_close = makeButton(QStringLiteral("long-session-find-close"), m_navigationRow);
    for (QToolButton* button : { m_previous, m_next, m_close }) {
        button->setFixedSize(26, 26);
        button->setIconSize(QSize(10, 10));
        navigation->addWidget(button);
    }
    connect(m_previous, &QToolButton::clicked, this, [this] { step(-1); });
    connect(m_next, &QToolButton::clicked, this, [this] { step(1); });
    connect(m_close, &QToolButton::clicked, this, &LongSessionFindBar::close);
    // Ctrl+G and Shift+Ctrl+G step while the focus is anywhere in the bar's
    // window part; Escape closes from anywhere in the bar.
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this);
    next->setContext(Qt::WidgetWithChildrenShortcut);
    connect(next, &QShortcut::activated, this, [this] { step(1); });
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G), this);
    previous->setContext(Qt::WidgetWithChildrenShortcut);
    connect(previous, &QShortcut::activated, this, [this] { step(-1); });
    auto* exit = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    exit->setContext(Qt::WidgetWithChildrenShortcut);
    connect(exit, &QShortcut::activated, this, &LongSessionFindBar::close);

    m_replaceGroup = new QWidget(this);
    m_replaceGroup->setObjectName(QStringLiteral("long-session-replace-group"));
    m_replaceCapsule = new QWidget(m_replaceGroup);
    m_replaceCapsule->setObjectName(QStringLiteral("long-session-replace-capsule"));
    m_replaceCapsule->setFixedSize(130, 26);
    auto* replaceRow = new QHBoxLayout(m_replaceCapsule);
    replaceRow->setContentsMargins(8, 0, 8, 0);
    VelmoraIsolatedTextField::Configuration replacement;
    replacement.style = VelmoraIsolatedTextField::Style::plain;
    replacement.fontSize = 12;
    // Written without touching the index, since the matches depend on the query and the draft, not
    // on the replacement text.
    replacement.text = { [this] { return m_env.state.fields().rawFindReplacement; },
        [this](
            const QString& text) { m_env.state.update([&](Fields& f) { f.rawFindReplacement = text; }); } };
    replacement.isFocused = VLBinding<bool> { [this] {
                                                 return m_env.state.fields().rawFindField
                                                     == LongSessionWorkbenchState::RawFindField::replacement;
                                             },
        [this](const bool& focused) {
            m_env.state.update([focused](Fields& f) {
                using Field = LongSessionWorkbenchState::RawFindField;
                // The mirror of the query field's rule: a late loss of focus must not clear a
                // value that now names the query field.
                if (focused)
                    f.rawFindField = Field::replacement;
                else if (f.rawFindField == Field::replacement)
                    f.rawFindField.reset();
            });
        } };
    // Return replaces the current match here, whereas in the query field it steps to the next one.
    replacement.onSubmit = [this] { replaceCurrent(); };
    replacement.onCancel = [this] { close(); };
    m_replacementField = new VelmoraIsolatedTextField(replacement, m_env.language, m_replaceCapsule);
    m_replacementField->setObjectName(QStringLiteral("long-session-find-replacement"));
    replaceRow->addWidget(m_replacementField, 1);

    m_chipRow = new QWidget(m_replaceGroup);
    auto* chips = new QHBoxLayout(m_chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    m_replace = makeButton(QStringLiteral("long-session-find-replace"), m_chipRow);
    m_replaceAll = makeButton(QStringLiteral("long-session-find-replace-all"), m_chipRow);
    for (QToolButton* chip : { m_replace, m_replaceAll }) {
        chip->setFixedHeight(26);
        chip->setToolButtonStyle(Qt::ToolButtonTextOnly);
        chips->addWidget(chip);
    }
    connect(m_replace, &QToolButton::clicked, this, &LongSessionFindBar::replaceCurrent);
    connect(m_replaceAll, &QToolButton::clicked, this, &LongSessionFindBar::replaceAll);
    // The effect covers the whole chip row, so refresh() can dim both buttons with one value. The
    // widget owns the effect and deletes it if another is installed, which would leave
    // m_chipOpacity dangling.
    m_chipOpacity = new QGraphicsOpacityEffect(m_chipRow);
    m_chipRow->setGraphicsEffect(m_chipOpacity);

    // Each group gets a plain QBoxLayout because relayout() flips its direction between row and
    // column. relayout() also casts group->layout() to this type, so a grid or another kind of
    // layout here would break it.
    for (QWidget* group : { m_findGroup, m_replaceGroup }) {
        auto* box = new QBoxLayout(QBoxLayout::LeftToRight, group);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(6);
    }
    static_cast<QBoxLayout*>(m_findGroup->layout())->addWidget(m_searchCapsule);
    static_cast<QBoxLayout*>(m_findGroup->layout())->addWidget(m_navigationRow);
    static_cast<QBoxLayout*>(m_replaceGroup->layout())->addWidget(m_replaceCapsule);
    static_cast<QBoxLayout*>(m_replaceGroup->layout())->addWidget(m_chipRow);
    applyTexts();
    relayout();
    // From here on, every reported state change leads to a full refresh, including changes made by
    // this bar's own buttons.
    connect(&m_env.state, &LongSessionWorkbenchState::changed, this, &LongSessionFindBar::refresh);
    refresh();
}

LongSessionFindBar::~LongSessionFindBar() = default;

// Asked anew on each call and never cached, because the active pane can change while the bar is
// open. Bridge, match list and save all depend on this answer, which keeps them on the same draft.
bool LongSessionFindBar::structured() const
{
    return P::activeDocumentIsStructured(m_env.state.fields(), m_env.inputs());
}

const QString& LongSessionFindBar::activeText() const
{
    const Fields& f = m_env.state.fields();
    return structured() ? f.structuredEditDraft : f.rawEditDraft;
}

VelmoraFormattedTextBridge& LongSessionFindBar::activeBridge() const
{
    return structured() ? m_env.structuredBridge : m_env.rawBridge;
}

// Computed on demand for the count, for stepping and after a replacement. It is not const because
// the AI draft's projection is a member that does the matching; the raw draft uses the projection
// held by the drafts. An empty list therefore covers a closed bar and a pane that cannot be edited
// as well as a search without a hit.
QList<LongSessionFindBar::Range> LongSessionFindBar::matchRanges()
{
    const Fields& f = m_env.state.fields();
    if (!f.rawFindOpen || !P::activeDocumentCanEdit(f, m_env.inputs()))
        return {};
    if (structured())
        return m_structuredProjection.matchRanges(f.structuredEditDraft, f.rawFindQuery);
    return m_env.drafts.rawDraftProjection().matchRanges(f.rawEditDraft, f.rawFindQuery);
}

std::optional<int> LongSessionFindBar::currentIndex()
{
    const qsizetype count = matchRanges().size();
    if (count == 0)
        return std::nullopt;
    // The stored index can outlast the matches it was set for, for instance when the text has been
    // edited. Index 4 with 3 matches left reads as 1; the state itself is not corrected here.
    return wrapped(m_env.state.fields().rawFindIndex, int(count));
}

void LongSessionFindBar::step(int delta)
{
    const int count = int(matchRanges().size());
    // Also protects wrapped() from dividing by zero.
    if (m_env.state.fields().rawFindQuery.isEmpty() || count == 0)
        return;
    m_env.state.update([&](Fields& f) {
        // Stepping runs round both ends: with 5 matches, a step forward from 4 gives 0 and a step
        // back from 0 gives 4.
        f.rawFindIndex = wrapped(f.rawFindIndex + delta, count);
        // With a single match the index stays at 0, so the nonce is what makes a repeated step
        // visible as a change in the state.
        ++f.rawFindSelectionNonce;
        // After a step neither find field claims the focus any longer.
        f.rawFindField.reset();
    });
}

void LongSessionFindBar::saveActiveDraft()
{
    // The store's part runs on the store's writer; the drafts keep the save
    // until it ends.
    if (structured())
        (void)m_env.drafts.saveStructuredDraftAsync(true);
    else
        (void)m_env.drafts.saveRawDraftAsync(true);
}

// The matches are counted again after the edit, since a replacement can change their number by
// more than one: it may itself contain the query. The index, the save and the new selection all
// follow from that second count.
void LongSessionFindBar::replaceCurrent()
{
    VelmoraFormattedTextEdit* editor = activeBridge().textView();
    if (!editor)
        return;
    const Fields& f = m_env.state.fields();
    // When the editor replaces nothing, the index stays as it was and no save is started.
    if (!editor->replaceMatches(f.rawFindQuery, f.rawFindReplacement, f.rawFindIndex))
        return;
    const int remaining = int(matchRanges().size());
    m_env.state.update([remaining](Fields& fields) {
        // An index in the middle is kept and now names the match that followed. Replacing the last
        // of 3 (index 2) leaves 2, so it becomes min(2, 1) = 1. With none left, min(0, -1) is -1
        // and the outer max lifts it to 0.
        fields.rawFindIndex = std::max(0, std::min(fields.rawFindIndex, remaining - 1));
    });
    saveActiveDraft();
    // The index often has the same value as before, so the nonce marks that a different match is
    // now current. Nothing is signalled when no match remains.
    if (remaining > 0)
        m_env.state.update([](Fields& fields) { ++fields.rawFindSelectionNonce; });
}

// Passing no index asks the editor for all matches in one call. The index returns to 0, and unlike
// replaceCurrent() this leaves the selection nonce alone.
void LongSessionFindBar::replaceAll()
{
    VelmoraFormattedTextEdit* editor = activeBridge().textView();
    if (!editor)
        return;
    const Fields& f = m_env.state.fields();
    if (!editor->replaceMatches(f.rawFindQuery, f.rawFindReplacement, std::nullopt))
        return;
    m_env.state.update([](Fields& fields) { fields.rawFindIndex = 0; });
    saveActiveDraft();
}

// The pending focus request is dropped too. Otherwise a request queued by refresh() could survive
// the closing and take effect when the bar next opens.
void LongSessionFindBar::close()
{
    m_env.state.update([](Fields& f) {
        f.rawFindOpen = false;
        f.rawFindField.reset();
        f.rawFindFocusQuery = false;
    });
}

void LongSessionFindBar::setQuery(const QString& query)
{
    m_env.state.update([&](Fields& f) {
        // Writing the same text again keeps the index, so a field that repeats its value does not
        // send the user back to the first match.
        if (f.rawFindQuery == query)
            return;
        f.rawFindQuery = query;
        f.rawFindIndex = 0;
    });
}

QString LongSessionFindBar::matchCountText(int count, AppLanguage language)
{
    return localizedLiteral(language, "%1 处", "%1 處", "%1").arg(count);
}

// The controls are laid out again only when the width crosses the limit. Going from 500 to 400
// changes nothing, while 340 to 339 stacks the groups. This also stops every resize event from
// tearing down the layout.
void LongSessionFindBar::setAvailableWidth(std::optional<double> availableWidth)
{
    m_availableWidth = availableWidth;
    const bool narrow = availableWidth && isNarrow(*availableWidth);
    if (narrow == m_narrow)
        return;
    m_narrow = narrow;
    relayout();
}

// The current width is applied at once, because no resize event need follow. Turning tracking off
// removes the limit and so returns the bar to its wide form.
void LongSessionFindBar::setTracksOwnWidth(bool tracks)
{
    m_tracksOwnWidth = tracks;
    setAvailableWidth(tracks ? std::optional<double>(width()) : std::nullopt);
}

void LongSessionFindBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_tracksOwnWidth)
        setAvailableWidth(width());
}

// Rebuilds the outer layout for the current value of m_narrow. The two groups are reused, so their
// fields keep their text and connections; only the layout objects around them are replaced. On the
// first call there is nothing to take out.
void LongSessionFindBar::relayout()
{
    auto* outer = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = outer->takeAt(0)) {
        if (QLayout* inner = item->layout()) {
            // takeAt() passes ownership to the caller, hence the delete. Deleting a widget's
            // layout item leaves the widget alive, as it still belongs to its parent.
            while (QLayoutItem* child = inner->takeAt(0))
                delete child;
        }
        delete item;
    }
    const QBoxLayout::Direction direction = m_narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // The narrow form also stacks the inside of each group, putting the buttons below their field.
    for (QWidget* group : { m_findGroup, m_replaceGroup }) {
        auto* box = static_cast<QBoxLayout*>(group->layout());
        box->setDirection(direction);
        box->setAlignment(m_narrow ? Qt::AlignLeft : Qt::AlignVCenter);
    }
    if (m_narrow) {
        auto* column = new QVBoxLayout;
        column->setSpacing(6);
        column->addWidget(m_findGroup, 0, Qt::AlignLeft);
        column->addWidget(m_replaceGroup, 0, Qt::AlignLeft);
        outer->addLayout(column);
    } else {
        auto* row = new LongSessionWrappingHStack(14, 6);
        row->addWidget(m_findGroup);
        row->addWidget(m_replaceGroup);
        outer->addLayout(row);
    }
    // The size hint differs between the two forms, so the parent layout has to ask for it again.
    updateGeometry();
}

// Bakes language and palette into fonts, pixmaps and style sheets. These do not follow a palette
// change by themselves, which is why changeEvent() calls this again; refresh() does not.
void LongSessionFindBar::applyTexts()
{
    const AppLanguage language = m_env.language();
    const QFont small = VLFont::system(11, VLFontWeight::regular, language);
    m_count->setFont(small);
    const QColor secondary = VLColor::vlTextSecondary().resolve(this);
    m_count->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(secondary)));
    m_glass->setPixmap(VLSymbols::pixmap(QStringLiteral("magnifyingglass"),
        VLColor::vlNotebookMetadata().resolve(this), 11, devicePixelRatioF()));
    // The buttons show only an icon, so the same text serves as tooltip and as the name that
    // assistive tools read.
    const struct {
        QToolButton* button;
        const char* symbol;
        QString help;
    } icons[] = {
        { m_previous, "chevron.left", localizedLiteral(language, "上一个", "上一個", "Previous") },
        { m_next, "chevron.right", localizedLiteral(language, "下一个", "下一個", "Next") },
        { m_close, "xmark", localizedLiteral(language, "关闭查找", "關閉尋找", "Close Find") },
    };
    for (const auto& icon : icons) {
        icon.button->setIcon(
            QIcon(VLSymbols::pixmap(QString::fromLatin1(icon.symbol), secondary, 10, devicePixelRatioF())));
        icon.button->setToolTip(icon.help);
        icon.button->setAccessibleName(icon.help);
    }
    m_replace->setText(localizedLiteral(language, "替换", "取代", "Replace"));
    m_replaceAll->setText(localizedLiteral(language, "全部替换", "全部取代", "Replace All"));
    const QColor primary = VLColor::vlPrimary().resolve(this);
    QColor fill = primary;
    // Scales the colour's own alpha instead of overwriting it: a primary colour at 0.5 gives a
    // fill of 0.025.
    fill.setAlphaF(primary.alphaF() * 0.05);
    QColor line = primary;
    line.setAlphaF(primary.alphaF() * 0.08);
    const QString chip = QStringLiteral("QToolButton { color: %1; background: %2; border: 0.5px solid %3;"
                                        " border-radius: 7px; padding: 0 10px; }")
                             .arg(rgba(VLColor::vlTextPrimary().resolve(this)), rgba(fill), rgba(line));
    for (QToolButton* button : { m_replace, m_replaceAll }) {
        button->setFont(VLFont::system(12, VLFontWeight::regular, language));
        button->setStyleSheet(chip);
    }
    QColor search = VLColor::vlNotebookSearch().resolve(this);
    search.setAlphaF(search.alphaF() * 0.72);
    // The selector uses the object name, so the border and fill apply to the capsule alone and not
    // to the label and field inside it. The names must be set before this runs.
    for (QWidget* capsule : { m_searchCapsule, m_replaceCapsule })
        capsule->setStyleSheet(
            QStringLiteral("#%1 { background: %2; border: 0.5px solid %3; border-radius: 7px; }")
                .arg(capsule->objectName(), rgba(search), rgba(line)));
    const QString field = QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                              .arg(rgba(VLColor::vlTextPrimary().resolve(this)));
    m_queryField->setStyleSheet(field);
    m_replacementField->setStyleSheet(field);
    // Asks Qt to paint the style sheet's background and border on these plain widgets.
    m_searchCapsule->setAttribute(Qt::WA_StyledBackground, true);
    m_replaceCapsule->setAttribute(Qt::WA_StyledBackground, true);

    const QString find = localizedLiteral(language, "查找", "查找", "Find");
    const QString replaceWith = localizedLiteral(language, "替换为", "取代為", "Replace");
    m_queryField->setPlaceholderText(find);
    // The placeholder disappears once text is typed, so the accessible name carries the same label
    // permanently.
    m_queryField->setAccessibleName(find);
    m_replacementField->setPlaceholderText(replaceWith);
    m_replacementField->setAccessibleName(replaceWith);
}

// Runs on any state change, not only on changes to the find fields, so the count also follows
// edits to the draft. It pulls everything from the state and can be repeated without side effects,
// apart from a pending focus request.
void LongSessionFindBar::refresh()
{
    const Fields& f = m_env.state.fields();
    const int count = int(matchRanges().size());
    m_count->setText(matchCountText(count, m_env.language()));
    m_chipRow->setEnabled(count > 0);
    m_chipOpacity->setOpacity(count > 0 ? 1.0 : 0.45);
    m_queryField->refresh();
    m_replacementField->refresh();
    // The focus request is taken up once the field can take it.
    if (f.rawFindOpen && f.rawFindFocusQuery && isVisible()) {
        // Queued so that the state is updated after the current change notification has finished,
        // not from within it. With this as context object, the call is dropped if the bar is
        // destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                const Fields& now = m_env.state.fields();
                // Checked again because things may have moved on. Several refreshes can each queue
                // a call; the first clears the flag and the others return here, as they do if the
                // bar was closed meanwhile.
                if (!now.rawFindOpen || !now.rawFindFocusQuery)
                    return;
                m_env.state.update([](Fields& fields) {
                    fields.rawFindField = LongSessionWorkbenchState::RawFindField::query;
                    fields.rawFindFocusQuery = false;
                });
                m_queryField->refresh();
            },
            Qt::QueuedConnection);
    }
}

// Colours are resolved at paint time, so this part needs no help from applyTexts(). The half-point
// line sits on the bottom edge: at height 40 it covers 39.5 to 40.
void LongSessionFindBar::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), VLColor::vlLongSessionPanelHeader().resolve(this));
    QColor line = VLColor::vlPrimary().resolve(this);
    line.setAlphaF(line.alphaF() * 0.08);
    painter.fillRect(QRectF(0, height() - 0.5, width(), 0.5), line);
}

void LongSessionFindBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Only a palette change needs new colours here. The base class sees every event first.
    if (event->type() == QEvent::PaletteChange)
        applyTexts();
}

} // namespace velmora
