/*
 * Draws and runs the surface on which an audio file is dropped or chosen for import. User input
 * goes out through the drop handling and the commands, and nothing is staged here. The outcome
 * comes back when the shared state or the screen signals a change: refresh() then rereads both and
 * rewrites labels, icons and buttons. Painting reads the same sources plus m_hover, the blend that
 * followTargeted() moves between 0 and 1. The collaborators are held as plain pointers and must
 * outlive the widget.
 */
#include "VelmoraTrovik/workbench/home/LongSessionImportDropZone.h"

#include "VelmoraTrovik/designkit/BrandIcon.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/workbench/kit/LongSessionAudioDropCatcher.h"
#include "VelmoraTrovik/workbench/kit/LongSessionImportDrop.h"
#include "VelmoraTrovik/workbench/kit/LongSessionImportTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velmora {

namespace {

// Blends the four channels separately, alpha included: t = 0 gives from, t = 1 gives to, and an
// alpha going from 0.4 to 0.8 stands at 0.6 for t = 0.5.
QColor mix(const QColor& from, const QColor& to, qreal t)
{
    const auto lerp = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
        lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

// Scales the alpha the colour already has instead of replacing it: a resolved alpha of 0.5 with
// opacity 0.46 ends at 0.23.
QColor withOpacity(const VLColor& color, const QWidget* widget, qreal opacity)
{
    QColor resolved = color.resolve(widget);
    resolved.setAlphaF(resolved.alphaF() * float(opacity));
    return resolved;
}

// The status-bar image drawn as a template in `color`.
QPixmap tintedBrand(const QColor& color, int size, qreal ratio)
{
    QPixmap image = BrandIcon::statusBarTemplate().pixmap(QSize(size, size), ratio);
    QPainter painter(&image);
    // SourceIn keeps the image's alpha and takes the colour from the fill, so the shape stays and
    // its own colours are lost.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The rect counts device pixels while the painter works in logical ones; at ratio 2 it is
    // larger than the image and the excess is clipped.
    painter.fillRect(image.rect(), color);
    return image;
}

// Plain text keeps a file name that contains markup from being rendered as rich text. Being
// transparent to the mouse, the label lets clicks and drags through to the catcher beneath it.
QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

// The four pointers are required; only the language provider may be left empty. Children are
// created from the bottom of the stack upwards, so the catcher comes first and the remove button
// last.
LongSessionImportDropZone::LongSessionImportDropZone(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies))
{
    Q_ASSERT(m_dependencies.state && m_dependencies.screen && m_dependencies.commands && m_dependencies.drop);
    setObjectName(QStringLiteral("long-session-import-drop-zone"));
    setAcceptDrops(true);
    setMinimumHeight(96);

    // The catcher lies under everything else: a click that no control takes
    // reaches it.
    m_catcher = new LongSessionAudioDropCatcher(this);
    // The highlight is not set here directly: it goes to the drop handling, and the zone shows
    // whatever the state's isDropTargeted then says.
    connect(m_catcher, &LongSessionAudioDropCatcher::targetedChanged, this,
        [this](bool targeted) { m_dependencies.drop->setDropTargeted(targeted); });
    connect(m_catcher, &LongSessionAudioDropCatcher::filesDropped, this,
        [this](const QList<QUrl>& urls) { m_dependencies.drop->acceptDroppedAudioURLs(urls); });
    // The highlight is cleared before the chooser is asked for, so a click does not carry a
    // targeted look into it.
    connect(m_catcher, &LongSessionAudioDropCatcher::clicked, this, [this] {
        m_dependencies.drop->setDropTargeted(false);
        m_dependencies.commands->chooseFileForImportConfirmation();
    });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(13);
    // An empty widget that only reserves the icon's place in the layout; paintEvent() draws the
    // tile and its symbol at this geometry.
    m_tile = new QWidget(this);
    m_tile->setFixedSize(40, 40);
    m_tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_tile, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addStretch(1);
    m_title = plainLabel(this);
    m_title->setObjectName(QStringLiteral("long-session-import-zone-title"));
    // The width hint is ignored so that a long file name cannot widen the zone. The layout alone
    // sets the width, and fitTitle() cuts the text to it.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_title);
    auto* detailRow = new QHBoxLayout;
    detailRow->setSpacing(4);
    m_detailIcon = plainLabel(this);
    m_detailIcon->setFixedSize(13, 13);
    detailRow->addWidget(m_detailIcon);
    m_detail = plainLabel(this);
    m_detail->setObjectName(QStringLiteral("long-session-import-zone-detail"));
    m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    detailRow->addWidget(m_detail, 1);
    texts->addLayout(detailRow);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    row->addSpacing(8);

    m_choose = new QPushButton(this);
    m_choose->setObjectName(QStringLiteral("long-session-import-choose"));
    // Inside a dialog a push button is auto-default; turning that off keeps this one from taking
    // over Return.
    m_choose->setAutoDefault(false);
    connect(m_choose, &QPushButton::clicked, this, [this] { m_dependencies.commands->chooseFileForImportConfirmation(); });
    row->addWidget(m_choose, 0, Qt::AlignVCenter);

    // Left out of the layout, because it floats in the corner over the row; resizeEvent() places
    // it and refresh() shows it while a file is staged.
    m_remove = new QToolButton(this);
    m_remove->setObjectName(QStringLiteral("long-session-import-remove"));
    m_remove->setAutoRaise(true);
    m_remove->setFixedSize(26, 26);
    m_remove->setIconSize(QSize(10, 10));
    m_remove->hide();
    connect(m_remove, &QToolButton::clicked, this, [this] {
        m_dependencies.drop->removeStagedFile();
        refresh();
    });

    m_hoverMotion = new QVariantAnimation(this);
    m_hoverMotion->setDuration(280);
    m_hoverMotion->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step stores the blend and repaints; the labels are left alone, as their text
    // does not depend on it.
    connect(m_hoverMotion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_hover = value.toReal();
        update();
    });

    connect(m_dependencies.state, &LongSessionWorkbenchState::changed, this, &LongSessionImportDropZone::refresh);
    // The braced list works because the three signals have the same signature and so the same
    // pointer type.
    for (auto signal : { &LongSessionViewModel::statusChanged, &LongSessionViewModel::fileProgressChanged,
             &LongSessionViewModel::historyChanged })
        connect(m_dependencies.screen, signal, this, &LongSessionImportDropZone::refresh);
    // Seeding both values before the first refresh() makes a zone that is created while targeted
    // start fully highlighted, with no animation.
    m_lastTargeted = targeted();
    m_hover = m_lastTargeted ? 1 : 0;
    refresh();
}

LongSessionImportDropZone::~LongSessionImportDropZone() = default;

AppLanguage LongSessionImportDropZone::language() const
{
    return m_dependencies.language ? m_dependencies.language() : AppLanguage::zhCN;
}

bool LongSessionImportDropZone::staged() const
{
    return m_dependencies.screen->pendingImportURL().has_value();
}

bool LongSessionImportDropZone::targeted() const
{
    return m_dependencies.state->fields().isDropTargeted;
}

// Targeted wins over a staged file, so dragging over a zone that holds a file gives targeted and
// not fileReady.
LongSessionImportDropZone::Look LongSessionImportDropZone::look() const
{
    if (targeted())
        return Look::targeted;
    return staged() ? Look::fileReady : Look::empty;
}

QString LongSessionImportDropZone::detail() const
{
    return m_fullDetail;
}

// Follows the staged file alone: the file symbol stays while another drag hovers, although look()
// then reports targeted.
bool LongSessionImportDropZone::showsFileSymbol() const
{
    return staged();
}

// The width the outline settles at. While the blend runs, paintEvent() uses values in between, and
// both agree at 0 and 1.
qreal LongSessionImportDropZone::outlineWidth() const
{
    return targeted() ? 1.5 : 1.0;
}

bool LongSessionImportDropZone::outlineDashed() const
{
    return !staged();
}

// Rebuilds all visible content from the current state and keeps no record of what changed, so it
// can be called repeatedly and from any of the signals.
void LongSessionImportDropZone::refresh()
{
    const AppLanguage lang = language();
    const bool file = staged();
    const bool hover = targeted();
    // While a live session is active the catcher takes no input; dragEnterEvent() refuses drags
    // under the same condition.
    m_catcher->setEnabled(!m_dependencies.screen->isLiveActive());
    if (file)
        m_fullTitle = m_dependencies.screen->pendingImportDisplayName().value_or(QString());
    else
        m_fullTitle = hover ? LongSessionImportTexts::zoneTitleTargeted(lang) : LongSessionImportTexts::zoneTitleEmpty(lang);
    m_title->setFont(VLFont::system(13, VLFontWeight::medium, lang));
    // Colours go on the labels' own palettes. Setting them on the zone itself would come back
    // through changeEvent() and enter refresh() again.
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, VLColor::vlTextPrimary().resolve(this));
    m_title->setPalette(titlePalette);
    fitTitle();

    m_detail->setFont(VLFont::system(12, VLFontWeight::regular, lang));
    QPalette detailPalette = m_detail->palette();
    if (file) {
        m_fullDetail = LongSessionImportTexts::fileReady(lang);
        detailPalette.setColor(QPalette::WindowText, VLColor::vlSuccess().resolve(this));
        m_detailIcon->setPixmap(VLSymbols::pixmap(QStringLiteral("checkmark.circle.fill"),
            VLColor::vlSuccess().resolve(this), 13, devicePixelRatioF()));
    } else {
        m_fullDetail = LongSessionImportTexts::zoneDetailEmpty(lang);
        detailPalette.setColor(QPalette::WindowText, VLColor::vlTextMuted().resolve(this));
    }
    m_detail->setPalette(detailPalette);
    m_detailIcon->setVisible(file);
    // Fitted a second time because m_fullDetail was not yet set at the first call.
    fitTitle();

    m_choose->setText(file ? LongSessionImportTexts::changeFile(lang) : LongSessionImportTexts::chooseFile(lang));
    const QString removeLabel = LongSessionImportTexts::removeSelectedFile(lang);
    m_remove->setToolTip(removeLabel);
    m_remove->setAccessibleName(removeLabel);
    m_remove->setIcon(QIcon(VLSymbols::pixmap(
        QStringLiteral("xmark"), VLColor::vlTextSecondary().resolve(this), 10, devicePixelRatioF())));
    m_remove->setVisible(file);
    // Raised again so that it stays above the text row it may overlap.
    m_remove->raise();
    setAccessibleName(m_fullTitle);
    followTargeted();
    update();
}

// Starts the blend only when the targeted state has flipped. refresh() also runs on progress
// signals, and without this check each of them would restart the animation.
void LongSessionImportDropZone::followTargeted()
{
    const bool hover = targeted();
    if (hover == m_lastTargeted)
        return;
    m_lastTargeted = hover;
    m_hoverMotion->stop();
    const qreal goal = hover ? 1 : 0;
    // With reduced motion or while hidden the blend jumps to its goal; the repaint comes from the
    // update() at the end of refresh().
    if (VLAppKitTheme::accessibility(this).reduceMotion || !isVisible()) {
        m_hover = goal;
        return;
    }
    // Starting from the current blend avoids a jump on reversal: a drag that leaves at 0.6 fades
    // from 0.6 to 0, not from 1.
    m_hoverMotion->setStartValue(m_hover);
    m_hoverMotion->setEndValue(goal);
    m_hoverMotion->start();
}

// Cuts both lines to their labels' present widths, working from the stored full texts so that a
// wider zone gets the lost characters back. The title is cut in the middle, which keeps the start
// and the extension of a file name; the detail is cut at the end. A label without width gets the
// whole text.
void LongSessionImportDropZone::fitTitle()
{
    const int room = std::max(0, m_title->width());
    m_title->setText(room > 0 ? m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideMiddle, room) : m_fullTitle);
    m_title->setToolTip(m_title->text() == m_fullTitle ? QString() : m_fullTitle);
    const int detailRoom = std::max(0, m_detail->width());
    m_detail->setText(
        detailRoom > 0 ? m_detail->fontMetrics().elidedText(m_fullDetail, Qt::ElideRight, detailRoom) : m_fullDetail);
    m_detail->setToolTip(m_detail->text() == m_fullDetail ? QString() : m_fullDetail);
}

QSize LongSessionImportDropZone::sizeHint() const
{
    return { 480, 96 };
}

QSize LongSessionImportDropZone::minimumSizeHint() const
{
    return { 240, 96 };
}

void LongSessionImportDropZone::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_catcher->setGeometry(rect());
    m_catcher->lower();
    // At a width of 480 the 26 wide button lands at x = 448, which leaves 6 free at the right and
    // the top.
    m_remove->move(width() - 6 - m_remove->width(), 6);
    m_remove->raise();
    fitTitle();
}

// Label palettes and icon pixmaps hold colours resolved at the last refresh(), so a theme change
// has to build them again.
void LongSessionImportDropZone::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refresh();
}

// Paints the surface first, then the tile, then the symbol; child widgets are drawn on top
// afterwards.
void LongSessionImportDropZone::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool file = staged();
    const qreal t = m_hover;

    // The resting look, and the targeted look blended over it.
    QColor restFill = file ? withOpacity(VLColor::vlPrimarySoft(), this, 0.46)
                           : VLColor::vlNotebookPageRaised().resolve(this);
    QColor restEdge = file ? withOpacity(VLColor::vlPrimary(), this, 0.64)
                           : withOpacity(VLColor::vlNotebookEdge(), this, 0.96);
    const QColor hoverFill = withOpacity(VLColor::vlPrimarySoft(), this, 0.92);
    const QColor hoverEdge = withOpacity(VLColor::vlPrimary(), this, 0.64);
    // Grows from 1.0 at rest to 1.5 when fully targeted.
    const qreal lineWidth = 1.0 + 0.5 * t;
    QPen pen(mix(restEdge, hoverEdge, t), lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    if (!file)
        pen.setDashPattern({ 7 / lineWidth, 5 / lineWidth });
    // A stroke is centred on its path, so moving in by half its width keeps it inside the widget:
    // 0.75 for a 1.5 line. The dash pattern above is divided by the width because Qt measures
    // dashes in pen widths; they stay 7 and 5 long as the line thickens.
    const qreal inset = lineWidth / 2;
    const QRectF surface = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(pen);
    painter.setBrush(mix(restFill, hoverFill, t));
    painter.drawRoundedRect(surface, 12, 12);

    // The icon tile.
    const QRectF tile = m_tile->geometry();
    // The tile changes at once with the state and does not follow the blend.
    const bool soft = file || targeted();
    painter.setPen(Qt::NoPen);
    painter.setBrush(soft ? VLColor::vlPrimarySoft().resolve(this) : VLColor::vlNotebookSearch().resolve(this));
    painter.drawRoundedRect(tile, 10, 10);
    const qreal ratio = devicePixelRatioF();
    if (file) {
        const QPixmap symbol
            = VLSymbols::pixmap(QStringLiteral("doc.fill"), VLColor::vlPrimary().resolve(this), 18, ratio);
        // The target is in logical units and the source in device pixels: at ratio 2 a 36 pixel
        // symbol fills the 18 wide square around the tile's centre.
        painter.drawPixmap(QRectF(tile.center() - QPointF(9, 9), QSizeF(18, 18)), symbol, symbol.rect());
    } else {
        const QColor ink = targeted() ? VLColor::vlPrimary().resolve(this) : VLColor::vlTextSecondary().resolve(this);
        const QPixmap brand = tintedBrand(ink, 20, ratio);
        painter.drawPixmap(QRectF(tile.center() - QPointF(10, 10), QSizeF(20, 20)), brand, brand.rect());
    }
}

void LongSessionImportDropZone::dragEnterEvent(QDragEnterEvent* event)
{
    // What the catcher did not take: a URL of another kind, or a drag the
    // drop handling will refuse with its message.
    if (!isEnabled() || m_dependencies.screen->isLiveActive()) {
        event->ignore();
        return;
    }
    // Only a drag with URLs lights the zone up, but other drags are accepted below as well, since
    // without that no drop event would arrive.
    if (event->mimeData() && event->mimeData()->hasUrls())
        m_dependencies.drop->setDropTargeted(true);
    event->acceptProposedAction();
}

void LongSessionImportDropZone::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void LongSessionImportDropZone::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_dependencies.drop->setDropTargeted(false);
    event->accept();
}

// Missing data counts as not taken. Ignoring the event tells the drag's source that the drop was
// refused.
void LongSessionImportDropZone::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    const bool taken = data && m_dependencies.drop->handleAudioDrop(*data);
    if (taken)
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace velmora
