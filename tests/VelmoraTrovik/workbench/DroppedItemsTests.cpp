/*
 * Checks how a drop becomes an import. Static tables first pin down how a dropped variant turns
 * into a URL and which URLs count as importable. The last test then drives the two completions,
 * itemLoaded and urlLoaded, as one drop would deliver them. Both report through the same places:
 * accepted URLs reach the environment's callback, which collects them in handed, and failures
 * appear as the view model's error message.
 */
#include "VelmoraTrovik/workbench/WorkbenchRecordTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/workbench/LongSessionDroppedItems.h"
#include "support/LongSessionOwnersFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velmora::test {

namespace {

using Items = LongSessionDroppedItems;

// Writes the same four bytes under whatever name it is given, so in these tests clip.mp4 and
// notes.txt differ by name and not by content. A failed ASSERT_TRUE returns from this helper only;
// the caller carries on.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
}

// Gives the tests a temporary directory with one entry for each local kind of drop: plain files, a
// directory, links to both and a pipe. QTemporaryDir removes it all with the fixture.
class DroppedItemsTest : public WorkbenchRecordTest {
protected:
    DroppedItemsTest()
    {
        touch(dir.filePath(QStringLiteral("talk.wav")));
        touch(dir.filePath(QStringLiteral("clip.mp4")));
        touch(dir.filePath(QStringLiteral("list.m3u")));
        touch(dir.filePath(QStringLiteral("notes.txt")));
        // From here the entries share the .wav suffix but differ in kind, so a check of the suffix
        // alone would let the directory and the pipe through.
        QDir(dir.path()).mkdir(QStringLiteral("folder.wav"));
        QFile::link(dir.filePath(QStringLiteral("talk.wav")), dir.filePath(QStringLiteral("link.wav")));
        QFile::link(dir.filePath(QStringLiteral("folder.wav")), dir.filePath(QStringLiteral("dirlink.wav")));
        ::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.wav"))).constData(), 0600);
    }
    QString at(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir dir;
    QList<QUrl> handed;
    // The callback appends instead of replacing, so handed shows repeated deliveries too. It
    // captures the fixture, and handed is declared first so that it outlives items.
    Items items { Items::Environment {
        state, *coordinator, [this](const QList<QUrl>& urls) { handed += urls; } } };
};

} // namespace

// The paths under /tmp are never created: the conversion looks at the form of the item, not at the
// disk. The path with a space must go through fromLocalFile, while text that already starts with
// file: is parsed as a URL.
TEST(DroppedItemsUrlTest, aDroppedItemGivesAUrlOnlyAsAPathOrAFileUrl)
{
    const struct {
        const char* name;
        QVariant item;
        std::optional<QUrl> url;
    } cases[] = {
        { "nothing", QVariant(), std::nullopt },
        { "a url", QVariant(QUrl(QStringLiteral("file:///tmp/a.wav"))),
            QUrl(QStringLiteral("file:///tmp/a.wav")) },
        { "encoded data", QVariant(QByteArray("file:///tmp/b.wav")),
            QUrl(QStringLiteral("file:///tmp/b.wav")) },
        { "a path", QVariant(QStringLiteral("/tmp/c d.wav")),
            QUrl::fromLocalFile(QStringLiteral("/tmp/c d.wav")) },
        { "a file url text", QVariant(QStringLiteral("file:///tmp/e.wav")),
            QUrl(QStringLiteral("file:///tmp/e.wav")) },
        { "a bare name", QVariant(QStringLiteral("talk.wav")), std::nullopt },
        { "a web address", QVariant(QStringLiteral("https://example.com/a.wav")), std::nullopt },
        { "a number", QVariant(42), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Items::urlFromDropItem(c.item), c.url) << c.name;
}

// The "another host" case names the existing talk.wav with a host in front, so only the host can
// make it fail. gone.wav is never created.
TEST_F(DroppedItemsTest, onlyLocalRegularFilesOfAnImportableTypeReachTheImporter)
{
    const struct {
        const char* name;
        QUrl url;
        bool importable;
    } cases[] = {
        { "audio", QUrl::fromLocalFile(at("talk.wav")), true },
        { "video", QUrl::fromLocalFile(at("clip.mp4")), true },
        { "a link to audio", QUrl::fromLocalFile(at("link.wav")), true },
        { "a playlist", QUrl::fromLocalFile(at("list.m3u")), false },
        { "text", QUrl::fromLocalFile(at("notes.txt")), false },
        { "a folder", QUrl::fromLocalFile(at("folder.wav")), false },
        { "a link to a folder", QUrl::fromLocalFile(at("dirlink.wav")), false },
        { "a pipe", QUrl::fromLocalFile(at("pipe.wav")), false },
        { "missing", QUrl::fromLocalFile(at("gone.wav")), false },
        { "another host", QUrl(QStringLiteral("file://server") + at("talk.wav")), false },
        { "the web", QUrl(QStringLiteral("https://example.com/talk.wav")), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Items::isImportableLocalFile(c.url), c.importable) << c.name;
}

TEST_F(DroppedItemsTest, eachCompletionActsOnItsOwnInTheOrderTheyArrive)
{
    // The messages below are compared as English text, so the language is fixed first.
    settings->setAppLanguageRaw(QStringLiteral("en"));
    // Set by hand so that the check after the first completion can see itemLoaded clear it.
    state.update([](Fields& f) { f.isDropTargeted = true; });
    // A path text is handed on.
    items.itemLoaded(QVariant(at("talk.wav")), false);
    EXPECT_EQ(handed, QList<QUrl> { QUrl::fromLocalFile(at("talk.wav")) });
    EXPECT_FALSE(state.fields().isDropTargeted);
    EXPECT_FALSE(viewModel.errorMessage().has_value());

    // A bare name: the unreadable-drop message; the URL load brings nothing.
    handed.clear();
    items.itemLoaded(QVariant(QStringLiteral("talk.wav")), false);
    // An empty URL load neither hands anything on nor removes the message itemLoaded has just set.
    items.urlLoaded(std::nullopt);
    EXPECT_TRUE(handed.isEmpty());
    ASSERT_TRUE(viewModel.errorMessage().has_value());
    EXPECT_EQ(*viewModel.errorMessage(), QStringLiteral("Could not read drop — use click to choose instead"));

    // The item load fails after the URL load succeeded: the URL is handed
    // on first, then the failure shows.
    test::owners(viewModel).binding().errorCleared();
    items.urlLoaded(QUrl::fromLocalFile(at("clip.mp4")));
    EXPECT_EQ(handed, QList<QUrl> { QUrl::fromLocalFile(at("clip.mp4")) });
    EXPECT_FALSE(viewModel.errorMessage().has_value());
    items.itemLoaded(QVariant(), true);
    ASSERT_TRUE(viewModel.errorMessage().has_value());
    EXPECT_EQ(*viewModel.errorMessage(), QStringLiteral("Drop failed; click to choose a file instead"));
    // Still the one URL from urlLoaded: the failed item load adds nothing and takes nothing back.
    EXPECT_EQ(handed.size(), 1);
}

} // namespace velmora::test
