/*
 * Builds the home rail's buttons, paints them and keeps them in step with the history and the
 * settings. The state, history and settings signals lead to refresh(), which rebuilds the folder
 * buttons only when the listed names change and then writes selection, glyph, label and texts into
 * plain fields the buttons read when they paint. Clicks go the other way: they change the shared
 * workbench state, or call a command or a hook. Each button runs its own hover and press easing,
 * and one label layout serves both its height and its drawing, so the two agree.
 */
#include "VelmoraTrovik/workbench/history/LongSessionHomeFolderRail.h"

#include "VelmoraTrovik/designkit/BrandIcon.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFolderLabels.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchStyles.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace velmora {

namespace {

QColor withAlpha(QColor color, qreal opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

} // namespace

LongSessionHomeRailButton::LongSessionHomeRailButton(Kind kind, QWidget* parent) : QAbstractButton(parent), m_kind(kind)
{
    setObjectName(QStringLiteral("home.rail.button"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // A click on the rail leaves the keyboard focus with the widget that has it.
    setFocusPolicy(Qt::NoFocus);
    setFixedWidth(66);
}

// The constructor fixes the width at 66, so only the height varies here. A home button is the
// 40-high tile with 2 above and 2 below, hence 44.
QSize LongSessionHomeRailButton::sizeHint() const
{
    if (m_kind == Kind::utility)
        return { 66, 32 };
    if (m_kind == Kind::home)
        return { 66, 44 };
    // The tile, 4, and up to two lines of 10.5-point text; more where the
    // label's lines reach lower, in either weight, so a selection never
    // changes the height.
    const QFontMetricsF metrics(labelFont(true));
    // The base height counts from the tile's 40, while the label starts at 46. With lines exactly
    // 13 high the base is 44 + 26 = 70; a two-line label ends at 46 + 26 = 72 and the loop below
    // raises the height to that, while a one-line label ends at 59 and leaves 70.
    int height = 40 + 4 + int(std::ceil(2 * metrics.height()));
    for (const bool medium : { false, true }) {
        const LabelLayout shown = labelLayout(label, labelFont(medium), kLabelWidth);
        if (!shown.lineRects.isEmpty())
            height = std::max(height, int(std::ceil(kLabelTop + shown.lineRects.last().bottom())));
    }
    return { 66, height };
}

// Selection changes only the weight, which is why sizeHint() has to measure just two fonts.
QFont LongSessionHomeRailButton::labelFont(bool selected)
{
    return VLFont::system(10.5, selected ? VLFontWeight::medium : VLFontWeight::regular, AppLanguage::en);
}

// Tries the label at 100 % of the font's size, then at 96 % and so on down to 76 %, breaking lines
// only between words, and takes the first size at which everything fits. If none does, the
// smallest size is laid out again with breaks inside words allowed. The font must be sized in
// points, since pointSizeF() is -1 for one sized in pixels.
LongSessionHomeRailButton::LabelLayout LongSessionHomeRailButton::labelLayout(
    const QString& label, const QFont& font, qreal width)
{
    // Breaks the label into at most two lines and reports whether it fitted whole. With `anywhere`
    // false an overlong word is not split, so it shows up as a line that is too wide.
    const auto laidOut = [&](const QFont& shown, bool anywhere) {
        QTextLayout layout(label, shown);
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(anywhere ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        bool fits = true;
        for (int i = 0; i < 2; ++i) {
            QTextLine line = layout.createLine();
            // The text ran out before the second line, or there was no line to make.
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            // Under word wrap a single long word keeps its full natural width beyond the line's,
            // and this test is what catches it. The half unit absorbs fractions in the metrics: at
            // width 58 a line of 58.4 passes and one of 59 does not.
            fits = fits && line.naturalTextWidth() <= width + 0.5;
            // The line's range includes the space it was broken at, which would push the centred
            // text off centre.
            lines.append(label.mid(line.textStart(), line.textLength()).trimmed());
            // Text remains after the second line. Everything from that line's start is then elided
            // as one piece, so the "…" stands where the text is really cut. If the second line
            // covers characters 12 to 21 of a 30-character label, the piece runs from 12 to 29.
            // The result is also marked as not fitting, so a smaller size is tried before the cut
            // version is accepted.
            if (i == 1 && line.textStart() + line.textLength() < label.size()) {
                fits = false;
                lines.last() = QFontMetricsF(shown).elidedText(
                    label.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            }
        }
        layout.endLayout();
        return std::pair { lines, fits };
    };
    // Each line as high as the font's line, or as the faces it is drawn
    // in where they reach higher or lower: a Chinese run falls back from
    // the Latin face to a CJK one that does.
    const auto placed = [&](const QFont& shown, const QStringList& lines) {
        const QFontMetricsF metrics(shown);
        LabelLayout made { shown, lines, {} };
        qreal y = 0;
        for (const QString& line : lines) {
            const qreal drawn
                = metrics.boundingRect(QRectF(0, 0, width, QWIDGETSIZE_MAX), Qt::AlignHCenter | Qt::AlignTop, line)
                      .height();
            const qreal height = std::max(metrics.height(), drawn);
            made.lineRects.append(QRectF(0, y, width, height));
            y += height;
        }
        return made;
    };
    // Smaller, a step at a time, until the words fit whole.
    QFont shown = font;
    // Taking away 0.04 again and again gathers rounding errors, and the small margin keeps the 76
    // % step from being lost to them.
    for (qreal scale = 1.0; scale >= 0.76 - 1e-9; scale -= 0.04) {
        // Scaled from the original size, not from the last attempt, so the steps do not compound.
        shown.setPointSizeF(font.pointSizeF() * scale);
        const auto [lines, fits] = laidOut(shown, false);
        if (fits)
            return placed(shown, lines);
    }
    // The last resort takes the lines whether they fit or not: words may be split and the second
    // line may end in "…". At 10.5 points this is about 8.
    shown.setPointSizeF(font.pointSizeF() * 0.76);
    return placed(shown, laidOut(shown, true).first);
}

LongSessionHomeRailButton::LabelLayout LongSessionHomeRailButton::drawnLabel() const
{
    LabelLayout shown = labelLayout(label, labelFont(selected), kLabelWidth);
    // The 58-wide label is centred in the 66-wide button, which leaves 4 on each side.
    for (QRectF& rect : shown.lineRects)
        rect.translate(4, kLabelTop);
    return shown;
}

// The mix is linear because the animation's curve has already shaped m_progress. On the way from
// scale 1 to 0.9, a progress of 0.5 gives 0.95.
LongSessionWorkbenchStyles::RailButtonLook LongSessionHomeRailButton::drawnLook() const
{
    const auto between = [this](qreal from, qreal to) { return from + (to - from) * m_progress; };
    return { between(m_from.scale, m_to.scale), between(m_from.opacity, m_to.opacity),
        between(m_from.hoverFillOpacity, m_to.hoverFillOpacity) };
}

int LongSessionHomeRailButton::runningEaseDuration() const
{
    return m_ease && m_ease->state() == QAbstractAnimation::Running ? m_ease->duration() : 0;
}

// Compares the look the current state asks for with the one being eased to, and starts a new ease
// only when they differ. It is called from the hover events and from each paint, so it must do
// nothing when the target stands; otherwise each frame would start the ease afresh.
void LongSessionHomeRailButton::followState()
{
    const bool pressed = isDown();
    const bool reduceMotion = VLAppKitTheme::accessibility(this).reduceMotion;
    const LongSessionWorkbenchStyles::RailButtonLook target
        = LongSessionWorkbenchStyles::railButtonLook(pressed, m_hovered && isEnabled(), reduceMotion);
    if (target == m_to)
        return;
    // Read before m_to changes, because drawnLook() mixes towards m_to. Taken later, it would give
    // a look that was never on screen, and the button would jump.
    const LongSessionWorkbenchStyles::RailButtonLook now = drawnLook();
    // Tells a press or release, which eases over 100 ms, from a hover change, which takes 160 ms.
    const bool pressChanged = pressed != m_targetPressed;
    m_targetPressed = pressed;
    m_to = target;
    // Jumps to the target. A running ease is stopped first, or its next step would write an old
    // progress over the 1 set here. The extra repaint asked for from within a paint ends there, as
    // the next call finds the target unchanged.
    if (reduceMotion || !isVisible()) {
        if (m_ease)
            m_ease->stop();
        m_from = target;
        m_progress = 1;
        update();
        return;
    }
    // Made at the first change that needs it, owned by the button and used again for later ones.
    if (!m_ease) {
        m_ease = new QVariantAnimation(this);
        m_ease->setEasingCurve(QEasingCurve::OutCubic);
        m_ease->setStartValue(0.0);
        m_ease->setEndValue(1.0);
        connect(m_ease, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_progress = value.toReal();
            update();
        });
    }
    // start() has no effect on an animation that is already running, so it is stopped to begin
    // again at 0. Starting from the look just drawn lets a reversal midway turn round without a
    // jump.
    m_ease->stop();
    m_from = now;
    m_progress = 0;
    m_ease->setDuration(pressChanged ? 100 : 160);
    m_ease->start();
}

void LongSessionHomeRailButton::enterEvent(QEnterEvent* event)
{
    // Set before followState(), which reads it to choose the target.
    m_hovered = true;
    followState();
    update();
    QAbstractButton::enterEvent(event);
}

void LongSessionHomeRailButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    followState();
    update();
    QAbstractButton::leaveEvent(event);
}

void LongSessionHomeRailButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A press (or setDown) and a change of the motion setting repaint the
    // button; the look follows them from here.
    followState();
    const LongSessionWorkbenchStyles::RailButtonLook look = drawnLook();
    // The fill is drawn before the opacity and scale below are set, so it stays full size while
    // the content shrinks or grows and fades only by its own value.
    if (look.hoverFillOpacity > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(VLColor::vlPrimary().resolve(this), look.hoverFillOpacity));
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), 12, 12);
    }
    painter.setOpacity(look.opacity);
    const QPointF centre = QRectF(rect()).center();
    // Scales about the button's centre. Without the two translations the content would drift
    // towards the top left corner.
    painter.translate(centre);
    painter.scale(look.scale, look.scale);
    painter.translate(-centre);
    const AppLanguage language = AppLanguage::en;
    if (m_kind == Kind::utility) {
        // The 17-wide symbol is rendered for the screen's pixel ratio, so it stays sharp on a
        // dense display.
        const QPixmap symbol = VLSymbols::pixmap(
            glyph, withAlpha(VLColor::vlTextPrimary().resolve(this), 0.68), 17, devicePixelRatioF());
        painter.drawPixmap(QPointF((width() - 17) / 2.0, (height() - 17) / 2.0), symbol);
        // A utility button ends here: it has no tile, and its label is not painted.
        return;
    }
    // 13 from each side and 2 from the top, the place that kLabelTop counts on.
    const QRectF tile((width() - 40) / 2.0, 2, 40, 40);
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(VLColor::vlNotebookPageRaised().resolve(this));
        painter.drawRoundedRect(tile, 10, 10);
        const qreal edge = VLAppKitTheme::accessibility(this).increaseContrast ? 0.7 : 0.3;
        painter.setBrush(withAlpha(VLColor::vlPrimary().resolve(this), 0.055));
        painter.setPen(QPen(withAlpha(VLColor::vlPrimary().resolve(this), edge), 0.75));
        // Inset by half the 0.75 pen, so the whole stroke stays within the tile.
        painter.drawRoundedRect(tile.adjusted(0.375, 0.375, -0.375, -0.375), 10, 10);
    }
    if (m_kind == Kind::home) {
        const QImage& icon = BrandIcon::appIconMaster();
        QPainterPath clip;
        const QRectF iconRect(tile.center() - QPointF(16, 16), QSizeF(32, 32));
        clip.addRoundedRect(iconRect, 8, 8);
        // The clip has to be undone, or it would also cut the drop outline drawn at the end.
        painter.save();
        painter.setClipPath(clip);
        if (!icon.isNull())
            painter.drawImage(iconRect, icon);
        else
            painter.fillPath(clip, VLColor::vlPrimary().resolve(this));
        painter.restore();
    } else {
        QFont emoji = VLFont::emoji(24, language);
        const QFontMetricsF metrics(emoji);
        // 40 / 0.85 is about 47. A wider emoji is reduced once, from 24 to 20.4 points, which
        // brings one 47 wide back to the tile's 40.
        if (metrics.horizontalAdvance(glyph) > 40 / 0.85)
            emoji.setPointSizeF(24 * 0.85);
        painter.setFont(emoji);
        painter.setPen(VLColor::vlTextPrimary().resolve(this));
        painter.drawText(tile, Qt::AlignCenter, glyph);
        // The short label: two lines at most, cut at the tail.
        painter.setPen(selected ? VLColor::vlPrimaryText().resolve(this)
                                : withAlpha(VLColor::vlTextPrimary().resolve(this), 0.76));
        const LabelLayout shown = drawnLabel();
        painter.setFont(shown.font);
        for (int i = 0; i < shown.lines.size(); ++i)
            painter.drawText(shown.lineRects[i], Qt::AlignHCenter | Qt::AlignTop, shown.lines[i]);
    }
    if (dropOutline) {
        // The outline ignores the press scale and opacity, so it marks the whole button at a
        // steady size. Its inset of 4.75 is the hover fill's 4 plus half of the 1.5 pen.
        painter.resetTransform();
        painter.setOpacity(1);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withAlpha(VLColor::vlPrimary().resolve(this), 0.75), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(4.75, 0.75, -4.75, -0.75), 10, 10);
    }
}

LongSessionHomeFolderRail::LongSessionHomeFolderRail(
    LongSessionHistoryEnvironment& environment, Hooks hooks, QWidget* parent)
    : QWidget(parent), m_env(environment), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("home.rail.content"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(0);
    m_home = new LongSessionHomeRailButton(LongSessionHomeRailButton::Kind::home, this);
    m_home->setObjectName(QStringLiteral("home.rail.home"));
    // No value stands for home. An empty string is a real choice, the default folder, so the two
    // must not be merged.
    connect(m_home, &QAbstractButton::clicked, this, [this] { select(std::nullopt); });
    column->addWidget(m_home, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("home.rail.folders"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // With both bars hidden, the list scrolls without giving up any of the rail's narrow width.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* listWidget = new QWidget(m_scroll);
    listWidget->setObjectName(QStringLiteral("home.rail.folders.list"));
    m_list = new QVBoxLayout(listWidget);
    m_list->setContentsMargins(0, 4, 0, 8);
    m_list->setSpacing(10);
    m_list->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_scroll->setWidget(listWidget);
    // The scroll area fills its content with the palette's window colour,
    // which need not be the rail's: the rail shows through instead.
    listWidget->setAutoFillBackground(false);
    // The list is the only item with a stretch, so it takes the spare height and keeps the slot
    // and the utility buttons at the foot.
    column->addWidget(m_scroll, 1);
    column->addSpacing(16);
    // Placed in the column before the utility buttons are appended, so a control put in later
    // still appears above them.
    m_updateSlot = new QVBoxLayout;
    m_updateSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_updateSlot);
    column->addSpacing(4);
    // Appends to the column at once, so the order of the three calls below is the order on screen.
    const auto utility = [this, column](const QString& symbol, const QString& name) {
        auto* button = new LongSessionHomeRailButton(LongSessionHomeRailButton::Kind::utility, this);
        button->setObjectName(name);
        button->glyph = symbol;
        column->addWidget(button, 0, Qt::AlignHCenter);
        return button;
    };
    m_newFolder = utility(QStringLiteral("plus"), QStringLiteral("home.rail.newFolder"));
    column->addSpacing(6);
    m_manage = utility(QStringLiteral("ellipsis"), QStringLiteral("home.rail.manageFolders"));
    column->addSpacing(6);
    m_settings = utility(QStringLiteral("gearshape"), QStringLiteral("home.rail.settings"));
    // On the home page no folder is selected, and the manager then opens with the empty name, the
    // same one the default folder has.
    const auto selectedFolder = [this] {
        return m_env.screen.history().historyBrowsing().selectedHistoryFolder.value_or(QString());
    };
    connect(m_newFolder, &QAbstractButton::clicked, this,
        [this, selectedFolder] { openFolderManager(selectedFolder(), true); });
    connect(m_manage, &QAbstractButton::clicked, this,
        [this, selectedFolder] { openFolderManager(selectedFolder(), false); });
    connect(m_settings, &QAbstractButton::clicked, this, [this] {
        if (m_hooks.openSettings)
            m_hooks.openSettings();
    });
    // Publishes the hovered folder in the shared state and sets the outlines directly as well.
    // When the name is gone, the comparison is false for each button and all outlines clear.
    connect(&m_dropTarget, &RecordFolderDropTarget::nameChanged, this, [this] {
        const std::optional<QString> name = m_dropTarget.name();
        m_env.state.update([&](LongSessionWorkbenchState::Fields& f) { f.railFolderDropTarget = name; });
        for (LongSessionHomeRailButton* button : std::as_const(m_folders)) {
            button->dropOutline = name && button->folder == name;
            button->update();
        }
    });
    connect(&m_env.state, &LongSessionWorkbenchState::changed, this, &LongSessionHomeFolderRail::refresh);
    connect(&m_env.screen, &LongSessionViewModel::historyChanged, this, &LongSessionHomeFolderRail::refresh);
    connect(&m_env.settings, &AppSettings::settingsChanged, this, &LongSessionHomeFolderRail::refresh);
    // Queued, so the refresh runs from the event loop once the code that emitted the signal has
    // returned.
    connect(&m_env.settings, &AppSettings::objectWillChange, this, &LongSessionHomeFolderRail::refresh,
        Qt::QueuedConnection);
    // Must come last: it writes to the home, folder and utility buttons, which have to exist by
    // now.
    refresh();
}

LongSessionHomeFolderRail::~LongSessionHomeFolderRail() = default;

// Reads the settings and the folder names afresh on each call. The default folder is added here as
// an empty name and is not passed through the ordering, which is what keeps it first.
QStringList LongSessionHomeFolderRail::listedFolders() const
{
    QStringList folders;
    const LongSessionSettings longSession(m_env.settings.defaults());
    if (longSession.showsDefaultRecordFolder())
        folders.append(QString());
    folders += LongSessionFolderLibrary::orderedFolderNames(
        m_env.screen.history().historyBrowsing().historyFolderNames, longSession.folderOrder());
    return folders;
}

// Gives null when the folder is not listed. The empty name finds the default folder's button. A
// button found here lives only until the next rebuild, so the pointer should not be kept.
LongSessionHomeRailButton* LongSessionHomeFolderRail::folderButton(const QString& folder) const
{
    for (LongSessionHomeRailButton* button : m_folders) {
        if (button->folder == folder)
            return button;
    }
    return nullptr;
}

// Replaces all folder buttons with new ones for m_listed, which the caller must have set. Deleting
// a button also takes it out of the layout. The new ones have a name but no glyph, label or
// selection yet; refresh() fills those in right after.
void LongSessionHomeFolderRail::rebuildFolders()
{
    qDeleteAll(m_folders);
    m_folders.clear();
    for (const QString& folder : std::as_const(m_listed)) {
        auto* button = new LongSessionHomeRailButton(LongSessionHomeRailButton::Kind::folder, m_scroll->widget());
        button->setObjectName(QStringLiteral("home.rail.folder"));
        button->folder = folder;
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(button, &QAbstractButton::clicked, this, [this, folder] { select(folder); });
        connect(button, &QWidget::customContextMenuRequested, this, [this, button, folder](const QPoint& at) {
            // popup() returns while the menu is still open, so the menu lives on the heap and
            // deletes itself on closing. As the button's child it also goes when a rebuild deletes
            // the button.
            auto* menu = new QMenu(button);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->addAction(LongSessionHistoryTexts::railManageFolder(m_env.interfaceLanguage()), this,
                [this, folder] { openFolderManager(folder, false); });
            menu->popup(button->mapToGlobal(at));
        });
        // Named folders move by dragging one onto another; the default one
        // stays first.
        if (!folder.isEmpty())
            new RecordFolderReorderable(button, folder, m_dropTarget,
                [self = QPointer(this)](const QString& moving, const QString& target) {
                    if (self)
                        self->reorderRailFolders(moving, target);
                });
        m_list->addWidget(button, 0, Qt::AlignHCenter);
        m_folders.append(button);
    }
}

// Safe to repeat at any time, since it works everything out from the current state. Buttons are
// kept while the list is the same, so a hover or an ease under way survives an ordinary refresh.
void LongSessionHomeFolderRail::refresh()
{
    const AppLanguage language = m_env.interfaceLanguage();
    const QStringList listed = listedFolders();
    if (listed != m_listed || m_folders.size() != listed.size()) {
        m_listed = listed;
        rebuildFolders();
    }
    const LongSessionWorkbenchState::Fields& f = m_env.state.fields();
    const std::optional<QString>& selected = m_env.screen.history().historyBrowsing().selectedHistoryFolder;
    // While the museum shows, nothing on the rail is selected.
    m_home->selected = !f.showsDiziRedizo && !selected;
    m_home->setToolTip(LongSessionHistoryTexts::railHome(language));
    m_home->setAccessibleName(LongSessionHistoryTexts::railHome(language));
    m_home->update();
    for (LongSessionHomeRailButton* button : std::as_const(m_folders)) {
        // Each button in m_folders was given its folder by rebuildFolders(), so the value is
        // present.
        const QString& folder = *button->folder;
        // With no folder selected the comparison fails for each button and only home is lit. With
        // an empty name selected, home is off and the default folder is on.
        button->selected = !f.showsDiziRedizo && selected == folder;
        button->glyph = LongSessionFolderLabels::folderIcon(m_env.settings, folder);
        const QString label = LongSessionFolderLibrary::railDisplayLabel(folder, language);
        // The size hint lays the text out several times, so the layout is asked to measure again
        // only when the label really differs.
        if (button->label != label) {
            // A label's lines may be taller than another's.
            button->label = label;
            button->updateGeometry();
        }
        const QString title = folder.isEmpty() ? LongSessionHomeTexts::defaultFolderTitle(language) : folder;
        button->setToolTip(title.toHtmlEscaped());
        button->setAccessibleName(title);
        // Taken from the shared state, so buttons rebuilt during a drag get their outline back.
        button->dropOutline = f.railFolderDropTarget && *f.railFolderDropTarget == folder;
        button->update();
    }
    for (const auto& [button, text] : { std::pair { m_newFolder, LongSessionHistoryTexts::railNewFolder(language) },
             std::pair { m_manage, LongSessionHistoryTexts::railManageFolders(language) },
             std::pair { m_settings, LongSessionHistoryTexts::railSettings(language) } }) {
        button->label = text;
        button->setToolTip(text);
        button->setAccessibleName(text);
    }
}

// Changes nothing itself: the work is handed to leave() and happens when that runs the callback.
// The folder is therefore captured by value, and the rail is checked in case it has been destroyed
// by then.
void LongSessionHomeFolderRail::select(const std::optional<QString>& folder)
{
    m_env.leave([self = QPointer(this), folder] {
        if (!self)
            return;
        LongSessionHistoryEnvironment& env = self->m_env;
        env.state.update([](LongSessionWorkbenchState::Fields& f) {
            f.showsDiziRedizo = false;
            f.historySearchQuery.clear();
            f.isHistorySelecting = false;
            f.selectedHistoryIDs.clear();
        });
        // The folder already shown keeps its loaded page.
        if (env.commands && env.screen.history().historyBrowsing().selectedHistoryFolder != folder)
            env.commands->selectHistoryFolder(folder);
        self->refresh();
    });
}

// Works on the named folders only, so the default folder's empty name is not passed on to be
// saved. An order that comes out unchanged is neither saved nor announced.
void LongSessionHomeFolderRail::reorderRailFolders(const QString& source, const QString& target)
{
    const LongSessionSettings longSession(m_env.settings.defaults());
    const QStringList current = LongSessionFolderLibrary::orderedFolderNames(
        m_env.screen.history().historyBrowsing().historyFolderNames, longSession.folderOrder());
    const QStringList reordered = RecordFolderReorder::reorderedNames(current, source, target);
    if (reordered == current)
        return;
    // Saved before the names are reloaded and the rail refreshed, because listedFolders() reads
    // the order back from the settings.
    if (m_hooks.saveFolderOrder)
        m_hooks.saveFolderOrder(reordered);
    if (m_hooks.refreshRecordFolderNames)
        m_hooks.refreshRecordFolderNames();
    refresh();
}

// Only records the request in the shared state. The folder, the mode and the flag that presents
// the manager are set in one update, so they belong to the same change.
void LongSessionHomeFolderRail::openFolderManager(const QString& folder, bool creating)
{
    m_env.state.update([&](LongSessionWorkbenchState::Fields& f) {
        f.folderManagerInitialFolder = folder;
        f.folderManagerStartsCreating = creating;
        f.isFolderManagerPresented = true;
    });
}

} // namespace velmora
