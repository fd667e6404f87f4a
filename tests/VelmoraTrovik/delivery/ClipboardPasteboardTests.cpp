#include "VelmoraPlatform/delivery/SystemClipboard.h"
#include "VelmoraTrovik/adapters/delivery/ClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace velmora {
namespace {

class ClipboardPasteboardTest : public ::testing::Test {
protected:
    void SetUp() override { QGuiApplication::clipboard()->clear(); }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    ClipboardPasteboard pasteboard{std::make_unique<SystemClipboard>()};
};

TEST_F(ClipboardPasteboardTest, TheClipboardIsOneItemWithEveryFormatAndAnEmptyOneHasNoItem)
{
    EXPECT_TRUE(pasteboard.itemTypes().isEmpty());
    EXPECT_EQ(pasteboard.string(), std::nullopt);

    ASSERT_TRUE(pasteboard.writeItems({PasteboardItem{{
        {QStringLiteral("text/plain"), QByteArray("plain")},
        {QStringLiteral("application/x-velmora-test"), QByteArray("\x00\xff", 2)},
    }}}));
    const QList<QStringList> types = pasteboard.itemTypes();
    ASSERT_EQ(types.size(), 1);
    EXPECT_TRUE(types[0].contains(QStringLiteral("text/plain")));
    EXPECT_TRUE(types[0].contains(QStringLiteral("application/x-velmora-test")));
    EXPECT_EQ(pasteboard.data(0, QStringLiteral("application/x-velmora-test")), QByteArray("\x00\xff", 2));
    EXPECT_EQ(pasteboard.data(1, QStringLiteral("text/plain")), std::nullopt);
    EXPECT_EQ(pasteboard.data(0, QStringLiteral("image/png")), std::nullopt);
    EXPECT_EQ(pasteboard.string(), QStringLiteral("plain"));
}

TEST_F(ClipboardPasteboardTest, SeveralItemsMergeIntoOneWithTheFirstDataOfEachFormat)
{
    ASSERT_TRUE(pasteboard.writeItems({
        PasteboardItem{{{QStringLiteral("text/plain"), QByteArray("first")}}},
        PasteboardItem{{{QStringLiteral("text/plain"), QByteArray("second")},
            {QStringLiteral("text/html"), QByteArray("<i>second</i>")}}},
    }));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("first"));
    EXPECT_EQ(pasteboard.data(0, QStringLiteral("text/html")), QByteArray("<i>second</i>"));
}

TEST_F(ClipboardPasteboardTest, EveryWriteAndClearMovesTheChangeCountForward)
{
    qint64 last = pasteboard.changeCount();
    const std::function<void()> changes[] = {
        [&] { pasteboard.setString(QStringLiteral("one")); },
        [&] { pasteboard.clearContents(); },
        [&] { pasteboard.writeItems({PasteboardItem{{{QStringLiteral("text/plain"), QByteArray("two")}}}}); },
        [&] { QGuiApplication::clipboard()->setText(QStringLiteral("three")); },
    };
    for (const auto& change : changes) {
        change();
        const qint64 now = pasteboard.changeCount();
        EXPECT_GT(now, last);
        last = now;
    }
    EXPECT_EQ(pasteboard.changeCount(), last) << "reading does not move it";
    EXPECT_EQ(pasteboard.string(), QStringLiteral("three"));
}

} // namespace
} // namespace velmora
