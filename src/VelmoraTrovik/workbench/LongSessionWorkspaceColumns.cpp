/*
 * Lays two panes side by side with a draggable divider between them and puts a narrow rail in
 * place of the left one when it collapses. The split is kept in the workbench state: the divider
 * writes the shares, the state's changed signal reaches relayout, and place turns a share into
 * geometry. A toggle slides and a drag follows the pointer at once; the difference is the
 * aboutToToggle signal, which the divider emits before it writes, so that the columns can note
 * where the slide starts. Each placement also refreshes the divider and the rail.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkspaceColumns.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFrameTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchStyles.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QPainterPath>

namespace velmora {

namespace Split = LongSessionWorkspaceSplit;

namespace {

// Presents the divider to assistive tools as a button that has a value. The value is read from the
// accessibleSplitValue property, which the divider's refresh() keeps current.
class DividerAccessible final : public QAccessibleWidget {
public:
    explicit DividerAccessible(LongSessionWorkspaceDivider* divider)
        : QAccessibleWidget(divider, QAccessible::Button)
    {
    }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return widget()->property("accessibleSplitValue").toString();
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override { return { pressAction() }; }
    // Handles just the press action, the only one actionNames offers, and leads to the same
    // toggle() as a click on the rail.
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            static_cast<LongSessionWorkspaceDivider*>(widget())->toggle();
    }
};

// The string has to equal the class's full meta-object name, namespace included. If the class is
// renamed and this is not, the divider falls back to Qt's plain interface. Returning null leaves
// other objects to other factories.
QAccessibleInterface* dividerAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("velmora::LongSessionWorkspaceDivider") && object
        && object->isWidgetType())
        return new DividerAccessible(static_cast<LongSessionWorkspaceDivider*>(object));
    return nullptr;
}

// The collapsed left column: the title written downwards; a click restores.
class CollapsedRail final : public QAbstractButton {
public:
    CollapsedRail(LanguageProvider language, QWidget* parent)
        : QAbstractButton(parent), m_language(std::move(language))
    {
        setObjectName(QStringLiteral("workbench.columns.rail"));
        setCursor(Qt::PointingHandCursor);
        refresh();
    }

    void refresh()
    {
        const AppLanguage language = m_language();
        // Qt shows a tooltip as rich text when it looks like markup, so the text is escaped here;
        // the accessible name is plain text and is not.
        setToolTip(LongSessionFrameTexts::restoreBothColumns(language).toHtmlEscaped());
        setAccessibleName(LongSessionFrameTexts::restoreBothColumns(language));
        setText(LongSessionFrameTexts::insights(language));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
        LongSessionWorkbenchStyles::paintContentPanel(
            painter, rect(), LongSessionWorkbenchStyles::contentPanelLook(false), appearance);
        const AppLanguage language = m_language();
        const QFont font = VLFont::system(14, VLFontWeight::semibold, language);
        painter.setFont(font);
        painter.setPen(VLColor::vlTextPrimary().resolve(appearance, 0.92));
        const QFontMetricsF metrics(font);
        qreal y = 15;
        // One character to a line, starting at 15 with a gap of 2: at a font height of 17 the
        // lines begin at 15, 34 and 53. A QChar is one UTF-16 unit, so the title has to keep to
        // characters that fit in one; a surrogate pair would be drawn as two halves.
        for (const QChar c : text()) {
            const QRectF line(0, y, width(), metrics.height());
            painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop, QString(c));
            y += metrics.height() + 2;
        }
    }

private:
    LanguageProvider m_language;
};

} // namespace

// ----- the divider -----

LongSessionWorkspaceDivider::LongSessionWorkspaceDivider(LongSessionWorkbenchState& state,
    LanguageProvider language, std::function<qreal()> totalWidth, std::function<qreal(QPoint)> columnsX,
    QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_language(std::move(language))
    , m_totalWidth(std::move(totalWidth))
    , m_columnsX(std::move(columnsX))
{
    // Qt ignores a factory that is installed already, so each divider can do this.
    QAccessible::installFactory(dividerAccessible);
    setObjectName(QStringLiteral("workbench.columns.divider"));
    setCursor(Qt::SplitHCursor);
    setAttribute(Qt::WA_Hover);
    // Calls m_totalWidth during construction, so that callback has to work by then. m_columnsX is
    // first needed on a mouse press.
    refresh();
}

LongSessionWorkspaceDivider::~LongSessionWorkspaceDivider() = default;

// The drag counts as well as the hover, so the divider stays lit when the pointer leaves its
// narrow strip in the middle of a drag.
bool LongSessionWorkspaceDivider::isHighlighted() const
{
    return m_state.fields().workspaceSplitHovering || m_state.fields().workspaceSplitDidDrag;
}

// Brings the label, the accessible value and the highlight into line with the state. It runs on
// every placement, even on each step of a slide, so each part has to cope with being called when
// nothing has changed.
void LongSessionWorkspaceDivider::refresh()
{
    const AppLanguage language = m_language();
    const qreal total = m_totalWidth();
    const QString label = Split::isCollapsed(total, m_state.fields().workspaceSplitLeft)
        ? LongSessionFrameTexts::restoreBothColumns(language)
        : LongSessionFrameTexts::widenOriginal(language);
    setToolTip(label.toHtmlEscaped());
    setAccessibleName(label);
    const QString value = Split::accessibleValue(m_state.fields().workspaceSplitLeft);
    // The property doubles as a memory of the last announced value. Without the comparison,
    // assistive tools would be told the same value again on every placement.
    if (property("accessibleSplitValue").toString() != value) {
        setProperty("accessibleSplitValue", value);
        QAccessibleValueChangeEvent event(this, value);
        QAccessible::updateAccessibility(&event);
    }
    const qreal target = isHighlighted() ? 1.0 : 0.0;
    const bool fading = m_highlightFade && m_highlightFade->state() == QAbstractAnimation::Running;
    // A fade that is already heading for the target goes on undisturbed; starting anew on each
    // refresh would keep it from ever finishing.
    if (fading && m_highlightFade->endValue().toReal() == target)
        return;
    if (fading)
        m_highlightFade->stop();
    if (target != m_highlight && isVisible() && !VLAppKitTheme::accessibility(this).reduceMotion) {
        auto* fade = new QVariantAnimation(this);
        fade->setDuration(150);
        fade->setStartValue(m_highlight);
        fade->setEndValue(target);
        fade->setEasingCurve(QEasingCurve::InOutQuad);
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_highlight = value.toReal();
            update();
        });
        connect(fade, &QVariantAnimation::finished, this, [this, target] {
            m_highlight = target;
            update();
        });
        m_highlightFade = fade;
        fade->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    m_highlight = target;
    update();
}

// The signal has to come before the update. The update leads to relayout, which slides only if the
// columns have noted the shown share by then.
void LongSessionWorkspaceDivider::toggle()
{
    Q_EMIT aboutToToggle();
    const qreal total = m_totalWidth();
    const Split::Shares next = Split::toggled(
        total, { m_state.fields().workspaceSplitLeft, m_state.fields().workspaceSplitRestoredLeft });
    // The current and the restored share belong together and are written in one update, so that
    // they change as a pair.
    m_state.update([&](LongSessionWorkbenchState::Fields& f) {
        f.workspaceSplitRestoredLeft = next.restored;
        f.workspaceSplitLeft = next.left;
    });
}

void LongSessionWorkspaceDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    const qreal p = m_highlight;
    const qreal centre = width() / 2.0;
    const QColor rest = VLColor::vlNotebookEdge().resolve(appearance, 0.78);
    const QColor lit = VLColor::vlTextMuted().resolve(appearance);
    // Blends from the resting to the lit look by the highlight, which runs from 0 to 1. At 0.5 the
    // grip is 33 high, halfway between 28 and 38, and its opacity factor is 0.725.
    const auto mix = [p](qreal from, qreal to) { return from + (to - from) * p; };
    const QColor line = QColor::fromRgbF(float(mix(rest.redF(), lit.redF())), float(mix(rest.greenF(), lit.greenF())),
        float(mix(rest.blueF(), lit.blueF())), float(mix(rest.alphaF(), lit.alphaF())));
    painter.fillRect(QRectF(centre - 0.5, 2, 1, height() - 4), line);
    const qreal grip = mix(28, 38);
    QPainterPath path;
    path.addRoundedRect(QRectF(centre - 2, (height() - grip) / 2, 4, grip), 2, 2);
    painter.fillPath(path, VLColor::vlTextMuted().resolve(appearance, mix(0.45, 1.0)));
}

// The hover flag goes into the state rather than a member. The change comes back through the
// columns, whose placement calls refresh(), and that starts the fade.
void LongSessionWorkspaceDivider::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_state.update([](LongSessionWorkbenchState::Fields& f) { f.workspaceSplitHovering = true; });
    update();
}

void LongSessionWorkspaceDivider::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_state.update([](LongSessionWorkbenchState::Fields& f) { f.workspaceSplitHovering = false; });
    update();
}

void LongSessionWorkspaceDivider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    // Positions are taken in the columns' coordinates because the divider moves with the drag.
    // With the divider at 300 and the pointer 4 inside it, the drag works with 304; the local 4
    // would say nothing about how far the pointer has gone.
    m_drag.begin(m_columnsX(event->position().toPoint()));
    event->accept();
}

void LongSessionWorkspaceDivider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return QWidget::mouseMoveEvent(event);
    const bool wasDragging = m_drag.isDragging();
    // While move() yields no share, nothing is written and workspaceSplitDidDrag stays false, so a
    // release at that point still counts as a click.
    if (const std::optional<qreal> left
        = m_drag.move(m_columnsX(event->position().toPoint()), m_totalWidth())) {
        m_state.update([&](LongSessionWorkbenchState::Fields& f) {
            f.workspaceSplitLeft = *left;
            f.workspaceSplitDidDrag = true;
        });
        if (!wasDragging)
            update();
    }
    event->accept();
}

// The order matters: the drag flag is read before the update clears it, and the signal goes out
// before the shares change. After a real drag no signal is sent, so the columns settle on the
// final share without a slide.
void LongSessionWorkspaceDivider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    // A press that never became a drag is a click.
    if (!m_state.fields().workspaceSplitDidDrag)
        Q_EMIT aboutToToggle();
    const Split::Shares next = m_drag.end(
        m_totalWidth(), { m_state.fields().workspaceSplitLeft, m_state.fields().workspaceSplitRestoredLeft });
    // The drag flag is cleared together with the shares. Left set, it would keep the divider lit
    // and make the next click pass for a drag, without its slide.
    m_state.update([&](LongSessionWorkbenchState::Fields& f) {
        f.workspaceSplitLeft = next.left;
        f.workspaceSplitRestoredLeft = next.restored;
        f.workspaceSplitDidDrag = false;
    });
    event->accept();
}

// ----- the columns -----

LongSessionWorkspaceColumns::LongSessionWorkspaceColumns(LongSessionWorkbenchState& state,
    LanguageProvider language, QWidget* primary, QWidget* raw, QWidget* parent)
    : QWidget(parent), m_state(state), m_language(language), m_primary(primary), m_raw(raw)
{
    setObjectName(QStringLiteral("workbench.columns"));
    m_primary->setParent(this);
    m_raw->setParent(this);
    auto* rail = new CollapsedRail(language, this);
    // Goes through the divider, so a click on the rail slides just as a click on the divider does.
    // m_divider is assigned further down, before a click can arrive.
    connect(rail, &QAbstractButton::clicked, this, [this] { m_divider->toggle(); });
    m_rail = rail;
    // The second callback uses m_divider, which is not yet assigned while the divider's
    // constructor runs. That works because only the mouse handlers call it.
    m_divider = new LongSessionWorkspaceDivider(
        state, language, [this] { return qreal(width()); },
        [this](QPoint local) { return qreal(m_divider->mapTo(this, local).x()); }, this);
    m_shownLeft = m_state.fields().workspaceSplitLeft;
    // Takes the share on screen, not the one in the state. A toggle in the middle of a slide
    // therefore turns back from where the panes stand instead of jumping first.
    connect(m_divider, &LongSessionWorkspaceDivider::aboutToToggle, this, [this] { m_slideFrom = m_shownLeft; });
    connect(&m_state, &LongSessionWorkbenchState::changed, this, &LongSessionWorkspaceColumns::relayout);
}

LongSessionWorkspaceColumns::~LongSessionWorkspaceColumns() = default;

void LongSessionWorkspaceColumns::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize that changes only the height does not touch the state, which spares its listeners a
    // needless update.
    if (m_state.fields().workspaceLastTotalWidth != width()) {
        m_state.update(
            [w = width()](LongSessionWorkbenchState::Fields& f) { f.workspaceLastTotalWidth = w; });
    }
    // During a slide the share reached so far is placed at the new width, so resizing does not
    // jump ahead to the end; the slide's next step carries on from there.
    place(m_slide && m_slide->state() == QAbstractAnimation::Running ? m_shownLeft
                                                                      : m_state.fields().workspaceSplitLeft);
}

void LongSessionWorkspaceColumns::paintEvent(QPaintEvent*)
{
    // The panes lie on the panel surface; its shadow shows in the gaps.
    QPainter painter(this);
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    const LongSessionWorkbenchStyles::ContentPanelLook look
        = LongSessionWorkbenchStyles::contentPanelLook(false);
    if (m_primary->isVisibleTo(this))
        LongSessionWorkbenchStyles::paintContentPanel(painter, m_primary->geometry(), look, appearance);
    // A raw pane lent to another page has its geometry in that page's coordinates, so a panel
    // painted from it here would land in the wrong spot.
    if (m_raw->parentWidget() == this && m_raw->isVisibleTo(this))
        LongSessionWorkbenchStyles::paintContentPanel(painter, m_raw->geometry(), look, appearance);
}

// Runs on every change of the state, including those that have nothing to do with the split, such
// as hovering.
void LongSessionWorkspaceColumns::relayout()
{
    const qreal target = m_state.fields().workspaceSplitLeft;
    // The noted start is taken and cleared in one step, so it serves a single layout. Left in
    // place, it would make a later drag or an unrelated change slide from an old position.
    const std::optional<qreal> from = std::exchange(m_slideFrom, std::nullopt);
    const bool sliding = m_slide && m_slide->state() == QAbstractAnimation::Running;
    // A slide already bound for this share goes on, so a hover change in the middle of it does not
    // cut it short.
    if (sliding && m_slide->endValue().toReal() == target)
        return;
    if (sliding)
        m_slide->stop();
    // Slides only from a noted start that differs from the target, and only while the columns are
    // visible and motion is not reduced. In all other cases the panes are placed at once.
    if (from && *from != target && isVisible() && !VLAppKitTheme::accessibility(this).reduceMotion) {
        auto* slide = new QVariantAnimation(this);
        slide->setDuration(180);
        slide->setStartValue(*from);
        slide->setEndValue(target);
        slide->setEasingCurve(QEasingCurve::InOutQuad);
        connect(slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { place(value.toReal()); });
        // It ends on the state's share exactly, not on the last interpolated one.
        connect(slide, &QVariantAnimation::finished, this, [this, target] { place(target); });
        m_slide = slide;
        slide->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    place(target);
}

// Brings back the raw pane after it was lent to another page. Changing a widget's parent hides it
// and puts it above its new siblings, hence the show() and the raising of the divider. The shown
// share is used so that a running slide is not disturbed.
void LongSessionWorkspaceColumns::reclaimRawPane()
{
    if (m_raw->parentWidget() != this)
        m_raw->setParent(this);
    m_raw->show();
    m_divider->raise();
    place(m_shownLeft);
}

// Every change of the split on screen passes through here, which keeps m_shownLeft equal to what
// is displayed, as the slide and the resize need.
void LongSessionWorkspaceColumns::place(qreal share)
{
    m_shownLeft = share;
    const qreal total = width();
    const Split::PaneWidths widths = Split::paneWidths(total, share);
    const bool collapsed = widths.primary <= Split::kCollapsedWidth;
    // The width is cut to whole pixels once, and both the pane and the divider use the result. At
    // 312.6 the pane ends at 312 and the divider begins there, with no gap or overlap.
    const int left = int(widths.primary);
    const int h = height();
    // The rail and the primary pane take turns in the left slot, so exactly one of the two is set
    // to show and gets the geometry.
    m_rail->setVisible(collapsed);
    m_primary->setVisible(!collapsed);
    (collapsed ? m_rail : m_primary)->setGeometry(0, 0, left, h);
    m_divider->setGeometry(left, 0, int(Split::kDivider), h);
    m_divider->raise();
    // A pane lent to another page is laid out there.
    if (m_raw->parentWidget() == this)
        m_raw->setGeometry(left + int(Split::kDivider), 0, int(widths.raw), h);
    // The divider's label and value depend on the split, and the rail takes its texts from the
    // present language, so both are brought up to date with each placement.
    m_divider->refresh();
    // The cast holds because the constructor puts a CollapsedRail into m_rail.
    static_cast<CollapsedRail*>(m_rail)->refresh();
    update();
}

} // namespace velmora
