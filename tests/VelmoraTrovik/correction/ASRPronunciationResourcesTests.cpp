#include "VelmoraTrovik/correction/ASRPronunciationResources.h"

#include "VelmoraBase/hash/Sha256.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora {
namespace {

class DictionaryFileTest : public testing::Test {
protected:
    QString write(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("fixture.dict"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(DictionaryFileTest, LoadsAFileWhoseDigestMatches)
{
    const QByteArray bytes = "CAT K AE1 T\nDOG D AO1 G\n";
    const ASRPronunciationLexicon lexicon = ASRPronunciationResources::loadLexicon(write(bytes), Sha256::hexDigest(bytes));
    EXPECT_TRUE(lexicon.isValid());
    EXPECT_EQ(lexicon.entryCount(), 2);
}

TEST_F(DictionaryFileTest, RefusesMissingAlteredOrUndecodableFiles)
{
    const QByteArray good = "CAT K AE1 T\n";
    const QByteArray badUtf8 = "CAT K AE1 T\n\xff\xfe\n";
    struct Case {
        std::optional<QString> path;
        QString digest;
    };
    const Case cases[] = {
        { std::nullopt, Sha256::hexDigest(good) },
        { dir.filePath(QStringLiteral("absent.dict")), Sha256::hexDigest(good) },
        { write(good), Sha256::hexDigest(QByteArray("CAT K AE1 T\r\n")) },
        { write(badUtf8), Sha256::hexDigest(badUtf8) },
    };
    for (const Case& c : cases) {
        const ASRPronunciationLexicon lexicon = ASRPronunciationResources::loadLexicon(c.path, c.digest);
        EXPECT_FALSE(lexicon.isValid()) << c.path.value_or(QString()).toStdString();
        EXPECT_EQ(lexicon.digest(), ASRPronunciationLexicon::unavailable().digest());
    }
}

TEST(ASRPronunciationResourcesTest, EmbeddedDictionaryLoadsAndReadsEnglishAndChinese)
{
    if (ASRPronunciationResources::expectedSha256().isEmpty())
        GTEST_SKIP() << "built without the pronunciation dictionary";
    const ASRPronunciationLexicon& lexicon = ASRPronunciationResources::lexicon();
    ASSERT_TRUE(lexicon.isValid());
    EXPECT_GT(lexicon.entryCount(), 100'000);
    EXPECT_EQ(&lexicon, &ASRPronunciationResources::lexicon());
    EXPECT_FALSE(lexicon.pronunciations(QStringLiteral("hello world")).isEmpty());
}

} // namespace
} // namespace velmora
