// The personal summary through the real structure pipeline against a model
// server on loopback, on the local (Ollama chat) and the cloud lane, with
// hostile answers in the places a summary call reads them.

#include "VelmoraTrovik/analysis/HostileAnswers.h"
#include "VelmoraTrovik/analysis/PersonalSummaryTestSupport.h"

#include "VelmoraBase/text/Graphemes.h"

#include "support/FakeModelServer.h"

namespace velmora::test {
namespace {

using Cards = QList<LongSessionMeetingCandidate>;
using Placement = PersonalInsightPlacement;
using PMA::PersonalSummaryTask;

const QString kKey = QStringLiteral("Zq7RkW2pLx9Vt4NbHh3c");

// Each card has a topic of its own, C1 with T1 and so on, so no two cards of a test are joined by
// a common topic.
Cards topicCards(int count)
{
    Cards cards;
    for (int i = 1; i <= count; ++i) {
        LongSessionMeetingCandidate card
            = personalCard(QStringLiteral("C%1").arg(i), { sourceID(1) }, QString(200, u'观'));
        card.personalPlacement = Placement(
            card.id, QStringLiteral("T%1").arg(i), QStringLiteral("主题"), true, Placement::Role::point);
        cards.append(card);
    }
    return cards;
}

// Runs summaries through a real pipeline whose requests end at the fake server. The script set in
// the constructor reads `cut` and `answer` anew at each request, so a test can change either
// between two summaries without setting a new script.
class PersonalSummaryLanes : public PersonalSummaryTest {
protected:
    PersonalSummaryLanes()
    {
        pipelineHandle = server.makePipeline();
        (void)settings->setStructureCloudAPIKeyStorage(kKey);
        // The cut is asked for first and wins over `answer`. A cut answer is both unfinished JSON
        // and marked with the stop reason "length", the way a model stops at its output limit.
        server.setScript([this](const ModelRequest& request) {
            if (cut && cut(request))
                return ModelAnswer::reply(QStringLiteral("{\"summary\":\"半句"), QStringLiteral("length"));
            return ModelAnswer::reply(answer);
        });
    }

    void useLocal()
    {
        settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
        settings->setStructureLocalHTTPBaseURL(server.localURL().toString());
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
        settings->setStructureLocalEndpointKindStorage(QStringLiteral("ollama"));
    }

    // The acknowledged host has to name the loopback address the server listens on, since the
    // privacy consent is kept for a host and not only as a flag.
    void useCloud()
    {
        settings->setStructureProviderStorage(QStringLiteral("cloud"));
        settings->setStructureCloudBaseURL(server.cloudURL().toString());
        settings->setStructureCloudModel(QStringLiteral("gpt-test"));
        settings->setCloudPrivacyAcknowledged(true);
        settings->setCloudPrivacyAcknowledgedHost(QStringLiteral("127.0.0.1"));
    }

    // The first word of each system prompt, in the order the server got the requests. It tells the
    // kinds of call apart: "Distill" for a leaf, "Synthesize" for a round that is not the last,
    // "Write" for the final text.
    QStringList requestLeads() const
    {
        QStringList leads;
        for (const ModelRequest& request : server.requests())
            leads.append(request.systemPrompt.section(u' ', 0, 0));
        return leads;
    }

    // Before the server, so that they outlast its thread, which reads them
    // while it answers.
    QString answer = summaryAnswer(QString(250, u'述'));
    // Empty unless a test sets it, and then no answer is cut.
    std::function<bool(const ModelRequest&)> cut;
    FakeModelServer server;
};

TEST_F(PersonalSummaryLanes, LocalRoundsReachTheServerInOrder)
{
    useLocal();
    profile.mergeInputCharacterLimit = 800;
    LongSessionAnalysisRun run = localRun();
    Cards cards;
    // A title of 221 characters makes a presentation line of 250. The header takes 25 and each
    // card 251 with its line break, so three cards need 778 of the 800 characters and a fourth
    // would need 1029. Nine cards therefore give three leaves.
    for (int i = 1; i <= 9; ++i)
        cards.append(personalCard(QStringLiteral("C%1").arg(i), { sourceID(1) }, QString(221, u'题')));
    const auto summary = summarize(cards, run);
    ASSERT_TRUE(summary) << summary.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(*summary, QString(250, u'述'));
    // Three leaf texts of 250 pack as two and one, which makes two calls in the first round. Their
    // two results fit one last call: 3 + 2 + 1 = 6 requests.
    EXPECT_EQ(requestLeads(),
        (QStringList {
            u"Distill"_qs, u"Distill"_qs, u"Distill"_qs, u"Synthesize"_qs, u"Synthesize"_qs, u"Write"_qs }));
    for (const ModelRequest& request : server.requests())
        EXPECT_EQ(request.lane, ModelRequest::Lane::local);

    // A cut leaf is halved on the server too.
    server.setScript([](const ModelRequest& request) {
        // C1 and C3 stand together only in the uncut first leaf. Its halves hold C1 and then C2
        // with C3, so neither matches and both get a complete answer. This script replaces the one
        // of the fixture, so `answer` and `cut` play no part from here on.
        if (request.userPrompt.contains(u"[C1]"_qs) && request.userPrompt.contains(u"[C3]"_qs))
            return ModelAnswer::reply(QStringLiteral("{\"summary\":\"半句"), QStringLiteral("length"));
        return ModelAnswer::reply(summaryAnswer(u"短的总结"_qs));
    });
    // The same local run sends its calls again, so the earlier ones must go before the units are
    // compared.
    calls.clear();
    ASSERT_TRUE(summarize(cards, run));
    EXPECT_EQ(units().mid(0, 4),
        (QStringList { u"personal-summary-leaf-1"_qs, u"personal-summary-leaf-1-S1"_qs,
            u"personal-summary-leaf-1-S2"_qs, u"personal-summary-leaf-2"_qs }));
}

TEST_F(PersonalSummaryLanes, CloudTreeHalvesACutLeafAndASecondExecutionSendsNothing)
{
    useCloud();
    answer = summaryAnswer(u"云端总结"_qs);
    const Cards cards = topicCards(5);
    // The limit is exactly the leaf input of C1 to C3, which still fits. C4 and C5 are left for a
    // second leaf, and the whole input of five cards is too long for a single call.
    profile.mergeInputCharacterLimit = Graphemes::count(
        PMA::personalSummaryLeafInput(cards.first(3), cards, QString(), PersonalSummaryTask::leaf));
    // The task line keeps the cut to leaf calls.
    cut = [](const ModelRequest& request) {
        return request.userPrompt.contains(u"[C1]"_qs) && request.userPrompt.contains(u"[C3]"_qs)
            && request.userPrompt.contains(u"[PERSONAL_SUMMARY_TASK] leaf"_qs);
    };
    LongSessionAnalysisRun run = storedRun();
    const auto first = summarize(cards, run);
    ASSERT_TRUE(first) << first.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(*first, u"云端总结"_qs);
    EXPECT_EQ(units(),
        (QStringList { u"personal-summary-leaf-1"_qs, u"personal-summary-leaf-1-S1"_qs,
            u"personal-summary-leaf-1-S2"_qs, u"personal-summary-leaf-2"_qs, u"personal-summary-R1-B1"_qs }));
    // Must hold before the first request is read by index below.
    ASSERT_EQ(server.requests().size(), 5u);
    EXPECT_EQ(server.requests()[0].lane, ModelRequest::Lane::cloud);
    EXPECT_EQ(server.requests()[0].body.value(u"max_tokens"_qs).toInt(1024), 1024);

    // The second execution has to find the finished answers and also the record that leaf 1 was
    // split. Without that record the cut leaf would be sent once more and the count would pass
    // five.
    nextExecution(run);
    const auto second = summarize(cards, run);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(server.requests().size(), 5u);
}

// Either outcome is allowed for a hostile answer, but a success must be the text of a complete
// summary object and a failure must carry a structure error kind.
TEST_F(PersonalSummaryLanes, HostileSummaryAnswersFailOrAreCut)
{
    const Cards cards = topicCards(2);
    for (const bool cloud : { false, true }) {
        SCOPED_TRACE(cloud ? "cloud" : "local");
        cloud ? useCloud() : useLocal();
        profile.mergeInputCharacterLimit = 2200;
        for (const HostileAnswer& hostile : hostileAnswers()) {
            SCOPED_TRACE(hostile.name);
            // A new run for each answer, because a cloud run keeps its results and could otherwise
            // serve the text of the answer before.
            LongSessionAnalysisRun run = cloud ? storedRun() : localRun();
            answer = hostile.text;
            const auto result = summarize(cards, run);
            if (result) {
                // Whatever passed is one complete summary object's text.
                EXPECT_EQ(PMA::parseCompletePersonalSummary(hostile.text), *result);
            } else {
                EXPECT_TRUE(structureKindOf(result.error()).has_value())
                    << result.error().message(AppLanguage::en).toStdString();
            }
        }
    }
}

} // namespace
} // namespace velmora::test
