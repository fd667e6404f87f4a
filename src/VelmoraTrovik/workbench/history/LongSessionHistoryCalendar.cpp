/*
 * Shows the month around the selected history date as a grid of day cells and turns clicks into a
 * day choice or a month change. It keeps no date or count of its own: refresh() reads both from
 * the screen's browsing state and gives the cells their looks anew. A picked day goes to the
 * commands first and then, if it has records, into the shared workbench state as a scroll key. The
 * screen's historyChanged signal leads back to refresh(), as do settings and palette changes.
 */
#include "VelmoraTrovik/workbench/history/LongSessionHistoryCalendar.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryRules.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

QColor withAlpha(QColor color, qreal opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

// Stores the resolved colour in the widget's palette, so the label does not follow a later change
// of look until it is inked again.
void ink(QWidget* widget, const VLColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color.resolve(widget));
    widget->setPalette(palette);
}

} // namespace

LongSessionHistoryDayCell::LongSessionHistoryDayCell(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("history.calendar.day"));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Lets the seven columns shrink well below the day size in a narrow window.
    setMinimumWidth(10);
}

// The record count decides whether the day can be picked: with a count of 0 the cell is disabled
// and sends no clicks. The two extra points of height lie below the day's circle.
void LongSessionHistoryDayCell::setLook(Look look)
{
    m_look = std::move(look);
    setFixedHeight(m_look.daySize + 2);
    setEnabled(m_look.count >= 1);
    update();
}

QSize LongSessionHistoryDayCell::sizeHint() const
{
    return { m_look.daySize, m_look.daySize + 2 };
}

void LongSessionHistoryDayCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal d = m_look.daySize;
    // Centred across the cell and flush with its top: a cell 40 wide with a day size of 32 gets a
    // box from 4 to 36.
    const QRectF box((width() - d) / 2, 0, d, d);
    if (m_look.selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(VLColor::vlPrimary().resolve(this));
        painter.drawEllipse(box);
    }
    // The face is asked for in English whatever the interface language; just the day number is
    // drawn with it.
    QFont font = VLFont::system(dayFontSize(), m_look.selected ? VLFontWeight::semibold : VLFontWeight::regular,
        AppLanguage::en);
    painter.setFont(font);
    // Selection is tested before the month, so a selected day of a neighbouring month gets the
    // full accent text and not the faded one.
    const QColor text = m_look.selected ? VLColor::vlTextOnAccent().resolve(this)
        : m_look.inDisplayedMonth       ? VLColor::vlTextPrimary().resolve(this)
                                        : withAlpha(VLColor::vlTextSecondary().resolve(this), 0.42);
    painter.setPen(text);
    painter.drawText(box, Qt::AlignCenter, QString::number(m_look.dayOfMonth));
    if (m_look.count >= 1) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_look.selected ? withAlpha(VLColor::vlTextOnAccent().resolve(this), 0.95)
                                         : VLColor::vlPrimary().resolve(this));
        // The dot ends 2 above the bottom of the day's box: at a day size of 32 it runs from 26.5
        // to 30. On a selected day it lies on the filled circle, which is why its colour switches
        // to the text-on-accent one.
        painter.drawEllipse(QRectF(width() / 2.0 - 1.75, box.bottom() - 2 - 3.5, 3.5, 3.5));
    }
}

LongSessionHistoryCalendar::LongSessionHistoryCalendar(LongSessionHistoryEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_env(environment)
{
    setObjectName(QStringLiteral("history.calendar"));
    // Has to stay a QVBoxLayout, since setStacked() casts layout() to that type.
    auto* column = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    m_month = new QLabel(this);
    m_month->setObjectName(QStringLiteral("history.calendar.month"));
    m_month->setTextFormat(Qt::PlainText);
    header->addWidget(m_month);
    header->addStretch(1);
    auto* legend = new QHBoxLayout;
    legend->setSpacing(4);
    m_legendDot = new QLabel(this);
    m_legendDot->setFixedSize(7, 7);
    legend->addWidget(m_legendDot);
    m_legend = new QLabel(this);
    m_legend->setTextFormat(Qt::PlainText);
    legend->addWidget(m_legend);
    header->addLayout(legend);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    // The buttons join the row in the order of the calls below.
    const auto navigation = [this, buttons](const QString& name) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setFixedSize(28, 28);
        button->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(button);
        return button;
    };
    m_previous = navigation(QStringLiteral("history.calendar.previous"));
    m_today = navigation(QStringLiteral("history.calendar.today"));
    m_next = navigation(QStringLiteral("history.calendar.next"));
    connect(m_previous, &QToolButton::clicked, this, [this] { shiftHistoryMonth(-1); });
    connect(m_next, &QToolButton::clicked, this, [this] { shiftHistoryMonth(1); });
    // Takes the same path as a click on a day. The current time is read at the click, so a window
    // left open past midnight still finds the right day.
    connect(m_today, &QToolButton::clicked, this,
        [this] { selectHistoryDateForTimeline(m_env.screen.calendar().now()); });
    header->addLayout(buttons);
    column->addLayout(header);
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(0);
    for (int i = 0; i < 7; ++i) {
        auto* label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        label->setContentsMargins(0, 0, 0, 2);
        m_grid->addWidget(label, 0, i);
        m_grid->setColumnStretch(i, 1);
        m_columnLabels.append(label);
    }
    // The cells are made once and reused; refresh() changes their looks and visibility. Row 0
    // holds the weekday labels, so cell 9 lands in row 2, column 2.
    for (int i = 0; i < 42; ++i) {
        auto* cell = new LongSessionHistoryDayCell(this);
        connect(cell, &QAbstractButton::clicked, this, [this, cell] {
            // A copy: picking the day redraws the grid, and the cell with it.
            const QDateTime date = cell->look().date;
            selectHistoryDateForTimeline(date);
        });
        m_grid->addWidget(cell, 1 + i / 7, i % 7);
        m_cells.append(cell);
    }
    column->addLayout(m_grid);
    column->addStretch(1);
    connect(&m_env.screen, &LongSessionViewModel::historyChanged, this, &LongSessionHistoryCalendar::refresh);
    // A language switch arrives as a settings change.
    connect(&m_env.settings, &AppSettings::objectWillChange, this, &LongSessionHistoryCalendar::refresh,
        Qt::QueuedConnection);
    // Gives the layout its first margins and fills it through refresh(), so it has to come after
    // the labels, buttons and cells exist. The settings connection above is queued, so its
    // refresh() runs from the event loop after the emitting code has returned.
    setStacked(false);
}

LongSessionHistoryCalendar::~LongSessionHistoryCalendar() = default;

// Inking the labels sends palette changes to them and not to this widget, so refresh() does not
// call itself through here.
void LongSessionHistoryCalendar::changeEvent(QEvent* event)
{
    // A new look of the window arrives as a new palette; the labels carry
    // inks of their own.
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QWidget::changeEvent(event);
}

// The mode is stored before refresh(), which derives the title font and the day size from it.
void LongSessionHistoryCalendar::setStacked(bool stacked)
{
    m_stacked = stacked;
    layout()->setContentsMargins(stacked ? 12 : 14, stacked ? 12 : 14, stacked ? 12 : 14, stacked ? 12 : 14);
    static_cast<QVBoxLayout*>(layout())->setSpacing(stacked ? 10 : 12);
    m_grid->setVerticalSpacing(stacked ? 4 : 6);
    refresh();
}

// Compares whole days in the screen's calendar, so the time within `date` does not matter.
LongSessionHistoryDayCell* LongSessionHistoryCalendar::cellFor(const QDateTime& date) const
{
    const Calendar calendar = m_env.screen.calendar();
    for (LongSessionHistoryDayCell* cell : m_cells) {
        if (calendar.isSameDay(cell->look().date, date))
            return cell;
    }
    return nullptr;
}

// The day is selected even when it has no records; in that case the search text and the list's
// scroll position are left alone.
void LongSessionHistoryCalendar::selectHistoryDateForTimeline(QDateTime date)
{
    if (m_env.commands)
        m_env.commands->selectHistoryDate(date);
    const Calendar calendar = m_env.screen.calendar();
    const QString key = LongSessionHistoryScreen::historyDayKey(date, calendar);
    // Looked up after the command has run, so the count comes from the state the command left.
    const auto& markers = m_env.screen.history().historyBrowsing().historyDayMarkers;
    if (markers.value(key).count <= 0)
        return;
    // Both fields change in one update, so no state in between pairs the new scroll key with the
    // old search text.
    m_env.state.update([&](LongSessionWorkbenchState::Fields& f) {
        f.historySearchQuery.clear();
        f.pendingHistoryScrollKey = key;
    });
}

// Changes nothing itself: the shifted date goes to showHistoryMonth, and without that callback the
// button has no effect. The shift starts from the selected date, so repeated steps add up as that
// date moves.
void LongSessionHistoryCalendar::shiftHistoryMonth(int months)
{
    const QDateTime target = LongSessionHistoryRules::shiftedMonth(
        m_env.screen.history().historyBrowsing().selectedHistoryDate, months, m_env.screen.calendar());
    if (m_env.showHistoryMonth)
        m_env.showHistoryMonth(target);
}

void LongSessionHistoryCalendar::refresh()
{
    const AppLanguage language = m_env.interfaceLanguage();
    const Calendar calendar = m_env.screen.calendar();
    const LongSessionHistoryBrowsingState& browsing = m_env.screen.history().historyBrowsing();
    // Without a valid selected date the calendar shows the current month.
    const QDateTime selected = browsing.selectedHistoryDate.isValid() ? browsing.selectedHistoryDate : calendar.now();
    m_month->setText(LongSessionL10n::historyMonthTitle(language, selected, calendar.timeZone()));
    m_month->setFont(m_stacked ? VLFont::system(12, VLFontWeight::semibold, language)
                               : VLFont::system(13, VLFontWeight::semibold, language));
    ink(m_month, VLColor::vlTextPrimary());
    // Allocated in device pixels and drawn in logical ones: at a scale of 2 the pixmap is 14 by 14
    // while the circle below is still given as 7 by 7.
    QPixmap dot(QSize(7, 7) * devicePixelRatioF());
    dot.setDevicePixelRatio(devicePixelRatioF());
    dot.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is handed to the label.
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(VLColor::vlPrimary().resolve(this));
        painter.drawEllipse(QRectF(0, 0, 7, 7));
    }
    m_legendDot->setPixmap(dot);
    m_legend->setText(LongSessionHistoryTexts::legend(language));
    ink(m_legend, VLColor::vlTextSecondary());
    // Measures the title and legend as just set, so it has to follow their texts and the title's
    // font.
    fitLegend();
    const auto symbolIcon = [this](const QString& name, const VLColor& color) {
        return QIcon(VLSymbols::pixmap(name, color.resolve(this), 13, devicePixelRatioF()));
    };
    m_previous->setIcon(symbolIcon(QStringLiteral("chevron.left"), VLColor::vlTextSecondary()));
    m_today->setIcon(symbolIcon(QStringLiteral("calendar"), VLColor::vlPrimary()));
    m_next->setIcon(symbolIcon(QStringLiteral("chevron.right"), VLColor::vlTextSecondary()));
    for (const auto& [button, text] : { std::pair { m_previous, LongSessionHistoryTexts::previousMonth(language) },
             std::pair { m_today, LongSessionHistoryTexts::today(language) },
             std::pair { m_next, LongSessionHistoryTexts::nextMonth(language) } }) {
        button->setToolTip(text);
        button->setAccessibleName(text);
    }
    const QStringList labels = LongSessionHistoryTexts::weekdayColumnLabels(language);
    for (int i = 0; i < 7; ++i) {
        // Weekdays count from 1 and the list from 0, hence the minus one. Which weekday a column
        // holds depends on the calendar; an index outside the list gives an empty label.
        m_columnLabels[i]->setText(labels.value(LongSessionHistoryRules::columnWeekday(i, calendar) - 1));
        m_columnLabels[i]->setFont(VLFont::system(10.5, VLFontWeight::medium, language));
        ink(m_columnLabels[i], VLColor::vlTextSecondary());
    }
    const QList<QDateTime> dates = LongSessionHistoryRules::gridDates(selected, calendar);
    // The month number alone tells the displayed month apart, because a grid of six weeks cannot
    // reach the same month of another year.
    const int month = calendar.components(selected).month;
    const int daySize = m_stacked ? 28 : 32;
    for (int i = 0; i < m_cells.size(); ++i) {
        LongSessionHistoryDayCell* cell = m_cells[i];
        // Cells beyond the dates are hidden and keep their former look.
        cell->setVisible(i < dates.size());
        if (i >= dates.size())
            continue;
        const QDateTime& date = dates[i];
        const DateComponents fields = calendar.components(date);
        const int count
            = browsing.historyDayMarkers.value(LongSessionHistoryScreen::historyDayKey(date, calendar)).count;
        LongSessionHistoryDayCell::Look look;
        look.date = date;
        look.dayOfMonth = fields.day;
        look.daySize = daySize;
        look.count = count;
        look.inDisplayedMonth = fields.month == month;
        // A selected day without records gets no circle, and neither does an empty today that
        // stands in for a missing selection.
        look.selected = count >= 1 && calendar.isSameDay(date, selected);
        cell->setLook(look);
        cell->setAccessibleName(LongSessionL10n::historyDaySectionTitle(language, date, calendar));
        cell->setAccessibleDescription(count >= 1 ? LongSessionL10n::historyDayItemCount(language, count) : QString());
    }
}

// Worked example: at width 320 with margins of 14 and a title 90 wide, the legend text has 320 -
// 28 - 90 - 27 - 88 = 87 left, where 27 is the gaps and the dot and 88 the buttons.
void LongSessionHistoryCalendar::fitLegend()
{
    const AppLanguage language = m_env.interfaceLanguage();
    const QMargins margins = layout()->contentsMargins();
    // The header row: title, at least 4, the legend (dot, 4, text), 6, the
    // three 28-point buttons 2 apart.
    const int title = QFontMetrics(m_month->font()).horizontalAdvance(m_month->text());
    const int available = width() - margins.left() - margins.right() - title - 6 - 4 - 6 - 7 - 4 - (3 * 28 + 4);
    qreal size = 11;
    QFont font = VLFont::system(size, VLFontWeight::regular, language);
    // Goes down from 11 in quarter steps and stops at 8.25, after at most eleven steps, even if
    // the text is still too wide.
    while (size > 11 * 0.75 && QFontMetrics(font).horizontalAdvance(m_legend->text()) > available) {
        size = std::max(11 * 0.75, size - 0.25);
        font = VLFont::system(size, VLFontWeight::regular, language);
    }
    m_legend->setFont(font);
}

// The room for the legend depends on the width, so its font is chosen again.
void LongSessionHistoryCalendar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitLegend();
}

} // namespace velmora
