/*
 * Checks how a lexicon is loaded from dictionary text, from a compiled file and from the data
 * built into the program. A file is accepted only if its bytes match the expected digest and its
 * content can then be read; otherwise the caller gets the unavailable lexicon instead of an error.
 * The file tests work in a temporary folder of their own, while the tests of the built-in data are
 * skipped in a build that has none.
 */
#include "VelmoraTrovik/correction/ASRPronunciationResources.h"

#include "VelmoraBase/hash/Sha256.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora {
namespace {

class DictionaryFileTest : public testing::Test {
protected:
    // Each call uses the same path and Truncate discards what the file held, so a path returned
    // earlier leads to the latest bytes. The local QFile closes as the function returns, which
    // puts the bytes on disk before the caller loads them. The check is an EXPECT because ASSERT
    // cannot be used in a function that returns a value.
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
    const ASRPronunciationLexicon lexicon
        = ASRPronunciationResources::loadLexicon(write(bytes), Sha256::hexDigest(bytes));
    EXPECT_TRUE(lexicon.isValid());
    EXPECT_EQ(lexicon.entryCount(), 2);
}

TEST_F(DictionaryFileTest, RefusesMissingAlteredOrUndecodableFiles)
{
    const QByteArray good = "CAT K AE1 T\n";
    // The bytes FF and FE never occur in UTF-8. This text is paired with its own digest, so only
    // the decoding can refuse it.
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

TEST_F(DictionaryFileTest, LoadsACompiledFileOnlyWhenItsDigestMatchesAndItIsWellFormed)
{
    const QByteArray compiled = ASRPronunciationLexicon(u"CAT K AE1 T\nDOG D AO1 G\n"_qs).compiled();
    // This name differs from the one write() uses, so storing the truncated bytes below leaves the
    // good file intact.
    const QString path = dir.filePath(QStringLiteral("fixture.lexicon"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(compiled);
    file.close();
    const ASRPronunciationLexicon lexicon
        = ASRPronunciationResources::loadCompiledLexicon(path, Sha256::hexDigest(compiled));
    EXPECT_TRUE(lexicon.isValid());
    EXPECT_EQ(lexicon.entryCount(), 2);

    const QByteArray truncated = compiled.chopped(1);
    const QString corrupt = write(truncated);
    // The first pair is a good file with the digest of other bytes. The second matches its digest
    // but lacks the last byte, so only the check of the format can refuse it. The third has no
    // path.
    for (const auto& [candidate, digest] :
        { std::pair { std::optional<QString>(path), Sha256::hexDigest(truncated) },
            std::pair { std::optional<QString>(corrupt), Sha256::hexDigest(truncated) },
            std::pair { std::optional<QString>(), Sha256::hexDigest(compiled) } }) {
        const ASRPronunciationLexicon refused
            = ASRPronunciationResources::loadCompiledLexicon(candidate, digest);
        EXPECT_FALSE(refused.isValid()) << candidate.value_or(QString()).toStdString();
        EXPECT_EQ(refused.digest(), ASRPronunciationLexicon::unavailable().digest());
    }
}

TEST(ASRPronunciationResourcesTest, EmbeddedDictionaryLoadsAndReadsEnglishAndChinese)
{
    if (ASRPronunciationResources::expectedSha256().isEmpty())
        GTEST_SKIP() << "built without the pronunciation dictionary";
    const ASRPronunciationLexicon& lexicon = ASRPronunciationResources::lexicon();
    ASSERT_TRUE(lexicon.isValid());
    EXPECT_GT(lexicon.entryCount(), 100'000);
    // The same address on a second call shows that one shared lexicon is handed out, not a new one
    // each time.
    EXPECT_EQ(&lexicon, &ASRPronunciationResources::lexicon());
    EXPECT_FALSE(lexicon.pronunciations(QStringLiteral("hello world")).isEmpty());
}

// The build compiles the dictionary text once; what it embeds must be exactly
// the lexicon that parsing that text gives.
TEST(ASRPronunciationResourcesTest, EmbeddedCompiledDictionaryEqualsTheParsedText)
{
#ifdef VELMORA_CMU_DICTIONARY_TEXT
    const QString textPath = QStringLiteral(VELMORA_CMU_DICTIONARY_TEXT);
    // The digest is taken from the text file itself, so loading passes that check and the test
    // compares only the parsed content.
    const std::expected<QString, Sha256FileError> textDigest = Sha256::fileHexDigest(textPath);
    ASSERT_TRUE(textDigest.has_value());
    const ASRPronunciationLexicon parsed = ASRPronunciationResources::loadLexicon(textPath, *textDigest);
    const ASRPronunciationLexicon& embedded = ASRPronunciationResources::lexicon();
    ASSERT_TRUE(parsed.isValid());
    EXPECT_EQ(embedded.digest(), parsed.digest());
    EXPECT_EQ(embedded.entryCount(), parsed.entryCount());
    EXPECT_EQ(embedded.rejectedLineCount(), parsed.rejectedLineCount());
    EXPECT_TRUE(embedded == parsed);
    // Lines "read R EH D", "read(2) R IY D", "don't D OW N T" and
    // "don't(2) D OW N" of the text.
    EXPECT_EQ(embedded.word(u"read"_qs),
        (QList<QStringList> { { u"R"_qs, u"EH"_qs, u"D"_qs }, { u"R"_qs, u"IY"_qs, u"D"_qs } }));
    // The text lists the longer form first, but pronunciations are kept sorted, and D OW N comes
    // before D OW N T.
    EXPECT_EQ(embedded.word(u"don't"_qs),
        (QList<QStringList> { { u"D"_qs, u"OW"_qs, u"N"_qs }, { u"D"_qs, u"OW"_qs, u"N"_qs, u"T"_qs } }));
#else
    GTEST_SKIP() << "built without the pronunciation dictionary";
#endif
}

} // namespace
} // namespace velmora
