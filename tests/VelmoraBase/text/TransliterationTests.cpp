/*
 * Checks conversion between scripts in two forms: named transforms of a whole text, whose result
 * may be an error, and pinyin of a single character, which is empty when there is no reading. The
 * same calls are then repeated on several threads against results computed beforehand, and the
 * error type is checked for naming its transform.
 */
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/text/Transliteration.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

using namespace velmora;

TEST(Transliteration, NamedTransforms)
{
    struct Case {
        TransliterationId id;
        QString text;
        QString expected;
    };
    // Han to Latin keeps the tone marks and puts a space between syllables, while text without Han
    // passes through unchanged. The two Chinese directions are checked as inverses on the same
    // four characters.
    const Case cases[] = {
        { TransliterationId::hanLatin, QStringLiteral("中国"), QStringLiteral("zhōng guó") },
        { TransliterationId::hanLatin, QStringLiteral("abc"), QStringLiteral("abc") },
        { TransliterationId::hansHant, QStringLiteral("汉语发音"), QStringLiteral("漢語發音") },
        { TransliterationId::hantHans, QStringLiteral("漢語發音"), QStringLiteral("汉语发音") },
        { TransliterationId::latinAscii, QStringLiteral("Crème Brûlée, Straße"),
            QStringLiteral("Creme Brulee, Strasse") },
        { TransliterationId::anyLatin, QStringLiteral("Москва"), QStringLiteral("Moskva") },
    };
    for (const auto& c : cases) {
        const auto result = Transliteration::transform(c.text, c.id);
        // Has to stop the test on failure, since the next line dereferences the result.
        ASSERT_TRUE(result.has_value()) << toString(c.id).toStdString();
        EXPECT_EQ(*result, c.expected) << toString(c.id).toStdString();
    }
}

TEST(Transliteration, PinyinOfOneCharacterWithAndWithoutToneMarks)
{
    struct Case {
        char32_t character;
        const char16_t* toned;
        const char16_t* toneless;
    };
    // Removing the tone is narrower than removing accents: ǜ loses its grave but keeps the
    // diaeresis, so lǜ becomes lü and not lu.
    const Case cases[] = {
        { U'中', u"zhōng", u"zhong" },
        { U'国', u"guó", u"guo" },
        { U'好', u"hǎo", u"hao" },
        { U'是', u"shì", u"shi" },
        { U'绿', u"lǜ", u"lü" },
        { U'女', u"nǚ", u"nü" },
        { U'漢', u"hàn", u"han" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Transliteration::pinyin(c.character), QString::fromUtf16(c.toned)) << uint(c.character);
        EXPECT_EQ(Transliteration::tonelessPinyin(c.character), QString::fromUtf16(c.toneless))
            << uint(c.character);
    }
    EXPECT_EQ(Transliteration::pinyin(U'a'), std::nullopt);
    EXPECT_EQ(Transliteration::tonelessPinyin(U'7'), std::nullopt);
    // The circumflex of ê is not a tone mark and stays, as do the spaces and the capital Z.
    EXPECT_EQ(Transliteration::withoutToneMarks(u"nǚ ér Zhōng ê"), QStringLiteral("nü er Zhong ê"));
}

TEST(Transliteration, SafeToUseFromSeveralThreadsAtOnce)
{
    const QString simplified = QStringLiteral("简体中文转换为繁体中文");
    const QString traditional = *Transliteration::transform(simplified, TransliterationId::hansHant);
    const QString pinyin = *Transliteration::transform(simplified, TransliterationId::hanLatin);
    std::vector<std::future<bool>> workers;
    for (int t = 0; t < 4; ++t) {
        // The async policy forces separate threads; a deferred task would run inside get(), one
        // after another. The lambda reads the locals by reference, so they have to outlive the
        // workers.
        workers.push_back(std::async(std::launch::async, [&] {
            bool same = true;
            for (int i = 0; i < 30; ++i) {
                same = same
                    && Transliteration::transform(simplified, TransliterationId::hansHant) == traditional;
                same = same && Transliteration::transform(simplified, TransliterationId::hanLatin) == pinyin;
                same = same && Transliteration::pinyin(U'中') == QStringLiteral("zhōng");
            }
            return same;
        }));
    }
    for (auto& worker : workers)
        EXPECT_TRUE(worker.get());
}

TEST(Transliteration, ErrorNamesTheTransform)
{
    // The specific error converts to the general Error, and the transform's identifier has to
    // appear untranslated in both languages.
    const Error error = TransliterationError { TransliterationId::hansHant };
    EXPECT_EQ(error.domain(), QStringLiteral("Velmora.Transliteration"));
    EXPECT_TRUE(error.message(AppLanguage::en).contains(QLatin1String("Hans-Hant")));
    EXPECT_TRUE(error.message(AppLanguage::zhCN).contains(QLatin1String("Hans-Hant")));
}
