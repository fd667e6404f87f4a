// A record without viewpoints analysed end to end: the application's own
// meeting stages, analysis run and structure pipeline against a model server
// on loopback that answers each request by its prompt.

#include "MuseumBackfillTestSupport.h"

#include "VelmoraTrovik/app/LongSessionAnalysisStagesBinding.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisRun.h"

#include "VelmoraBase/files/FileError.h"

#include "support/FakeModelServer.h"

#include <QRegularExpression>

namespace velmora::test {
namespace {

// Gives the first unit id after the core heading, without its brackets, or the first in the whole
// prompt when there is no heading. With [S000003] before the heading and [S000007] after it, the
// result is S000007. A prompt without units gives an empty string, which answer() uses to tell the
// requests apart.
QString firstUnit(const QString& prompt)
{
    static const QRegularExpression unit(QStringLiteral(R"(\[(S\d{6})\])"));
    const qsizetype core = prompt.indexOf(QStringLiteral("[CORE_SOURCE_UNITS]"));
    return unit.match(prompt, core < 0 ? 0 : core).captured(1);
}

// Matches ids such as W0001-S01 and W0002-1-S03, in order of first appearance. Repeats are
// dropped, so the topics answer lists each span once even when the prompt mentions it several
// times.
QStringList spanIDs(const QString& prompt)
{
    static const QRegularExpression span(QStringLiteral(R"((W\d{4}(?:-\d)*-S\d{2}))"));
    QStringList ids;
    for (auto match = span.globalMatch(prompt); match.hasNext();) {
        const QString id = match.next().captured(1);
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

// The number padded to four digits makes each sentence unique: the seventh begins with 第0007项. A
// quote can therefore be traced to one place, and a different count gives a different text.
QString sentences(int count)
{
    QString text;
    for (int n = 1; n <= count; ++n)
        text += QStringLiteral("第%1项：预算保持在300元，团队同意按计划推进并在下周复核进度。")
                    .arg(n, 4, 10, QLatin1Char('0'));
    return text;
}

// Keeps the store, run table and clock of the base fixture but adds a second service, real, whose
// analysis and structure pipeline send their requests to the server. Tests extract through real
// and read the result back through the shared store.
class MuseumInsightBackfillEndToEndTest : public MuseumBackfillTest {
protected:
    // The members exist by the time this body runs, so the server's address can go into the
    // settings. The script is set here too, before any extraction sends a request.
    MuseumInsightBackfillEndToEndTest()
    {
        settings.setStructureProviderStorage(QStringLiteral("localHTTP"));
        settings.setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
        settings.setStructureLocalHTTPBaseURL(server.localURL().toString());
        server.setScript([this](const ModelRequest& request) { return answer(request); });
    }

    // Requests are told apart by phrases in their prompts, so the order of the checks matters: the
    // cut answer comes first and hits every request, then the topic index, the grouping of spans,
    // the title, and last the write-up of a topic.
    ModelAnswer answer(const ModelRequest& request)
    {
        const QString& system = request.systemPrompt;
        const QString& user = request.userPrompt;
        // Every answer cut off at the output limit, mid-object.
        if (hostile == Hostile::cutMidBody)
            return ModelAnswer::reply(QStringLiteral(R"({"spans":[{"topic":"预)"), u"length"_qs);
        // The span starts and ends at the first core unit of this very prompt, so the id it cites
        // is one the request contained.
        if (system.contains(u"建立本段议题索引")) {
            return ModelAnswer::reply(QStringLiteral(
                R"({"spans":[{"topic":"预算","summary":"预算保持在300元。","startSourceID":"%1","endSourceID":"%1"}]})")
                                          .arg(firstUnit(user)));
        }
        // Puts every span of the prompt under a single topic: W0001-S01 and W0002-S01 become two
        // quoted entries of one spanIDs array.
        if (system.contains(u"MEETING_TOPIC_SPANS")) {
            QStringList quoted;
            for (const QString& id : spanIDs(user))
                quoted.append(u'"' + id + u'"');
            return ModelAnswer::reply(QStringLiteral(R"({"topics":[{"topicTitle":"预算","spanIDs":[%1]}]})")
                                          .arg(quoted.join(u',')));
        }
        const QString unit = firstUnit(user);
        // A title request carries no units in its user prompt. One that mentions a title but does
        // carry ids such as [S000001] goes on to the write-up below.
        if (system.contains(u"title") && !user.contains(u"[S0"))
            return ModelAnswer::reply(
                QStringLiteral(R"({"title":"预算复核会","summary":"会议确认预算保持在300元。"})"));
        if (!unit.isEmpty()) {
            // Apart from the cut answer, the hostile modes act only here. The topic index and the
            // grouping have been answered well by then, so the run gets as far as the write-ups
            // before it meets a bad one.
            switch (hostile.load()) {
            case Hostile::none:
                break;
            // The JSON is valid and the id is well formed; what is wrong is only that the prompt
            // held no unit S999999.
            case Hostile::unsentUnit:
                return ModelAnswer::reply(QStringLiteral(
                    R"({"topicTitle":"预算","narrative":"预算保持在300元。","narrativeSourceIDs":["S999999"],"outcomes":[]})"));
            // The narrative key has no value, so the answer does not parse as JSON at all.
            case Hostile::brokenJSON:
                return ModelAnswer::reply(QStringLiteral(R"({"topicTitle":"预算","narrative":})"));
            // Answered at the top of the function already; the case is listed so that the switch
            // names every mode.
            case Hostile::cutMidBody:
                break;
            }
            return ModelAnswer::reply(QStringLiteral(
                R"({"topicTitle":"预算","narrative":"预算保持在300元。","narrativeSourceIDs":["%1"],"outcomes":[]})")
                                          .arg(unit));
        }
        return ModelAnswer::reply(
            QStringLiteral(R"({"title":"预算复核会","summary":"会议确认预算保持在300元。"})"));
    }

    // A record the purpose rules read as a meeting.
    MuseumSource meetingRecord(const QString& id, const QString& text)
    {
        // The folder matches none of the meeting words, so it is the title that decides the
        // purpose.
        return isolatedSource(id, text, QStringLiteral("Weekly sync"), QStringLiteral("Other"));
    }

    // Blocks the test while the event loop runs until the task ends. The request has no custom
    // extractor, so the record goes through the real analysis, and the fresh token means nothing
    // cancels it.
    Result<MuseumStore::DerivedRecordInsights> extractReal(const MuseumSource& source)
    {
        MuseumInsightBackfillService::Request request;
        request.source = source;
        return QCoro::waitFor(real.extractAndSave(std::move(request), settings, CancellationToken {}));
    }

    // How the server answers the topic write-ups; read on its thread, so
    // declared before the server, to outlast that thread.
    enum class Hostile { none, unsentUnit, brokenJSON, cutMidBody };
    // Atomic because the test thread sets it between runs while the server's thread reads it.
    std::atomic<Hostile> hostile { Hostile::none };
    FakeModelServer server;
    // Members are built in the order they are declared: the pipeline comes from the server, and
    // the service further down refers to both the pipeline and the analysis. Moving one of them up
    // would use an object before it exists.
    std::shared_ptr<StructurePipeline> pipeline = server.makePipeline();
    LongSessionPostMeetingAnalysisRun realAnalysis { LongSessionPostMeetingAnalysisRun::Dependencies {
        runTable, sessionEnvironment, clock,
        boundPostMeetingAnalysisStages(sessionEnvironment, &runTable) } };
    MuseumInsightBackfillService real { MuseumInsightBackfillService::Dependencies { store, realAnalysis,
        runTable, [this] { return pipeline; },
        MuseumDerivedInsightMigration::Environment { sessionEnvironment, base() }, files, clock,
        &notifications } };
};

TEST_F(MuseumInsightBackfillEndToEndTest, AnIsolatedRecordGetsItsViewpointsThroughTheRealAnalysis)
{
    const QString text = sentences(12);
    const MuseumSource source = meetingRecord(QStringLiteral("record:budget"), text);

    const auto saved = extractReal(source);

    ASSERT_TRUE(saved) << saved.error().message(AppLanguage::en).toStdString();
    EXPECT_FALSE(saved->insights.isEmpty());
    // The scripted model cites unit ids, so the quotes have to be filled in from the record. Each
    // must occur in the text word for word.
    for (const MuseumReadingInsight& insight : saved->insights) {
        for (const QString& quote : insight.quotes)
            EXPECT_TRUE(text.contains(quote)) << quote.toStdString();
    }
    // Shows that the viewpoints came by way of the model server and not by some path that needs no
    // model.
    EXPECT_FALSE(server.requests().empty());
    const auto map = derivedMap();
    ASSERT_TRUE(map.contains(source.id));
    EXPECT_EQ(map.at(source.id).insights.size(), saved->insights.size());
    // A saved record leaves no workspace directory under the root.
    EXPECT_TRUE(QDir(derivedRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(MuseumInsightBackfillEndToEndTest, HostileAnswersSaveNothingAndASecondRunFinishes)
{
    const struct {
        const char* name;
        Hostile answer;
    } cases[] = {
        { "a unit never sent", Hostile::unsentUnit },
        { "broken JSON", Hostile::brokenJSON },
        { "an answer cut mid-body", Hostile::cutMidBody },
    };
    // Sets both the length and the id of each case: the first has 12 sentences and becomes
    // record:hostile-1, the last has 14 and becomes record:hostile-3. The text is built before the
    // increment, and no case meets the workspace of another.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hostile = c.answer;
        const QString text = sentences(12 + n);
        const MuseumSource source = meetingRecord(QStringLiteral("record:hostile-%1").arg(++n), text);

        // Nothing the model wrote is kept: the run ends partial, nothing
        // reaches the store and the workspace stays for the next run.
        const auto failed = extractReal(source);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().domain(), FileError::kFileDomain);
        // All three kinds of bad answer come out as the same error, the one for a partial run, so
        // a caller does not see which kind it was.
        EXPECT_EQ(failed.error().code(), int(FileErrorCode::NSCoderInvalidValueError));
        EXPECT_FALSE(derivedMap().contains(source.id));
        EXPECT_FALSE(QDir(derivedRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

        // Source and text stay the same and only the server's answers change, so this run starts
        // from the workspace that the failed one left.
        hostile = Hostile::none;
        const auto saved = extractReal(source);
        ASSERT_TRUE(saved) << saved.error().message(AppLanguage::en).toStdString();
        ASSERT_FALSE(saved->insights.isEmpty());
        for (const MuseumReadingInsight& insight : saved->insights) {
            for (const QString& quote : insight.quotes)
                EXPECT_TRUE(text.contains(quote)) << quote.toStdString();
        }
        EXPECT_TRUE(derivedMap().contains(source.id));
        // The successful run has removed the workspace that the failed run kept.
        EXPECT_TRUE(QDir(derivedRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    }
}

} // namespace
} // namespace velmora::test
