/*
 * Gives the chain tests a coordinator whose model, clock, word tagger, settings and home folder
 * are all under the test's control. The coordinator is built on first use from the fixture's
 * members, and its model calls go to `scriptedAnswer`, which logs the request and takes the next
 * queued answer. The test and the coordinator share one `ScriptedModel`, so answers can be changed
 * between runs without a rebuild. The other inputs are copied or pointed to when the coordinator
 * is built, and `reset()` makes the next use build a new one over the same files.
 */
#pragma once

#include "ChainTestSupport.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainCoordinator.h"

#include "VelmoraBase/concurrency/OneShot.h"

#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "support/FakeClock.h"
#include "support/ScriptedWordTagger.h"
#include "support/WaitUntil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace velmora::chaintest {

// A model that answers from a script and records what it was asked. A held
// call waits until released or cancelled.
struct ScriptedModel {
    struct Request {
        QString input;
        QString modeID;
    };

    // A call is logged before it is held or answered, so held and cancelled calls count as well.
    QList<Request> requests;
    // Served from the front, one per call. An empty queue answers with `emptyResponse` instead of
    // waiting.
    std::deque<Result<QString>> answers;
    // The call with this number (from 0) waits for `release`.
    std::optional<qsizetype> holdCall;
    OneShot<std::monostate> release;
    // True only while a call is waiting, so a test can wait for this before it acts on a run in
    // flight.
    bool holding = false;

    QStringList modeIDs() const
    {
        QStringList ids;
        for (const Request& request : requests)
            ids.append(request.modeID);
        return ids;
    }
};

// The parameters are taken by value because a coroutine may outlive its caller's arguments. They
// live in its frame across the `co_await`.
inline QCoro::Task<Result<QString>> scriptedAnswer(
    std::shared_ptr<ScriptedModel> model, QString input, StructureMode mode, CancellationToken cancellation)
{
    const qsizetype number = model->requests.size();
    model->requests.append({ input, mode.id });
    if (model->holdCall == number) {
        model->holding = true;
        // Copies of the shot act together: the cancel handler fulfils its own copy and that ends
        // the wait below.
        OneShot<std::monostate> release = model->release;
        const CancellationRegistration onCancel = cancellation.onCancel([release] { release.fulfil({}); });
        co_await release.wait();
        model->holding = false;
        // A release and a cancel end the wait in the same way, so the token has to tell them
        // apart. A cancelled call takes no answer from the queue.
        if (cancellation.isCancelled())
            co_return std::unexpected(Error(StructureError::of(StructureError::Kind::cancelled)));
    }
    if (model->answers.empty())
        co_return std::unexpected(Error(StructureError::of(StructureError::Kind::emptyResponse)));
    Result<QString> answer = model->answers.front();
    model->answers.pop_front();
    co_return answer;
}

inline QString nodesAnswer(const QString& kind, const QString& summary, const QStringList& ids)
{
    // The ids M1 and M2 become ["M1","M2"], while an empty list becomes one empty id. Nothing is
    // escaped, so the texts may not contain quotes or backslashes.
    return QStringLiteral(R"({"nodes":[{"kind":"%1","summary":"%2","ids":["%3"]}]})")
        .arg(kind, summary, ids.join(QStringLiteral("\",\"")));
}

// A coordinator over an injected model, a fake clock and a throwaway home.
class ChainCoordinatorTest : public ::testing::Test {
protected:
    ChainCoordinatorTest() { settings = store.makeSettings(); }

    // Built late so that a test can first write an archive or set the members that `make()`
    // copies. A reference kept across `reset()` dangles.
    MuseumThinkingChainCoordinator& coordinator()
    {
        if (!m_coordinator)
            m_coordinator = make();
        return *m_coordinator;
    }

    std::unique_ptr<MuseumThinkingChainCoordinator> make()
    {
        MuseumThinkingChainCoordinator::Dependencies dependencies;
        dependencies.archivePath = archivePath();
        dependencies.defaults = store.defaults.get();
        dependencies.clock = &clock;
        dependencies.tagger = &tagger;
        dependencies.timeZone = QTimeZone::utc();
        // Captures the shared pointer, not the fixture: changes to the script are seen, but a new
        // object put in `model` is not.
        dependencies.injectedCall
            = [model = model](QString input, StructureMode mode, CancellationToken cancellation) {
                  return scriptedAnswer(model, std::move(input), std::move(mode), cancellation);
              };
        dependencies.injectedShortEntries = shortEntries;
        dependencies.onLibrarySearch = onLibrarySearch;
        return std::make_unique<MuseumThinkingChainCoordinator>(std::move(dependencies));
    }

    void reset() { m_coordinator.reset(); }

    QString archivePath() const
    {
        return home.filePath(QStringLiteral("DiziRedizo/thinking-chains-v1.json"));
    }

    // Both must be gone, the visible stage and the task behind it. A key that was never started is
    // idle at once.
    bool waitIdle(const QString& key)
    {
        return test::waitUntil(
            [&] { return !coordinator().running().contains(key) && !coordinator().hasTask(key); });
    }

    MuseumThinkingChainCoordinator::IsLive notLive() const
    {
        return [] { return false; };
    }

    QTemporaryDir home;
    test::SettingsTestStore store;
    std::unique_ptr<AppSettings> settings;
    test::FakeClock clock;
    ScriptedWordTagger tagger { {} };
    std::shared_ptr<ScriptedModel> model = std::make_shared<ScriptedModel>();
    std::optional<QList<MuseumShortEntry>> shortEntries = QList<MuseumShortEntry> {};
    std::function<void()> onLibrarySearch;

private:
    // Declared last and so destroyed first, while the clock, the tagger and the defaults it points
    // to still exist.
    std::unique_ptr<MuseumThinkingChainCoordinator> m_coordinator;
};

// A topic whose cards hold the given viewpoint texts, one record each, a
// day apart from 1 May.
inline MuseumTopic topic(
    const QString& id = QStringLiteral("k1"), const QString& name = QStringLiteral("缓存"))
{
    // Only the keyword is set, which is enough for the key "topic:k1". The cards are passed to the
    // run separately.
    MuseumTopic topic;
    topic.keyword.id = id;
    topic.keyword.name = name;
    return topic;
}

inline QList<MuseumReadingCard> cards(const QStringList& points, int firstDay = 1)
{
    QList<MuseumReadingCard> result;
    for (qsizetype index = 0; index < points.size(); ++index) {
        MuseumReadingCard card;
        // Ids and dates both follow `firstDay`: two points from day 3 give r3 on 3 May and r4 on 4
        // May, so lists over different days do not share records.
        card.source.id = QStringLiteral("r%1").arg(firstDay + index);
        card.source.title = QStringLiteral("记录%1").arg(firstDay + index);
        card.source.date = may(firstDay).addDays(index);
        card.source.folder = QStringLiteral("工作");
        MuseumReadingInsight insight;
        insight.point = points[index];
        insight.quotes = { points[index] };
        card.viewpoints = { insight };
        result.append(card);
    }
    return result;
}

} // namespace velmora::chaintest
