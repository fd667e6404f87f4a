/*
 * Turns navigation changes into one-time reactions. Both signals lead to the same evaluate(),
 * which compares a fresh snapshot with the previous one, so a run that finds both values unchanged
 * does nothing. start() takes the first snapshot, and until then evaluate() returns at once.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkbenchPages.h"

#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

namespace velmora {

LongSessionWorkbenchPages::LongSessionWorkbenchPages(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_turn(this, [this] { evaluate(); })
{
    const auto schedule = [this] { m_turn.schedule(); };
    connect(&m_env.navigation, &WorkbenchNavigation::pageChanged, this, schedule);
    connect(&m_env.navigation, &WorkbenchNavigation::showingHistoryChanged, this, schedule);
}

void LongSessionWorkbenchPages::start()
{
    m_started = true;
    m_last = read();
}

void LongSessionWorkbenchPages::stop()
{
    m_started = false;
}

LongSessionWorkbenchPages::Snapshot LongSessionWorkbenchPages::read() const
{
    return Snapshot { m_env.navigation.page(), m_env.navigation.showingHistory() };
}

void LongSessionWorkbenchPages::reconcileRecordMappings()
{
    m_env.commands.reconcileRecordArchiveMappings(std::nullopt, m_env.sessionsBaseDirectory, false);
}

void LongSessionWorkbenchPages::evaluate()
{
    if (!m_started)
        return;
    const Snapshot before = m_last;
    const Snapshot now = read();
    // Stored before the reactions run; the comparisons below use the local copies.
    m_last = now;
    if (now.page != before.page) {
        if (m_env.dismissOnboarding)
            m_env.dismissOnboarding();
        m_env.state.update([page = now.page](LongSessionWorkbenchState::Fields& fields) {
            if (page != WorkbenchPage::home)
                fields.showsDiziRedizo = false;
        });
        if (now.page == WorkbenchPage::home)
            reconcileRecordMappings();
    }
    // Independent of the page check: a move from workspace to home that also turns the list on
    // reconciles twice, while closing the list does not reconcile by itself.
    if (now.showingHistory != before.showingHistory && now.showingHistory)
        reconcileRecordMappings();
}

} // namespace velmora
