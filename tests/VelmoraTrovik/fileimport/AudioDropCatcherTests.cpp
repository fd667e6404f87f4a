// The audio drop zone through real drag events on an offscreen widget: what
// a drag is judged by, the highlight it reports, and what a drop delivers.

#include "VelmoraTrovik/sessions/store/LongSessionImportTypes.h"
#include "VelmoraTrovik/workbench/kit/LongSessionAudioDropCatcher.h"

#include <QApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Checks which files a drag yields and how the drop zone widget answers drag, drop, leave and
// click events. The first test calls extractFileURLs directly on hand-made mime data. The others
// send Qt events to a shown widget through the fixture and read its signals from spies. Accepting
// or refusing happens inside the event, but the signals arrive only once posted events are
// delivered, so the tests call sendPostedEvents() before they count on a signal or on its absence.
QUrl file(const char* path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

// An empty list or absent text is not set at all, so the data lacks that format instead of
// offering an empty one.
std::unique_ptr<QMimeData> urlsAndText(const QList<QUrl>& urls, const std::optional<QString>& text)
{
    auto data = std::make_unique<QMimeData>();
    if (!urls.isEmpty())
        data->setUrls(urls);
    if (text)
        data->setText(*text);
    return data;
}

TEST(AudioDropExtraction, filesAreJudgedByTheirURLsAloneAndTextOnlyWithoutThem)
{
    struct Case {
        const char* name;
        QList<QUrl> urls;
        std::optional<QString> text;
        QList<QUrl> expected;
    };
    // The extension is matched without regard to case, and drag order and duplicates are kept.
    // Text is trimmed and must be an absolute path or a file URL, so a bare "talk.mp3" gives
    // nothing. It is read only when the drag has no URLs: even an unsupported one, as in the last
    // row, rules the text out.
    const Case cases[] = {
        { "an MP3 in capitals beside a text file, in drag order",
            { file("/m/b.txt"), file("/m/A.MP3"), file("/m/c.wav") }, std::nullopt,
            { file("/m/A.MP3"), file("/m/c.wav") } },
        { "duplicates stay", { file("/m/a.wav"), file("/m/a.wav") }, std::nullopt,
            { file("/m/a.wav"), file("/m/a.wav") } },
        { "an absolute path with spaces around and a newline", {}, QStringLiteral("  /m/My Talk.wav \n"),
            { file("/m/My Talk.wav") } },
        { "a file URL of a FLAC", {}, QStringLiteral("file:///m/talk.flac"), { file("/m/talk.flac") } },
        { "a web address", {}, QStringLiteral("https://example.com/talk.mp3"), {} },
        { "a web URL among the URLs is never a file", { QUrl(QStringLiteral("https://example.com/a.mp3")) },
            std::nullopt, {} },
        { "other text", {}, QStringLiteral("talk.mp3"), {} },
        { "an unsupported file URL hides a supported path in the text", { file("/m/notes.txt") },
            QStringLiteral("/m/talk.wav"), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extractFileURLs(*urlsAndText(c.urls, c.text)), c.expected);
    }
}

class DropCatcherTest : public ::testing::Test {
protected:
    DropCatcherTest()
    {
        // The size puts the point (10, 10) used by the events inside the widget. The spies are
        // already connected here, since members are built before the constructor body runs.
        catcher.resize(200, 100);
        catcher.show();
    }

    Qt::DropAction enter(const QMimeData& data)
    {
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&catcher, &event);
        // sendEvent returns after the widget has handled the event, so the verdict can be read
        // from it at once. A refusal is reported as IgnoreAction.
        return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
    }
    // Takes its own data, so a test can drop something other than what it entered with.
    bool drop(const QMimeData& data)
    {
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&catcher, &event);
        return event.isAccepted();
    }
    void leave()
    {
        QDragLeaveEvent event;
        QApplication::sendEvent(&catcher, &event);
    }
    QList<bool> highlights() const
    {
        QList<bool> seen;
        for (const QList<QVariant>& arguments : targeted)
            seen.append(arguments.at(0).toBool());
        return seen;
    }

    // Declared before the spies, which connect to it as they are built and are destroyed before
    // it.
    LongSessionAudioDropCatcher catcher;
    QSignalSpy targeted { &catcher, &LongSessionAudioDropCatcher::targetedChanged };
    QSignalSpy dropped { &catcher, &LongSessionAudioDropCatcher::filesDropped };
    QSignalSpy clicked { &catcher, &LongSessionAudioDropCatcher::clicked };
};

TEST_F(DropCatcherTest, aDragOfAudioHighlightsAndItsDropDeliversOnlyTheAudioAfterTheEventReturns)
{
    const auto data = urlsAndText({ file("/m/A.MP3"), file("/m/notes.txt") }, std::nullopt);

    EXPECT_EQ(enter(*data), Qt::CopyAction);
    EXPECT_TRUE(drop(*data));
    EXPECT_EQ(targeted.count(), 0) << "nothing is reported inside the event";
    EXPECT_EQ(dropped.count(), 0);

    QCoreApplication::sendPostedEvents();
    // One true from the enter and one false from the drop, both held back until now.
    EXPECT_EQ(highlights(), (QList<bool> { true, false }));
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.first().at(0).value<QList<QUrl>>(), (QList<QUrl> { file("/m/A.MP3") }));
}

TEST_F(DropCatcherTest, aDragWithoutAudioNeverHighlightsAndADropReadAfreshWithoutAudioOnlyClearsTheHighlight)
{
    const auto web = urlsAndText({}, QStringLiteral("https://example.com/talk.mp3"));
    EXPECT_EQ(enter(*web), Qt::IgnoreAction);
    // Delivers whatever is queued first, so the count of 0 below means no report was made, not
    // that one is still waiting.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(targeted.count(), 0);

    // Every event reads the drag again: what is dropped is judged, not what hovered.
    const auto audio = urlsAndText({ file("/m/talk.ogg") }, std::nullopt);
    const auto text = urlsAndText({ file("/m/notes.txt") }, std::nullopt);
    EXPECT_EQ(enter(*audio), Qt::CopyAction);
    EXPECT_FALSE(drop(*text));
    QCoreApplication::sendPostedEvents();
    // The refused drop still ends the highlight; otherwise the zone would stay lit after the drag
    // is over.
    EXPECT_EQ(highlights(), (QList<bool> { true, false }));
    EXPECT_EQ(dropped.count(), 0);
}

TEST_F(DropCatcherTest, aDisabledZoneTakesNoDropOrClickButALeaveStillClearsTheHighlight)
{
    const auto data = urlsAndText({ file("/m/talk.wav") }, std::nullopt);
    EXPECT_EQ(enter(*data), Qt::CopyAction);
    // Disabled in the middle of a drag, while the highlight from the enter is still due to be
    // cleared.
    catcher.setEnabled(false);
    EXPECT_TRUE(catcher.testAttribute(Qt::WA_TransparentForMouseEvents));
    // sendEvent hands the drop straight to the widget without looking up what lies under the
    // pointer, so the refusal does not come from the mouse attribute checked above.
    EXPECT_FALSE(drop(*data));
    leave();
    QTest::mouseClick(&catcher, Qt::LeftButton);
    QCoreApplication::sendPostedEvents();

    EXPECT_EQ(highlights().first(), true);
    EXPECT_EQ(highlights().last(), false);
    // Leaves open how many times false is reported, since disabling, the refused drop and the
    // leave could each do so. What is fixed is a single true at the start and no return to it.
    EXPECT_FALSE(highlights().mid(1).contains(true));
    EXPECT_EQ(dropped.count(), 0);
    EXPECT_EQ(clicked.count(), 0);

    // Shows that the zone recovers. The count of 0 after the next click also confirms that the
    // click made while disabled was not kept for later.
    catcher.setEnabled(true);
    QTest::mouseClick(&catcher, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 0) << "the click is reported after its event";
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(clicked.count(), 1);
}

} // namespace
} // namespace velmora::test
