/*
 * Shows the greeting and the statistics line in two arrangements, a wide row and a narrow column,
 * of which the layout picks one by the width at hand. refresh() composes each text once and writes
 * it to both arrangements, so the one not shown is current too when the width changes. It runs at
 * construction and after a change of the history, the settings or the palette, and resolves fonts
 * and colours anew each time.
 */
#include "VelmoraTrovik/workbench/history/LongSessionHomeGreetingRow.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFirstFittingLayout.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryRules.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Plain text keeps QLabel from guessing the format and reading a text with tags in it as markup.
QLabel* plainLabel(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(name);
    return label;
}

} // namespace

LongSessionHomeGreetingRow::LongSessionHomeGreetingRow(LongSessionHistoryEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_env(environment)
{
    setObjectName(QStringLiteral("home.greetingRow"));
    setMinimumHeight(40);
    m_fitting = new VLFirstFittingLayout(this);
    auto* wide = new QWidget(this);
    auto* wideRow = new QHBoxLayout(wide);
    wideRow->setContentsMargins(0, 0, 0, 0);
    wideRow->setSpacing(12);
    m_wideGreeting = plainLabel(wide, QStringLiteral("home.greeting"));
    // Both labels sit on the baseline, so the 20-point greeting and the 12-point statistics read
    // as one line.
    wideRow->addWidget(m_wideGreeting, 0, Qt::AlignBaseline);
    wideRow->addStretch(1);
    m_wideStats = plainLabel(wide, QStringLiteral("home.stats"));
    wideRow->addWidget(m_wideStats, 0, Qt::AlignBaseline);
    // Added first because the order of adding is the order of preference: the row is used where it
    // fits, the column otherwise.
    m_fitting->addArrangement(wide);
    auto* narrow = new QWidget(this);
    auto* narrowColumn = new QVBoxLayout(narrow);
    narrowColumn->setContentsMargins(0, 0, 0, 0);
    narrowColumn->setSpacing(6);
    m_narrowGreeting = plainLabel(narrow, QStringLiteral("home.greeting"));
    // Only the narrow greeting may wrap; the wide one stays on one line.
    m_narrowGreeting->setWordWrap(true);
    narrowColumn->addWidget(m_narrowGreeting);
    m_narrowStats = plainLabel(narrow, QStringLiteral("home.stats"));
    narrowColumn->addWidget(m_narrowStats);
    m_fitting->addArrangement(narrow);
    connect(&m_env.screen, &LongSessionViewModel::historyChanged, this, &LongSessionHomeGreetingRow::refresh);
    // A language switch arrives as a settings change.
    connect(&m_env.settings, &AppSettings::objectWillChange, this, &LongSessionHomeGreetingRow::refresh,
        Qt::QueuedConnection);
    refresh();
}

LongSessionHomeGreetingRow::~LongSessionHomeGreetingRow() = default;

// Either greeting label would do, since refresh() gives both the same text; the same holds for
// stats().
QString LongSessionHomeGreetingRow::greeting() const
{
    return m_wideGreeting->text();
}

QString LongSessionHomeGreetingRow::stats() const
{
    return m_wideStats->text();
}

void LongSessionHomeGreetingRow::changeEvent(QEvent* event)
{
    // A new look of the window arrives as a new palette; the labels carry
    // inks of their own.
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QWidget::changeEvent(event);
}

int LongSessionHomeGreetingRow::arrangement() const
{
    return m_fitting->chosenIndex(width());
}

void LongSessionHomeGreetingRow::refresh()
{
    const AppLanguage language = m_env.interfaceLanguage();
    const LongSessionViewModel& screen = m_env.screen;
    // One calendar serves both texts, so the greeting and the statistics go by the same calendar
    // settings.
    const Calendar calendar = screen.calendar();
    const QString greeting = LongSessionL10n::homeGreeting(language, calendar.now(), calendar);
    const LongSessionHistoryBrowsingState& browsing = screen.history().historyBrowsing();
    const QString stats
        = LongSessionHistoryRules::statsLine(screen.history().historyItems(), browsing.hasMoreHistoryItems,
            browsing.isLoadingHistory, browsing.historyTotalCount, language, calendar);
    for (QLabel* label : { m_wideGreeting, m_narrowGreeting }) {
        label->setText(greeting);
        label->setFont(VLFont::system(20, VLFontWeight::medium, language));
        // Starts from the label's own palette and changes one role, the one QLabel draws its text
        // with, so the other colours stay.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, VLColor::vlTextPrimary().resolve(this));
        label->setPalette(palette);
    }
    for (QLabel* label : { m_wideStats, m_narrowStats }) {
        label->setText(stats);
        label->setAccessibleName(stats);
        label->setFont(VLFont::system(12, VLFontWeight::regular, language));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, VLColor::vlNotebookMetadata().resolve(this));
        label->setPalette(palette);
    }
    // New texts or fonts can change the size this row needs, so the layout around it is asked to
    // measure again.
    updateGeometry();
}

} // namespace velmora
