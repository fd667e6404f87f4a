#include "VelmoraPlatform/ocr/TesseractTextRecognizer.h"
#include "VelmoraTrovik/adapters/capture/TesseractChatTextRecognition.h"
#include "VelmoraTrovik/capture/wechat/WeChatPageParser.h"

#include "support/DrawnChatPage.h"
#include "support/WeChatCapturePrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velmora {

namespace {

using namespace WeChatPageParser;
using test::DrawnChatEntry;
using Kind = DrawnChatEntry::Kind;
using Side = WeChatChatItem::MessageSide;

// One recogniser for all the tests, so that each thread loads its engine
// once. It goes before the program's exit: the language data its engines
// share is the library's own static, which must outlive them.
class TesseractChatRecognition : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_recognition = tesseractChatTextRecognition(); }
    static void TearDownTestSuite() { s_recognition.reset(); }
    static const TextRecognition& chatRecognition() { return *s_recognition; }

private:
    static inline std::optional<TextRecognition> s_recognition;
};

QStringList textsOf(const QList<PositionedObservation>& lines)
{
    QStringList texts;
    for (const PositionedObservation& line : lines)
        texts.append(line.text);
    return texts;
}

test::DrawnChatWindow groupChat()
{
    test::DrawnChatWindow window;
    window.title = QStringLiteral("产品讨论群(12)");
    window.headerTexts = { QStringLiteral("置顶"), QStringLiteral("More") };
    window.entries = test::sampleGroupChat();
    return window;
}

TEST_F(TesseractChatRecognition, ADrawnChatPageReadsBackLineByLineWithItsSidesAndTimes)
{
    const QImage image = test::drawChatWindow(groupChat());
    const ChatPaneRegions regions = detectChatPaneRegions(image);
    // Right of the contact list's edge at column 299.
    EXPECT_EQ(regions.messagesRect.x(), 305);

    const Result<QList<PositionedObservation>> page
        = recognizeMessagePage(image, regions.messagesRect, chatRecognition());
    ASSERT_TRUE(page) << page.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(textsOf(*page),
        (QStringList { "12:30", "你好，周末有空吗", "Thanks a lot", "Sounds good, see you at 9",
            "已经发到你的邮箱了", "明天上午十点在会议室", "讨论这个方案", "好的，没问题", "昨天 18:00",
            "See you then" }));
    for (const PositionedObservation& line : *page) {
        SCOPED_TRACE(line.text.toStdString());
        EXPECT_GT(line.rect.x(), 0);
        EXPECT_LT(line.rect.x() + line.rect.width(), 1);
    }

    const auto other = [](const char* text) {
        return WeChatChatItem::message(Side::other, QStringLiteral("产品讨论群"), QString::fromUtf8(text));
    };
    const auto mine = [](const char* text) {
        return WeChatChatItem::message(Side::me, QStringLiteral("我"), QString::fromUtf8(text));
    };
    EXPECT_EQ(parseObservations(*page, QStringLiteral("产品讨论群(12)")),
        (QList<WeChatChatItem> { WeChatChatItem::timestamp("12:30"), other("你好，周末有空吗"),
            other("Thanks a lot"), mine("Sounds good, see you at 9"), mine("已经发到你的邮箱了"),
            other("明天上午十点在会议室讨论这个方案"), mine("好的，没问题"),
            WeChatChatItem::timestamp("昨天 18:00"), other("See you then") }));
}

TEST_F(TesseractChatRecognition, TheTitleBarGivesItsLeftmostText)
{
    const QImage image = test::drawChatWindow(groupChat());
    const ChatPaneRegions regions = detectChatPaneRegions(image);
    EXPECT_EQ(
        recognizeHeaderTitle(image, regions.headerRect, chatRecognition()), QStringLiteral("产品讨论群(12)"));
}

TEST_F(TesseractChatRecognition, LinesComeBackInThePixelsOfTheImageGiven)
{
    // The same line drawn at the left and the right of a pane: the boxes
    // follow, and the green one is found green.
    const QImage pane = test::drawMessagePane(QSize(900, 200),
        { { Kind::other, { QStringLiteral("Thanks a lot") } },
            { Kind::mine, { QStringLiteral("Thanks a lot") } } });
    const Result<QList<PositionedObservation>> page
        = recognizeMessagePage(pane, pane.rect(), chatRecognition());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->size(), 2) << testing::PrintToString(*page);
    const QRectF left = (*page)[0].rect;
    const QRectF right = (*page)[1].rect;
    // The bubbles' text starts 76 pixels from the left and ends 76 from the
    // right; the engine's boxes sit on the ink, a few pixels inside.
    EXPECT_NEAR(left.x() * 900, 76, 6);
    EXPECT_NEAR((right.x() + right.width()) * 900, 900 - 76, 6);
    EXPECT_NEAR(left.width(), right.width(), 4.0 / 900);
    EXPECT_LT(left.y() + left.height(), right.y());
    EXPECT_FALSE((*page)[0].hasSelfGreenTint);
    EXPECT_TRUE((*page)[0].hasBubbleBackground);
    EXPECT_TRUE((*page)[1].hasSelfGreenTint);
}

TEST_F(TesseractChatRecognition, ThreadsReadAtTheSameTimeEachWithItsOwnEngine)
{
    const QImage pane = test::drawMessagePane(QSize(600, 160),
        { { Kind::other, { QStringLiteral("请把报告发给我") } },
            { Kind::mine, { QStringLiteral("Thanks a lot") } } });
    const Result<QList<PositionedObservation>> here
        = recognizeMessagePage(pane, pane.rect(), chatRecognition());
    ASSERT_TRUE(here);
    EXPECT_EQ(textsOf(*here), (QStringList { "请把报告发给我", "Thanks a lot" }));
    QList<QStringList> read(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 2; ++round) {
                const Result<QList<PositionedObservation>> page
                    = recognizeMessagePage(pane, pane.rect(), chatRecognition());
                read[i].append(page ? textsOf(*page).join(u'|') : QStringLiteral("failed"));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    const QString expected = textsOf(*here).join(u'|');
    for (const QStringList& rounds : read)
        EXPECT_EQ(rounds, (QStringList { expected, expected }));
}

// The threads of this process, as the kernel lists them, leaving out Qt's
// pooled threads, which scale images.
qsizetype threadsOfThisProcess()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    qsizetype count = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "Thread (pooled)")
            continue;
        ++count;
    }
    return count;
}

TEST_F(TesseractChatRecognition, AReadingRunsOnItsCallingThreadAloneAndStartsNoTeam)
{
    // The engine's OpenMP team, once started, stays in a pool of its calling
    // thread until that thread ends: a reading that used one leaves the
    // process with more threads than before while the caller still runs.
    const QImage pane = test::drawMessagePane(QSize(600, 160),
        { { Kind::other, { QStringLiteral("请把报告发给我") } },
            { Kind::mine, { QStringLiteral("Thanks a lot") } } });
    qsizetype before = 0;
    qsizetype after = 0;
    bool read = false;
    std::thread caller([&] {
        before = threadsOfThisProcess();
        for (int round = 0; round < 2; ++round)
            read = bool(recognizeMessagePage(pane, pane.rect(), chatRecognition()));
        after = threadsOfThisProcess();
    });
    caller.join();
    EXPECT_TRUE(read);
    EXPECT_EQ(after, before);
}

TEST_F(TesseractChatRecognition, AnEngineThatCannotLoadIsTheRecognizersError)
{
    const QTemporaryDir noLanguages;
    ASSERT_TRUE(noLanguages.isValid());
    const TextRecognition recognition = tesseractChatTextRecognition(noLanguages.path());
    const QImage pane
        = test::drawMessagePane(QSize(400, 200), { { Kind::other, { QStringLiteral("hello") } } });
    const Result<QList<PositionedObservation>> page = recognizeMessagePage(pane, pane.rect(), recognition);
    ASSERT_FALSE(page);
    EXPECT_TRUE(page.error().is(TextRecognitionError::engineUnavailable));
    // A title bar that cannot be read has no title.
    EXPECT_EQ(recognizeHeaderTitle(pane, pane.rect(), recognition), std::nullopt);
}

} // namespace

} // namespace velmora
