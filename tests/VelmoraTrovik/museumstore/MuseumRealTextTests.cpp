/*
 * Builds a note library from a slice of a corpus file, refreshes a museum store over it, and
 * checks what keyword discovery proposes from real prose. The corpus path comes from the
 * environment, and the test is skipped when the file cannot be opened. Notes are created first,
 * since the single refresh has to see them all.
 */
#include "MuseumStoreTestSupport.h"

#include "VelmoraTrovik/museum/keywords/MuseumKeywordRecommendations.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace velmora::test {
namespace {

// The museum over the real text that scripts/make-museum-corpus.py gathers
// from the machine's documentation and Chinese manual pages; ctest makes
// the corpus first and names it in VELMORA_MUSEUM_CORPUS.
class MuseumRealText : public MuseumStoreTest { };

TEST_F(MuseumRealText, DiscoveryOverRealNotesStaysBoundedAndLeavesAdverbsOut)
{
    const QString path = qEnvironmentVariable("VELMORA_MUSEUM_CORPUS");
    QFile corpus(path);
    if (path.isEmpty() || !corpus.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no real-text corpus (VELMORA_MUSEUM_CORPUS='" << path.toStdString()
                     << "'): ctest makes it with scripts/make-museum-corpus.py from the documentation and "
                        "manpages-zh that scripts/install-deps.sh installs";
    // A slice that a debug build on a loaded machine indexes in seconds.
    int english = 0;
    int chinese = 0;
    QSet<QString> folders;
    // Reading goes on until both quotas are full, so after 80 English notes further English lines
    // are read and dropped while Chinese ones are still wanted.
    while (!corpus.atEnd() && (english < 80 || chinese < 20)) {
        const QJsonObject note = QJsonDocument::fromJson(corpus.readLine()).object();
        const bool isChinese = note.value(u"folder").toString() == u"中文手册";
        if (isChinese ? chinese >= 20 : english >= 80)
            continue;
        ++(isChinese ? chinese : english);
        const QString folder = note.value(u"folder").toString();
        if (!folders.contains(folder)) {
            ASSERT_TRUE(library().createFolder(folder));
            folders.insert(folder);
        }
        // The cut is in UTF-16 units, not bytes, so Chinese notes may take about three times as
        // many bytes as English ones.
        ASSERT_TRUE(library().create(
            note.value(u"title").toString(), note.value(u"text").toString().left(6000), folder));
    }
    // Only the Chinese quota is required; a corpus with fewer than 80 English notes still passes.
    ASSERT_EQ(chinese, 20);

    auto store = newStore();
    const MuseumSnapshot snapshot = refreshed(*store);
    ASSERT_EQ(snapshot.sourceCount, english + chinese);
    qsizetype pending = 0;
    QStringList ids;
    for (const MuseumKeyword& keyword : snapshot.rules.keywords) {
        pending += keyword.isPending() ? 1 : 0;
        ids.append(keyword.id);
    }
    EXPECT_GT(snapshot.rules.keywords.size(), 32);
    EXPECT_LE(pending, MuseumKeywordDiscovery::kPendingCapacity);
    EXPECT_LT(QFileInfo(rulesPath()).size(), 200'000);
    // Whole ids are compared, so a longer phrase containing one of these words would not fail
    // here.
    for (const char* adverb : { "again", "probably", "finally", "quickly", "often", "usually", "recently",
             "currently", "actually", "simply" })
        EXPECT_FALSE(ids.contains(QLatin1String(adverb))) << adverb;

    const auto candidates
        = snapshot.scoped(std::nullopt, std::nullopt, MuseumSourceFilter::all, false, true, {});
    ASSERT_TRUE(candidates);
    EXPECT_TRUE(std::any_of(candidates->topics.cbegin(), candidates->topics.cend(),
        [](const MuseumTopic& topic) { return topic.keyword.isPending(); }));
}

} // namespace
} // namespace velmora::test
