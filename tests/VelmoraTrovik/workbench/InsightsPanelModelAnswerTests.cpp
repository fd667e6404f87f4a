// The insight panel over the real final-insight run when the model answers
// well, badly or not at all: what the panel shows, which cards are kept,
// that no quote the transcript lacks is shown, and that the transcript and
// the user's edit on disk stay as they were.

#include "VelmoraTrovik/workbench/InsightsPanelTestSupport.h"

#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Fields = LongSessionWorkbenchState::Fields;

enum class Outcome { cards, failure };

struct AnswerCase {
    const char* name;
    std::function<ModelAnswer(const QStringList& ids)> answer;
    Outcome outcome;
    // A title the cards must show as it stands.
    std::optional<QString> shownTitle {};
    // A text no card may show.
    std::optional<QString> neverShown {};
    // The model never answers in time: the clock runs on to the deadline.
    bool slow = false;
};

QString good(const QStringList& ids)
{
    return topicsAnswer(ids, { u"发布计划"_qs, u"测试安排"_qs, u"预算"_qs });
}

std::vector<AnswerCase> answerCases()
{
    const QString html = QStringLiteral(R"(<img src="file:///etc/hostname">)");
    return {
        { "a good answer", [](const QStringList& ids) { return ModelAnswer::reply(good(ids)); }, Outcome::cards,
            u"发布计划"_qs },
        { "broken JSON", [](const QStringList&) { return ModelAnswer::reply(u"{\"topics\": [ {\"topicTitle\":"_qs); },
            Outcome::failure },
        { "a truncated body",
            [](const QStringList& ids) {
                const QString whole = good(ids);
                return ModelAnswer::reply(whole.left(whole.size() / 2), QStringLiteral("length"));
            },
            Outcome::failure },
        { "an empty body", [](const QStringList&) { return ModelAnswer::reply(QString()); }, Outcome::failure },
        { "a card citing a passage the transcript lacks",
            [](const QStringList& ids) {
                QString answer = good(ids);
                answer.replace(u"]}]}"_qs,
                    uR"(]},{"type":"decision","title":"编造的决定","detail":"原文里没有这句。","sourceIDs":["S999999"]}]})"_qs);
                return ModelAnswer::reply(answer);
            },
            Outcome::cards, u"发布计划"_qs, u"编造的决定"_qs },
        { "an answer in another language",
            [](const QStringList& ids) {
                return ModelAnswer::reply(topicsAnswer(ids, { u"Release plan"_qs, u"Testing"_qs, u"Budget"_qs }));
            },
            Outcome::cards, u"Release plan"_qs },
        { "a title made of HTML",
            [html](const QStringList& ids) { return ModelAnswer::reply(topicsAnswer(ids, { html, html, html })); },
            Outcome::cards, html },
        { "HTTP 500", [](const QStringList&) { return ModelAnswer::failure(500); }, Outcome::failure },
        { "a time-out",
            [](const QStringList&) {
                ModelAnswer slow = ModelAnswer::reply(u"{}"_qs);
                slow.delay = std::chrono::milliseconds(3000);
                return slow;
            },
            Outcome::failure, std::nullopt, std::nullopt, true },
    };
}

class ModelAnswerTest : public InsightsPanelTest, public ::testing::WithParamInterface<AnswerCase> { };

TEST_P(ModelAnswerTest, thePanelShowsWhatTheRunLeftAndTheTranscriptStays)
{
    const AnswerCase& c = GetParam();
    {
        std::lock_guard guard(scriptLock);
        windowAnswer = c.answer;
    }
    const Store store = shownMeeting();
    // The user's edit, saved by the extract action before the run.
    const QString edited = kMeeting + QStringLiteral("补充一句。");
    typeInView(edited);

    if (QWidget* meeting = named(QStringLiteral("insights.chooser.meeting")))
        click(meeting);
    else
        click(named(QStringLiteral("insights.extract")));
    waitForActionSaves();
    // The clock drives the requests' deadlines.
    ASSERT_TRUE(waitUntil([&] {
        if (c.slow && !server.requests().empty())
            clock.advance(std::chrono::minutes(5));
        return !viewModel.insightGenerationInFlight();
    }));
    settle();

    const QList<LongSessionInsightItem> items = viewModel.insights().displayedInsightItems();
    const LongSessionInsightPanelPlan::Plan& plan = insights().shownPlan();
    if (c.outcome == Outcome::cards) {
        EXPECT_NE(viewModel.insightPhase(), LongSessionInsightPhase::failed) << viewModel.insightError().value_or(QString()).toStdString();
        EXPECT_FALSE(cards().isEmpty());
        EXPECT_FALSE(plan.emptyState);
    } else {
        EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::failed);
        if (items.isEmpty()) {
            ASSERT_TRUE(named(QStringLiteral("insights.failure")));
            EXPECT_TRUE(named(QStringLiteral("insights.failure"))->isVisible());
            // The transcript is there and nothing runs: the way to try again.
            EXPECT_TRUE(named(QStringLiteral("insights.recovery.extractAgain")));
            // The run's own words, or the hint when it has none.
            if (const std::optional<QString> error = viewModel.insightError(); error && !error->isEmpty()) {
                ASSERT_TRUE(named<QLabel>(QStringLiteral("insights.failure.text")));
                EXPECT_EQ(named<QLabel>(QStringLiteral("insights.failure.text"))->text(), *error);
            } else {
                EXPECT_TRUE(named(QStringLiteral("insights.failure.hint")));
            }
        } else {
            EXPECT_TRUE(named(QStringLiteral("insights.failureBanner")));
        }
    }
    // Every passage a shown card cites is in the transcript.
    const QString raw = viewModel.rawText();
    for (const LongSessionInsightItem& item : items)
        for (const LongSessionInsightSourceAnchor& anchor : item.effectiveAnchors())
            EXPECT_TRUE(raw.contains(anchor.quote)) << anchor.quote.toStdString();
    // What the cards say reaches the screen as plain text, never markup.
    QStringList shownTexts;
    for (QLabel* label : insights().findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        shownTexts.append(label->text());
    }
    for (MuseumTextView* text : insights().findChildren<MuseumTextView*>())
        shownTexts.append(text->text());
    if (c.shownTitle) {
        EXPECT_TRUE(shownTexts.contains(*c.shownTitle)) << c.name;
    }
    if (c.neverShown) {
        for (const QString& text : shownTexts)
            EXPECT_FALSE(text.contains(*c.neverShown)) << text.toStdString();
    }

    // The transcript on disk is the user's edit, untouched by the run.
    EXPECT_EQ(fileText(Store::preferredRawURL(store.directory())).trimmed(), edited);
}

INSTANTIATE_TEST_SUITE_P(Answers, ModelAnswerTest, ::testing::ValuesIn(answerCases()),
    [](const ::testing::TestParamInfo<AnswerCase>& info) {
        QString name = QString::fromLatin1(info.param.name);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
        return name.toStdString();
    });

} // namespace
} // namespace velmora::test
