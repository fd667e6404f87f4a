#pragma once

// The workbench window with its home page over the real coordinator and
// sessions the real store wrote in a private home, for the history list,
// its cards and the history page.

#include "HomePageFixture.h"

#include "VelmoraTrovik/workbench/history/LongSessionHistoryCard.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryListPane.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryPage.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>

namespace velmora::test {

class HistoryFixture : public HomePageFixture {
protected:
    ~HistoryFixture() override
    {
        if (const std::optional<TaskHandle> load = viewModel.history().historyCatalogLoadTask())
            waitFor(*load);
        EXPECT_TRUE(viewModel.history().waitForHistoryReadsToEnd(std::chrono::seconds(30)));
    }

    static void waitFor(TaskHandle task)
    {
        QCoro::waitFor([](TaskHandle handle) -> QCoro::Task<> { co_await handle.finished(); }(task));
    }

    // The records of the full list's rows, as an action on them reads them.
    QList<LongSessionTranscriptStore::HistoryItem> listedRecords() const
    {
        return QCoro::waitFor(viewModel.history().readListedRecords(viewModel.history().historyItems()));
    }

    // A finished session started at `at` with `raw` as its transcript;
    // `adjust` changes its manifest before it is written again.
    Store addSession(const QDateTime& at, const QString& raw,
        const std::function<void(LongSessionTranscriptStore::Manifest&)>& adjust = {})
    {
        Store store = createdStore(at);
        EXPECT_TRUE(store.replaceTextFile(store.rawURL(), raw));
        EXPECT_TRUE(store.markTerminal(at.addSecs(600), 600, raw.size(), QStringLiteral("complete")));
        if (adjust) {
            LongSessionTranscriptStore::Manifest manifest = loaded(store);
            adjust(manifest);
            EXPECT_TRUE(store.writeManifest(manifest));
        }
        return store;
    }

    void loadHistory()
    {
        waitFor(test::owners(viewModel).history().reloadAsked());
        settle();
    }

    void setQuery(const QString& query)
    {
        view->state().update([&](LongSessionWorkbenchState::Fields& f) { f.historySearchQuery = query; });
        settle();
    }

    LongSessionHistoryListPane& homeList() const
    {
        return *qobject_cast<LongSessionHistoryListPane*>(page().dashboardHistoryList());
    }
    LongSessionHistoryPage& historyPage() const { return *view->historyPage(); }

    // The titles of the records the list holds in list order; the cards
    // that exist show the title of theirs (in the fixture's English).
    QStringList titles(const LongSessionHistoryListPane& pane) const
    {
        QStringList shown;
        QHash<QUuid, QString> byID;
        for (const HistoryDayGroup& group : pane.dayGroups()) {
            for (const qsizetype at : group.items) {
                const LongSessionHistoryRow& item = viewModel.history().browsingHistoryItems().at(at);
                const QString title
                    = LongSessionHistoryRules::cardValues(item, pane.context(), viewModel, AppLanguage::en)
                          .title;
                shown.append(title);
                byID.insert(item.id, title);
            }
        }
        for (const LongSessionHistoryCard* card : pane.cards())
            EXPECT_EQ(card->values().title, byID.value(card->item().id)) << "a card shows its own record";
        return shown;
    }

    void showHistoryPage()
    {
        navigation.setPage(WorkbenchPage::workspace);
        navigation.setShowingHistory(true);
        settle();
    }

    // 12:00 on 2 January 2026 in Shanghai, the fixture's zone.
    QDateTime today(int hour) const { return utc(2026, 1, 2, hour - 8); }
};

} // namespace velmora::test
