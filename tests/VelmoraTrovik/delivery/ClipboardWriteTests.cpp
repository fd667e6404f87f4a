#include "DeliveryFakes.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;
using W = AccessibilityWriter;

namespace {

const QString kText = QStringLiteral("会议纪要 draft");

PasteboardItem richItem()
{
    return PasteboardItem{{{QStringLiteral("text/plain"), QByteArray("user text")},
        {QStringLiteral("text/html"), QByteArray("<b>user</b> text")}}};
}

class ClipboardWriteTest : public ::testing::Test {
public:
    ClipboardWriteTest()
    {
        desktop = std::make_shared<FakeDesktop>();
        pasteboard = desktop->pasteboard;
        pasteboard->items = {richItem(), PasteboardItem{{{QStringLiteral("image/png"), QByteArray("\x89PNG")}}}};
        writer.desktop = desktop;
        writer.clock = &clock;
        useFakeTime(writer.providers, clock, &sleeps);
    }

    W::AutomaticDeliveryGuard guardAtCurrentCount() const
    {
        W::AutomaticDeliveryGuard g;
        g.clipboardBaseline = pasteboard->count;
        return g;
    }
    // The writer's first attempt fails; `second` decides the retry.
    void failFirstWrite(std::function<bool(Pasteboard&, const QString&)> second)
    {
        auto original = writer->providers().pasteboardStringWriter;
        writer.providers.pasteboardStringWriter = [this, original, second, n = 0](Pasteboard& p, const QString& t) mutable {
            ++writes;
            if (n++ == 0) {
                original(p, t);
                return false;
            }
            return second ? second(p, t) : original(p, t);
        };
    }

    FakeClock clock;
    QList<quint64> sleeps;
    int writes = 0;
    std::shared_ptr<FakeDesktop> desktop;
    std::shared_ptr<FakePasteboard> pasteboard;
    RebuiltWriter writer;
};

} // namespace

TEST_F(ClipboardWriteTest, WrittenTextStaysAndIsReportedByLengthAndHash)
{
    LogCapture log;
    const auto result = finished(writer->writeToClipboard(kText, guardAtCurrentCount()));
    EXPECT_EQ(result.status, W::PasteStatus::clipboardWritten);
    EXPECT_EQ(result.failureStage, std::nullopt);
    EXPECT_EQ(result.clipboardOnlyReason, std::nullopt);
    EXPECT_EQ(result.pasteboardLength, W::characterCount(kText));
    EXPECT_EQ(result.pasteboardHash, W::contentHash(kText));
    EXPECT_EQ(pasteboard->string(), kText);
    EXPECT_EQ(log.count("AccessibilityWriter: result status=clipboardWritten stage=none"), 1);
    EXPECT_FALSE(log.messages().join('\n').contains(kText));
}

TEST_F(ClipboardWriteTest, BlankTextLeavesTheClipboardAlone)
{
    const qint64 before = pasteboard->count;
    const QString blank = QStringLiteral(" \n\t ");
    const auto result = finished(writer->writeToClipboard(blank));
    EXPECT_EQ(result.status, W::PasteStatus::skippedEmpty);
    EXPECT_EQ(result.candidateLength, 4);
    EXPECT_EQ(pasteboard->count, before);
}

TEST_F(ClipboardWriteTest, GateRefusals)
{
    struct Row {
        const char* name;
        std::function<W::AutomaticDeliveryGuard(ClipboardWriteTest&)> guard;
        bool cancelToken;
        W::PasteFailureStage stage;
        bool logged;
    };
    const Row rows[] = {
        {"no baseline although writing is permitted", [](ClipboardWriteTest&) { return W::AutomaticDeliveryGuard{}; },
            false, W::PasteFailureStage::deliveryCancelled, false},
        {"write not permitted",
            [](ClipboardWriteTest& t) {
                auto g = t.guardAtCurrentCount();
                g.permitsWrite = [] { return false; };
                return g;
            },
            false, W::PasteFailureStage::deliveryCancelled, false},
        {"task cancelled", [](ClipboardWriteTest& t) { return t.guardAtCurrentCount(); }, true,
            W::PasteFailureStage::deliveryCancelled, false},
        {"clipboard changed since the stop",
            [](ClipboardWriteTest& t) {
                auto g = t.guardAtCurrentCount();
                t.pasteboard->userCopies(QStringLiteral("copied later"));
                return g;
            },
            false, W::PasteFailureStage::pasteboardChanged, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto guard = row.guard(*this);
        const QList<PasteboardItem> itemsBefore = pasteboard->items;
        const qint64 countBefore = pasteboard->count;
        CancellationToken token;
        if (row.cancelToken)
            token.cancel();
        LogCapture log;
        const auto result = finished(writer->writeToClipboard(kText, guard, token));
        EXPECT_EQ(result.status, W::PasteStatus::failed);
        EXPECT_EQ(result.failureStage, row.stage);
        EXPECT_EQ(pasteboard->items, itemsBefore) << "the user's clipboard is untouched";
        EXPECT_EQ(pasteboard->count, countBefore);
        EXPECT_EQ(log.count("AccessibilityWriter: result"), row.logged ? 1 : 0);
        if (row.stage == W::PasteFailureStage::pasteboardChanged) {
            EXPECT_EQ(result.pasteboardLength, W::characterCount(QStringLiteral("copied later")));
            EXPECT_EQ(result.pasteboardHash, W::contentHash(QStringLiteral("copied later")));
        } else {
            EXPECT_EQ(result.pasteboardLength, std::nullopt);
        }
    }
}

TEST_F(ClipboardWriteTest, CancelBeforeTheFirstWriteNeverRewritesTheUsersClipboard)
{
    auto guard = guardAtCurrentCount();
    int asked = 0;
    guard.permitsWrite = [&] { return ++asked == 1; }; // yes at the gate, no at the write
    const QList<PasteboardItem> itemsBefore = pasteboard->items;
    const qint64 countBefore = pasteboard->count;
    const auto result = finished(writer->writeToClipboard(kText, guard));
    EXPECT_EQ(result.failureStage, W::PasteFailureStage::deliveryCancelled);
    EXPECT_EQ(pasteboard->clears, 0);
    EXPECT_EQ(pasteboard->items, itemsBefore);
    EXPECT_EQ(pasteboard->count, countBefore);
}

TEST_F(ClipboardWriteTest, CancelAfterAFailedFirstWritePutsTheUsersItemsBack)
{
    auto guard = guardAtCurrentCount();
    int asked = 0;
    guard.permitsWrite = [&] { return ++asked <= 2; }; // gate, attempt 1; refused at attempt 2
    const QList<PasteboardItem> itemsBefore = pasteboard->items;
    failFirstWrite({});
    const auto result = finished(writer->writeToClipboard(kText, guard));
    EXPECT_EQ(result.failureStage, W::PasteFailureStage::deliveryCancelled);
    EXPECT_EQ(pasteboard->items, itemsBefore);
}

TEST_F(ClipboardWriteTest, TwoFailedWritesRestoreEveryTypeAndLogBothAttempts)
{
    const QList<PasteboardItem> itemsBefore = pasteboard->items;
    failFirstWrite([](Pasteboard& p, const QString&) {
        p.clearContents();
        p.setString(QStringLiteral("garbled"));
        return false;
    });
    LogCapture log;
    const auto result = finished(writer->writeToClipboard(kText));
    EXPECT_EQ(result.status, W::PasteStatus::failed);
    EXPECT_EQ(result.failureStage, W::PasteFailureStage::pasteboardWrite);
    EXPECT_EQ(result.clipboardOnlyReason, W::ClipboardOnlyReason::pasteboardWriteFailed);
    EXPECT_EQ(result.pasteboardHash, W::contentHash(QStringLiteral("garbled")));
    EXPECT_EQ(pasteboard->items, itemsBefore);
    EXPECT_EQ(sleeps, QList<quint64>{45'000'000});
    EXPECT_EQ(log.count("clipboard write mismatch attempt=1"), 1);
    EXPECT_EQ(log.count("clipboard write mismatch attempt=2"), 1);
    EXPECT_EQ(log.count("AccessibilityWriter: result"), 0);
}

TEST_F(ClipboardWriteTest, FailedWritesLeaveAnEmptyClipboardEmpty)
{
    pasteboard->items.clear();
    failFirstWrite([](Pasteboard&, const QString&) { return false; });
    finished(writer->writeToClipboard(kText));
    EXPECT_TRUE(pasteboard->items.isEmpty());
}

TEST_F(ClipboardWriteTest, SnapshotTakenWhileTheClipboardChangedIsNeverRestored)
{
    int reads = 0;
    pasteboard->onChangeCountRead = [&] {
        if (++reads == 2) // between the two counts of the snapshot
            ++pasteboard->count;
    };
    failFirstWrite([](Pasteboard& p, const QString&) {
        p.clearContents();
        return false;
    });
    finished(writer->writeToClipboard(kText));
    EXPECT_EQ(pasteboard->itemWrites, 0);
}

TEST_F(ClipboardWriteTest, AnotherWriterDuringThePauseWinsAndNothingIsRestored)
{
    failFirstWrite({});
    useFakeTime(writer.providers, clock, &sleeps, [&] { pasteboard->userCopies(QStringLiteral("theirs")); });
    const auto result = finished(writer->writeToClipboard(kText));
    EXPECT_EQ(result.status, W::PasteStatus::failed);
    EXPECT_EQ(result.failureStage, W::PasteFailureStage::pasteboardChanged);
    EXPECT_EQ(result.pasteboardHash, W::contentHash(QStringLiteral("theirs")));
    EXPECT_EQ(pasteboard->string(), QStringLiteral("theirs"));
    EXPECT_EQ(writes, 1);
}

TEST_F(ClipboardWriteTest, ReadBackOfOtherTextWithAStableCountIsLostOwnershipAtOnce)
{
    writer.providers.pasteboardStringReader = [](Pasteboard&) { return std::optional<QString>(QStringLiteral("not ours")); };
    const auto result = finished(writer->writeToClipboard(kText));
    EXPECT_EQ(result.failureStage, W::PasteFailureStage::pasteboardChanged);
    EXPECT_TRUE(sleeps.isEmpty()) << "no second attempt";
}

TEST_F(ClipboardWriteTest, SecondAttemptSucceedsAfterAFailedFirst)
{
    failFirstWrite({});
    LogCapture log;
    const auto result = finished(writer->writeToClipboard(kText));
    EXPECT_EQ(result.status, W::PasteStatus::clipboardWritten);
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(log.count("clipboard write mismatch attempt=1"), 1);
}
