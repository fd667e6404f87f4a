/*
 * Pins down the fixed facts about each model variant: how text is turned into one, and which
 * names, sizes and paths belong to it. Two readers of the same text are compared side by side, a
 * lenient one that always ends in a variant and a strict one that may end in none. The second
 * table walks the list of all variants in order and checks each against its row.
 */
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/values/QwenAsrModelVariant.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(QwenAsrModelVariant, ParseIsForgivingAndRawValuesAreExact)
{
    struct Case {
        // Empty means no text at all. Only the lenient reader can be given that; the strict one
        // gets an empty string in its place.
        std::optional<QString> text;
        // The lenient result: outer blanks and case are ignored, several aliases are known, and
        // whatever is not recognised becomes `full`. " Q4\n" gives q4, while "q4x" gives full.
        QwenAsrModelVariant parsed;
        // The strict result: only the exact raw value counts, so "q4" is found but " Q4\n" and the
        // alias "4bit" are not.
        std::optional<QwenAsrModelVariant> raw;
    };
    const Case cases[] = {
        { std::nullopt, QwenAsrModelVariant::full, std::nullopt },
        { QStringLiteral(""), QwenAsrModelVariant::full, std::nullopt },
        { QStringLiteral(" \t\n"), QwenAsrModelVariant::full, std::nullopt },
        { QStringLiteral(" Q4\n"), QwenAsrModelVariant::q4, std::nullopt },
        { QStringLiteral("q4"), QwenAsrModelVariant::q4, QwenAsrModelVariant::q4 },
        { QStringLiteral("INT4"), QwenAsrModelVariant::q4, std::nullopt },
        { QStringLiteral("MLX-4BIT"), QwenAsrModelVariant::q4, std::nullopt },
        { QStringLiteral("4bit"), QwenAsrModelVariant::q4, std::nullopt },
        { QStringLiteral("0.6B-4bit"), QwenAsrModelVariant::b06q4, std::nullopt },
        { QStringLiteral("Small-4Bit"), QwenAsrModelVariant::b06q4, std::nullopt },
        { QStringLiteral("06q4"), QwenAsrModelVariant::b06q4, std::nullopt },
        { QStringLiteral("b06q4"), QwenAsrModelVariant::b06q4, QwenAsrModelVariant::b06q4 },
        { QStringLiteral("BF16"), QwenAsrModelVariant::full, std::nullopt },
        { QStringLiteral("1.7b"), QwenAsrModelVariant::full, std::nullopt },
        { QStringLiteral("full"), QwenAsrModelVariant::full, QwenAsrModelVariant::full },
        { QStringLiteral("large"), QwenAsrModelVariant::full, std::nullopt },
        // Whole-text matches only.
        { QStringLiteral("q4x"), QwenAsrModelVariant::full, std::nullopt },
        { QStringLiteral("int4 model"), QwenAsrModelVariant::full, std::nullopt },
    };
    for (const Case& c : cases) {
        const QString shown = c.text.value_or(QStringLiteral("<none>"));
        EXPECT_EQ(parseQwenAsrModelVariant(c.text), c.parsed) << shown.toStdString();
        EXPECT_EQ(qwenAsrModelVariantFromString(c.text.value_or(QString())), c.raw) << shown.toStdString();
    }
}

TEST(QwenAsrModelVariant, EachVariantNamesItsFolderRepositoryAndSize)
{
    struct Case {
        QwenAsrModelVariant variant;
        const char* raw;
        const char* folder;
        const char* repository;
        // Decimal bytes, so 3.8 GB is 3'800'000'000.
        qint64 bytes;
        const char* zhCN;
        const char* zhTW;
        const char* en;
    };
    const Case cases[] = {
        { QwenAsrModelVariant::full, "full", "Qwen3-ASR-1.7B", "mlx-community/Qwen3-ASR-1.7B-bf16",
            3'800'000'000, "完整 1.7B（默认）", "完整 1.7B（預設）", "Full 1.7B (default)" },
        { QwenAsrModelVariant::q4, "q4", "Qwen3-ASR-1.7B-MLX-4bit", "mlx-community/Qwen3-ASR-1.7B-4bit",
            1'500'000'000, "4bit 省内存", "4bit 省記憶體", "4bit memory-saver" },
        { QwenAsrModelVariant::b06q4, "b06q4", "Qwen3-ASR-0.6B-MLX-4bit", "mlx-community/Qwen3-ASR-0.6B-4bit",
            713'000'000, "0.6B 4bit · 最轻量", "0.6B 4bit · 最輕量", "0.6B 4bit · smallest" },
    };
    // A variant added without a row here fails at this point, and the shared index below cannot
    // run past the shorter list.
    ASSERT_EQ(std::size(cases), kAllQwenAsrModelVariants.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(kAllQwenAsrModelVariants[i], c.variant) << "declaration order";
        // The expected names are plain char strings holding UTF-8, some with Chinese characters,
        // hence the explicit conversion.
        EXPECT_EQ(toString(c.variant), QString::fromUtf8(c.raw));
        EXPECT_EQ(directoryName(c.variant), QString::fromUtf8(c.folder));
        EXPECT_EQ(repositoryID(c.variant), QString::fromUtf8(c.repository));
        EXPECT_EQ(expectedDownloadBytes(c.variant), c.bytes);
        EXPECT_EQ(displayName(c.variant, AppLanguage::zhCN), QString::fromUtf8(c.zhCN));
        EXPECT_EQ(displayName(c.variant, AppLanguage::zhTW), QString::fromUtf8(c.zhTW));
        EXPECT_EQ(displayName(c.variant, AppLanguage::en), QString::fromUtf8(c.en));
        // There is exactly one place to look for each variant: its folder under "models" in the
        // given home.
        EXPECT_EQ(QwenAsrService::candidatePaths(c.variant, QStringLiteral("/home/u")),
            QStringList { QStringLiteral("/home/u/models/") + QString::fromUtf8(c.folder) });
    }
}
