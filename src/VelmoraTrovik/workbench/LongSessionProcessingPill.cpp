/*
 * Works out what a floating pill says about running or finished work, and draws it. The rules are
 * free functions without state: model() turns an outcome and the work's counters into an optional
 * ProcessingPillModel, the type setModel() takes. The widget keeps two copies: m_model is the
 * current one and decides whether presses count, while m_drawn is the last one that was not empty
 * and feeds the size and the painting. That lets a pill without a model keep its look until its
 * host takes it away. The spinner is a child widget that paints itself, so paintEvent() only
 * leaves room for it.
 */
#include "VelmoraTrovik/workbench/LongSessionProcessingPill.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchTexts.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

namespace LongSessionProcessingPillRules {

// A total of 0 or less means progress is unknown, which is kept apart from a real 0%.
std::optional<int> completionPercent(int current, int total)
{
    if (total <= 0)
        return std::nullopt;
    return int(LongSessionL10n::completionPercent(current, total));
}

// With 1 of 4 the base gains " · 25%"; with a total of 0 it comes back unchanged.
QString progressText(const QString& base, int current, int total)
{
    const std::optional<int> percent = completionPercent(current, total);
    if (!percent)
        return base;
    return base + QStringLiteral(" · ") + QString::number(*percent) + u'%';
}

// The models made here carry either a symbol with a tint (outcomes) or a spinner (running work),
// not both.
std::optional<ProcessingPillModel> model(std::optional<Outcome> outcome, const Work& work, AppLanguage language)
{
    using Tint = ProcessingPillModel::Tint;
    const QString done = QStringLiteral("checkmark.circle.fill");
    const QString failed = QStringLiteral("xmark.circle.fill");
    if (outcome) {
        switch (*outcome) {
        case Outcome::insightDone:
            return ProcessingPillModel { WorkbenchTexts::insightsReady(language), done, Tint::success, false };
        case Outcome::insightFailed:
            return ProcessingPillModel { WorkbenchTexts::extractionFailed(language), failed, Tint::danger, false };
        case Outcome::structureDone:
            return ProcessingPillModel { WorkbenchTexts::structureComplete(language), done, Tint::success, false };
        case Outcome::structureFailed:
            return ProcessingPillModel { WorkbenchTexts::structureFailed(language), failed, Tint::danger, false };
        }
    }
    // Only the running phase counts; in any other phase the insight work gets its turn.
    if (work.structurePhase == StructureUIPhase::running)
        return ProcessingPillModel { progressText(WorkbenchTexts::structuring(language),
                                         work.structureProgressCurrent, work.structureProgressTotal),
            std::nullopt, Tint::none, true };
    if (work.insightGenerationInFlight)
        return ProcessingPillModel { progressText(WorkbenchTexts::extracting(language), work.insightProgressCurrent,
                                         work.insightProgressTotal),
            std::nullopt, Tint::none, true };
    return std::nullopt;
}

} // namespace LongSessionProcessingPillRules

namespace {

// setModel(), sizeHint() and paintEvent() each work out positions from these constants, so a
// change must suit all three. The outer trailing and bottom values are empty space inside the
// widget, beside and below the capsule.
constexpr int kPaddingX = 12;
constexpr int kPaddingY = 8;
constexpr int kSpacing = 7;
constexpr int kIndicator = 13;
constexpr int kOuterTrailing = 14;
constexpr int kOuterBottom = 12;
// Room for the shadow on the other sides.
constexpr int kShadowRoom = 4;

} // namespace

LongSessionProcessingPill::LongSessionProcessingPill(std::function<AppLanguage()> language, QWidget* parent)
    : QAbstractButton(parent), m_language(std::move(language))
{
    setObjectName(QStringLiteral("long-session-processing-pill"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    m_spinner = new VLSpinner(kIndicator, this);
    m_spinner->hide();
    // Stays hidden until setModel() gets a first model.
    hide();
}

LongSessionProcessingPill::~LongSessionProcessingPill() = default;

void LongSessionProcessingPill::setModel(std::optional<ProcessingPillModel> model)
{
    // Progress that rounds to the same percent gives an equal model and ends here, without a new
    // layout or repaint.
    if (model == m_model)
        return;
    m_model = std::move(model);
    // Nothing is hidden here: m_drawn, the text and the font stay for the fade, and removing the
    // pill is left to the host.
    if (!m_model) {
        setAccessibleName(QString());
        return;
    }
    m_drawn = m_model;
    const AppLanguage language = m_language ? m_language() : AppLanguage::zhCN;
    setToolTip(WorkbenchTexts::openProcessedRecord(language));
    setAccessibleName(m_model->text);
    setText(m_model->text);
    setFont(VLFont::system(12, VLFontWeight::medium, language));
    m_spinner->setVisible(m_model->spinning);
    m_spinner->setAnimating(m_model->spinning);
    // Uses the font set just above. With a font height of 15 the spinner goes to x 4 + 12 = 16 and
    // y 4 + 8 + 1 = 13, the slot that paintEvent() skips.
    m_spinner->move(kShadowRoom + kPaddingX, kShadowRoom + kPaddingY + (fontMetrics().height() - kIndicator) / 2);
    updateGeometry();
    show();
    update();
}

void LongSessionProcessingPill::mousePressEvent(QMouseEvent* event)
{
    // A pill on its way out takes no press.
    if (!m_model)
        return;
    QAbstractButton::mousePressEvent(event);
}

// Measured from m_drawn, so the pill keeps its size while it goes. With an indicator, text 80 wide
// and a font height of 15, it is 4 + 24 + 100 + 14 = 142 by 4 + 16 + 15 + 12 = 47.
QSize LongSessionProcessingPill::sizeHint() const
{
    const QFontMetrics metrics(font());
    const bool indicator = m_drawn && (m_drawn->spinning || m_drawn->systemImage);
    const int content = (indicator ? kIndicator + kSpacing : 0) + metrics.horizontalAdvance(text());
    const int height = std::max(kIndicator, metrics.height());
    return { kShadowRoom + kPaddingX * 2 + content + kOuterTrailing,
        kShadowRoom + kPaddingY * 2 + height + kOuterBottom };
}

void LongSessionProcessingPill::paintEvent(QPaintEvent*)
{
    if (!m_drawn)
        return;
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Undoes the margins added in sizeHint(): a widget of 142 by 47 holds a capsule of 124 by 31,
    // whose radius of 15.5 makes the ends fully round.
    const QRectF capsule = QRectF(rect()).adjusted(kShadowRoom, kShadowRoom, -kOuterTrailing, -kOuterBottom);
    const qreal radius = capsule.height() / 2;
    // The shadow: black at 12 %, radius 4, 1.5 down.
    for (int i = 4; i >= 1; --i) {
        // Four shapes, each with alpha 7, are stacked from widest to narrowest, so the shadow
        // darkens towards the capsule. The widest reaches 2 past the sides and 3.5 below, inside
        // the widget's margins.
        QPainterPath shadow;
        shadow.addRoundedRect(capsule.translated(0, 1.5).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0),
            radius + i / 2.0, radius + i / 2.0);
        painter.fillPath(shadow, QColor(0, 0, 0, int(255 * 0.12 / 4)));
    }
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    // Filled after the shadow, to cover the part of it that lies under the capsule.
    painter.fillPath(path, VLColor::vlNotebookPageRaised().resolve(appearance));
    painter.setPen(QPen(VLColor::vlNotebookEdge().resolve(appearance, 0.76), 0.5));
    painter.drawPath(QPainterPath(path));

    qreal x = capsule.left() + kPaddingX;
    const qreal midY = capsule.center().y();
    if (m_drawn->spinning) {
        x += kIndicator + kSpacing;
    } else if (m_drawn->systemImage) {
        const QColor tint = m_drawn->tint == ProcessingPillModel::Tint::success ? VLColor::vlSuccess().resolve(appearance)
            : m_drawn->tint == ProcessingPillModel::Tint::danger                ? VLColor::vlDanger().resolve(appearance)
                                                                                : QColor(Qt::transparent);
        const QPixmap symbol = VLSymbols::pixmap(*m_drawn->systemImage, tint, 12, devicePixelRatioF());
        // Centres the 12 point symbol in the 13 point slot, so text starts at the same x after a
        // symbol as after the spinner.
        painter.drawPixmap(QPointF(x + (kIndicator - 12) / 2.0, midY - 6), symbol);
        x += kIndicator + kSpacing;
    }
    painter.setFont(font());
    painter.setPen(VLColor::vlTextPrimary().resolve(appearance));
    const QFontMetrics metrics(font());
    // drawText() takes a baseline, so the text is centred by its metrics: ascent 12 and descent 3
    // put it 4.5 below the middle.
    painter.drawText(QPointF(x, midY + (metrics.ascent() - metrics.descent()) / 2.0), text());
}

} // namespace velmora
