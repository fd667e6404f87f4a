/*
 * Draws the progress card of a clean-up: a spinner with a title, a count of processed chunks and a
 * thin bar that glides to each new value. setProgress stores the counts, starts an ease from the
 * fraction now shown and rewrites the labels. While the ease runs, clock callbacks ask the track
 * to repaint, and the track asks the card for its fill width at that moment. No position is stored
 * per frame; it is computed from the start time and the two end fractions.
 */
#include "VelmoraTrovik/workbench/LongSessionStructureProgressView.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFirstFittingLayout.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace velmora {

namespace {

constexpr double kFillSeconds = 0.25;
constexpr double kMinimumFill = 4;
constexpr int kTrackHeight = 3;

// The bar under the header: a faint capsule and the accent fill.
class ProgressTrack final : public QWidget {
public:
    explicit ProgressTrack(LongSessionStructureProgressView* card) : QWidget(card), m_card(card)
    {
        setFixedHeight(kTrackHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const qreal radius = height() / 2.0;
        QColor background = VLColor::vlTextPrimary().resolve(this);
        background.setAlphaF(0.08);
        painter.setBrush(background);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        const double fill = m_card->fillWidth(std::max(0, width()));
        if (fill > 0) {
            painter.setBrush(VLColor::vlPrimary().resolve(this));
            painter.drawRoundedRect(QRectF(0, 0, fill, height()), radius, radius);
        }
    }

private:
    LongSessionStructureProgressView* m_card;
};

// Returns the group and hands its label back through `title`, overwriting what was there, so the
// caller must store the pointer before the next call.
QWidget* titleGroup(QWidget* parent, QLabel*& title)
{
    auto* group = new QWidget(parent);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    auto* spinner = new VLSpinner(12, group);
    spinner->setFixedSize(12, 12);
    row->addWidget(spinner, 0, Qt::AlignVCenter);
    title = new QLabel(group);
    row->addWidget(title, 0, Qt::AlignVCenter);
    return group;
}

} // namespace

LongSessionStructureProgressView::LongSessionStructureProgressView(
    Clock& clock, AppLanguage language, QWidget* parent)
    : QWidget(parent), m_clock(clock), m_language(language)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QWidget(this);
    auto* fitting = new VLFirstFittingLayout(header);
    // Side by side when the width allows, else the detail under the title.
    auto* wide = new QWidget(header);
    // Each arrangement has its own labels, as a widget can sit in only one layout. m_titles and
    // m_details collect both sets so that refreshTexts keeps them in step, whichever is on show.
    auto* row = new QHBoxLayout(wide);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    QLabel* title = nullptr;
    row->addWidget(titleGroup(wide, title), 0, Qt::AlignVCenter);
    m_titles.append(title);
    row->addStretch(1);
    auto* detail = new QLabel(wide);
    row->addWidget(detail, 0, Qt::AlignVCenter);
    m_details.append(detail);

    auto* narrow = new QWidget(header);
    auto* stack = new QVBoxLayout(narrow);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(titleGroup(narrow, title), 0, Qt::AlignLeft);
    m_titles.append(title);
    detail = new QLabel(narrow);
    stack->addWidget(detail, 0, Qt::AlignLeft);
    m_details.append(detail);

    fitting->addArrangement(wide);
    fitting->addArrangement(narrow);
    column->addWidget(header);

    m_track = new ProgressTrack(this);
    column->addWidget(m_track);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Comes last because refreshTexts also repaints m_track.
    refreshTexts();
}

void LongSessionStructureProgressView::setProgress(int current, int total, AppLanguage language)
{
    // Taken before the end fractions change, so a new target in mid-ease goes on from the position
    // already reached. Half way in time from 0 to 0.5 the bar stands at 0.375, and a step to 1
    // starts there.
    const double before = shownFraction();
    m_current = current;
    m_total = total;
    m_language = language;
    const double target = fraction().value_or(0);
    if (target != m_toFraction) {
        m_fromFraction = before;
        m_toFraction = target;
        m_animationStart = m_clock.monotonicNow();
        scheduleFrame();
    }
    refreshTexts();
}

QString LongSessionStructureProgressView::accessibleTitle() const
{
    return LongSessionL10n::structureProgressTitle(m_language);
}

QString LongSessionStructureProgressView::accessibleValue() const
{
    if (m_total < 1)
        return QString();
    return LongSessionL10n::structureProcessedChunks(m_language, std::clamp(m_current, 0, m_total), m_total);
}

std::optional<double> LongSessionStructureProgressView::fraction() const
{
    if (m_total <= 0)
        return std::nullopt;
    // 12 of 10 counts as 10 of 10 and -1 as 0, so the fraction stays within 0 to 1.
    return std::clamp(double(std::clamp(m_current, 0, m_total)) / double(m_total), 0.0, 1.0);
}

double LongSessionStructureProgressView::shownFraction() const
{
    if (!m_animationStart)
        return m_toFraction;
    const double elapsed = std::chrono::duration<double>(m_clock.monotonicNow() - *m_animationStart).count();
    const double t = std::clamp(elapsed / kFillSeconds, 0.0, 1.0);
    // Fast at first and slow at the end: after 0.125 of the 0.25 seconds t is 0.5 and eased is
    // 0.75.
    const double eased = 1 - (1 - t) * (1 - t);
    return m_fromFraction + (m_toFraction - m_fromFraction) * eased;
}

double LongSessionStructureProgressView::fillWidth(double trackWidth) const
{
    // With no total the fill goes at once, without easing down to 0.
    if (!fraction())
        return 0;
    const double shown = shownFraction();
    if (shown <= 0)
        return 0;
    // A fill above 0 is at least 4 wide: on a 300 wide track 1 of 200 would give 1.5 and is drawn
    // as 4. Zero has already returned above, so a run with nothing processed shows no stub.
    return std::max(std::max(trackWidth, 0.0) * shown, kMinimumFill);
}

void LongSessionStructureProgressView::scheduleFrame()
{
    // At most one callback is pending, so setProgress may call this in mid-ease without doubling
    // the frames.
    if (m_frame)
        return;
    m_frame = m_clock.callAfter(std::chrono::milliseconds(16), this, [this] {
        // Cleared first, or the scheduleFrame call below would still see a pending frame and
        // return, and the ease would stop.
        m_frame.reset();
        m_track->update();
        if (shownFraction() != m_toFraction)
            scheduleFrame();
        else
            m_animationStart.reset();
    });
}

void LongSessionStructureProgressView::refreshTexts()
{
    const QString title = accessibleTitle();
    const QString detail = accessibleValue();
    for (QLabel* label : m_titles) {
        label->setText(title);
        label->setFont(VLFont::system(12.5, VLFontWeight::medium, m_language));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, VLColor::vlTextPrimary().resolve(this));
        label->setPalette(palette);
    }
    for (QLabel* label : m_details) {
        label->setText(detail);
        // Without a total there is no count to show, so the detail labels hide instead of standing
        // blank.
        label->setVisible(m_total > 0);
        // The interface fonts draw their digits at one width, so the
        // percentage does not jitter as it grows.
        label->setFont(VLFont::system(12, VLFontWeight::regular, m_language));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, VLColor::vlTextSecondary().resolve(this));
        label->setPalette(palette);
    }
    setAccessibleName(title);
    setAccessibleDescription(detail);
    m_track->update();
}

} // namespace velmora
