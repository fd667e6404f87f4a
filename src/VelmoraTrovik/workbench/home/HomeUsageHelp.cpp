/*
 * Puts a tips carousel on the home page and opens a help popover below it. Whether the help is
 * open is not stored here: it is asked for and changed through callbacks in the dependencies, and
 * refresh brings the popover in line with the answer. Refresh also derives the tips from the
 * recording shortcut, its trigger mode and the language, and hands the same list to the carousel
 * and to a newly built popover. Closing can start from the entry, from the popover itself or from
 * the restart button, and each path updates both the outside flag and the popover.
 */
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraTrovik/workbench/home/HomeUsageHelp.h"

#include "VelmoraTrovik/designkit/VLBorderedButton.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLPopoverFrame.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/hotkeys/ShortcutSpecs.h"
#include "VelmoraTrovik/panel/HomeUsageTipsCarousel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/kit/HomeShortcutKeycaps.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace velmora {

namespace {

class Divider final : public QWidget {
public:
    // The widget takes a whole pixel in the layout, while paintEvent fills only its upper half for
    // a hairline.
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, width(), 0.5), VLColor::vlNotebookEdge().resolve(this));
    }
};

QColor ink(const VLColor& color, const QWidget* widget)
{
    return color.resolve(widget);
}

// One tip as one text: the leading words, the keycaps in medium weight and
// the primary ink, the trailing words.
QLabel* tipRow(const LongSessionL10n::HomeTip& tip, AppLanguage language, QWidget* parent)
{
    QStringList symbols;
    for (const LongSessionL10n::HomeKeycap& key : tip.keys)
        symbols.append(key.symbol);
    // Escaped because a keycap or tip word containing an angle bracket or ampersand would
    // otherwise be read as markup.
    const QString keys = symbols.join(u' ').toHtmlEscaped();
    // The four values go through a single arg call, which substitutes them in one pass. Chained
    // calls would also replace a percent sign and digit that happened to occur in a tip's own
    // text.
    const QString html = QStringLiteral(
        "<div style=\"line-height:130%\">%1<span style=\"font-weight:500; color:%2\">%3</span>%4</div>")
                             .arg(tip.leading.toHtmlEscaped(), ink(VLColor::vlTextPrimary(), parent).name(),
                                 keys, tip.trailing.toHtmlEscaped());
    auto* label = new QLabel(html, parent);
    label->setObjectName(QStringLiteral("homeUsageHelp.tip"));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setFont(VLFont::system(13, VLFontWeight::regular, language));
    QPalette palette = label->palette();
    // Colours the words outside the span; the keycaps keep the primary colour written into the
    // HTML.
    palette.setColor(QPalette::WindowText, ink(VLColor::vlTextSecondary(), parent));
    label->setPalette(palette);
    // Assistive tools get the tip's own label instead of the HTML source.
    label->setAccessibleName(tip.accessibilityLabel());
    return label;
}

} // namespace

// Splits the tips by position, counted from the end: the last four form two interleaved pairs and
// whatever precedes them forms the first group. With six tips the groups are 0 and 1, then 2 and
// 4, then 3 and 5. The order in which the tips arrive therefore decides their icons.
QList<HomeUsageHelp::TipGroup> HomeUsageHelp::tipGroups(const QList<LongSessionL10n::HomeTip>& tips)
{
    const qsizetype n = tips.size();
    // The pairs below need four tips, so a shorter list, even an empty one, becomes a single
    // group.
    if (n < 4)
        return { { QStringLiteral("lightbulb"), tips } };
    QList<TipGroup> groups;
    // With exactly four tips there is nothing ahead of the pairs, and an empty group would still
    // get an icon and a divider.
    if (n > 4)
        groups.append({ QStringLiteral("keyboard"), tips.first(n - 4) });
    groups.append({ QStringLiteral("waveform"), { tips[n - 4], tips[n - 2] } });
    groups.append({ QStringLiteral("folder"), { tips[n - 3], tips[n - 1] } });
    return groups;
}

QString HomeUsageHelp::title(AppLanguage language)
{
    return localizedLiteral(language, "使用帮助", "使用說明", "Usage help");
}

QString HomeUsageHelp::restartGuideTitle(AppLanguage language)
{
    return localizedLiteral(language, "查看使用介绍", "查看使用介紹", "Show how to use Velmora");
}

// The language callback is called without a test and must be set; the settings and the other
// callbacks may be absent. Settings changes arrive through a queued connection, so refresh runs
// from the event loop after the code that emitted the signal has returned.
HomeUsageHelp::HomeUsageHelp(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies))
{
    setObjectName(QStringLiteral("homeUsageHelp"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const AppLanguage language = m_dependencies.language();
    // Starts without tips or hint; the refresh at the end of the constructor supplies them, so the
    // entry has to exist first.
    m_entry = new HomeUsageTipsCarousel(
        {}, language, false, QString(), [this] { toggleHelp(); }, this);
    layout->addWidget(m_entry);
    // The shortcut and the language are settings: a change of either shows.
    if (m_dependencies.settings)
        connect(m_dependencies.settings, &AppSettings::objectWillChange, this, &HomeUsageHelp::refresh,
            Qt::QueuedConnection);
    refresh();
}

HomeUsageHelp::~HomeUsageHelp()
{
    // The popover is created on the window and not on this widget, so it has to be removed here
    // explicitly.
    if (m_popover)
        m_popover->deleteLater();
}

// Recomputes everything from the dependencies, so it can be called at any time and repeated
// without harm. Without settings the hint stays empty and the entry shows no tips.
void HomeUsageHelp::refresh()
{
    const AppLanguage language = m_dependencies.language();
    // The tips follow the recording shortcut's keycaps: the middle mouse
    // button is one keycap of its own name.
    HomeUsageTipsCarousel::ShortcutHint hint;
    if (const AppSettings* settings = m_dependencies.settings) {
        const QString middle = LongSessionL10n::middleMouseKey(language);
        const bool holdToTalk = settings->recordingTriggerModeStorage() == QStringLiteral("hold");
        const bool middleMouse = ShortcutSpecs::isMiddleMouseShortcut(settings->recordingShortcutStorage());
        hint.tips = LongSessionL10n::homeUsageTips(
            language, homeShortcutKeycaps(*settings, language), holdToTalk, middleMouse, { middle, middle });
        hint.actionHint = LongSessionL10n::homeShortcutActionHint(language, holdToTalk, middleMouse);
    }
    m_entry->setLanguage(language);
    m_entry->setTips(hint.tips);
    m_entry->setActionHint(hint.actionHint);
    // A missing callback counts as closed.
    const bool presented = m_dependencies.isPresented && m_dependencies.isPresented();
    m_entry->setHelpPresented(presented);
    // Built only on the change from closed to open, so repeated refreshes do not stack popovers.
    if (presented && !m_popover) {
        m_popover = new VLPopoverFrame(window());
        m_popover->setObjectName(QStringLiteral("homeUsageHelp.popover"));
        auto* popoverLayout = new QVBoxLayout(m_popover);
        popoverLayout->setContentsMargins(0, 0, 0, 0);
        popoverLayout->addWidget(buildContent(hint.tips, language));
        connect(m_popover, &VLPopoverFrame::closed, this, [this] {
            // Reports the closing only if the outside flag still says open, which avoids a second
            // report when the flag was cleared first.
            if (m_dependencies.isPresented && m_dependencies.isPresented() && m_dependencies.setPresented)
                m_dependencies.setPresented(false);
            // Tested again because setPresented may lead back into refresh, which closes the
            // popover and clears the member. Deletion is deferred because this handler runs inside
            // the popover's own signal.
            if (m_popover)
                m_popover->deleteLater();
            m_popover = nullptr;
            m_entry->setHelpPresented(false);
        });
        // Hangs below the entry, its arrow on the top edge.
        m_popover->showBelow(m_entry);
    } else if (!presented && m_popover) {
        closePopover();
    }
}

// Flips the outside flag and then lets refresh read it back, so the popover follows what the owner
// really stored. Without a setter the flag stays as it was and nothing opens or closes.
void HomeUsageHelp::toggleHelp()
{
    const bool presented = m_dependencies.isPresented && m_dependencies.isPresented();
    if (m_dependencies.setPresented)
        m_dependencies.setPresented(!presented);
    refresh();
}

void HomeUsageHelp::closePopover()
{
    QPointer<VLPopoverFrame> popover = m_popover;
    // Cleared before hiding: if hiding makes the frame emit closed, the handler finds no popover
    // and does not schedule a second deletion. The local pointer keeps hold of the frame
    // meanwhile.
    m_popover = nullptr;
    if (popover) {
        popover->hide();
        popover->deleteLater();
    }
}

// Returns a widget without a parent; the popover's layout adopts it when it is added.
QWidget* HomeUsageHelp::buildContent(const QList<LongSessionL10n::HomeTip>& tips, AppLanguage language)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("homeUsageHelp.content"));
    // The width is fixed so the wrapped tips have a definite line length: 420 less two margins of
    // 22 leaves 376, and the icon column with its gap takes 30 more, so the text gets 346.
    content->setFixedWidth(420);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(18);
    auto* heading = new QLabel(title(language), content);
    heading->setFont(VLFont::system(14, VLFontWeight::semibold, language));
    QPalette palette = heading->palette();
    palette.setColor(QPalette::WindowText, ink(VLColor::vlTextPrimary(), this));
    heading->setPalette(palette);
    stack->addWidget(heading);
    auto* restart = new VLBorderedButton(restartGuideTitle(language), language,
        VLBorderedButton::Prominence::bordered, VLBorderedButton::Role::normal, content);
    restart->setObjectName(QStringLiteral("homeUsageHelp.restartGuide"));
    connect(restart, &QPushButton::clicked, this, [this] {
        // The flag goes first and the guide starts last, once the help is closed. This button
        // lives inside the popover, so the popover must be deleted later and not during the click.
        if (m_dependencies.setPresented)
            m_dependencies.setPresented(false);
        closePopover();
        m_entry->setHelpPresented(false);
        if (m_dependencies.restartGuide)
            m_dependencies.restartGuide();
    });
    stack->addWidget(restart, 0, Qt::AlignLeft);
    bool first = true;
    for (const TipGroup& group : tipGroups(tips)) {
        // Dividers go between groups only: three groups get two.
        if (!first)
            stack->addWidget(new Divider(content));
        first = false;
        auto* block = new QWidget(content);
        block->setObjectName(QStringLiteral("homeUsageHelp.group.") + group.symbol);
        auto* row = new QHBoxLayout(block);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        auto* icon = new QLabel(block);
        icon->setFixedSize(18, 20);
        // A symbol the set does not contain leaves the label blank, but its fixed size still holds
        // the column, so the tip texts stay aligned across groups.
        if (VLSymbols::contains(group.symbol))
            icon->setPixmap(VLSymbols::pixmap(
                group.symbol, ink(VLColor::vlNotebookMetadata(), this), 14, devicePixelRatioF()));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(12);
        for (const LongSessionL10n::HomeTip& tip : group.tips)
            column->addWidget(tipRow(tip, language, block));
        row->addLayout(column, 1);
        stack->addWidget(block);
    }
    return content;
}

} // namespace velmora
