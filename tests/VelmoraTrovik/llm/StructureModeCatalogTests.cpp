/*
 * Pins down the catalog of built-in structure modes: how identifiers resolve, which prompt version
 * belongs to which mode, and the settings and prompt outline of each built-in mode. Lookup is
 * forgiving and falls back to the clean mode, while prompt versions go by the exact identifier, so
 * the two treat the same legacy name differently. The modes are read straight from the catalog's
 * functions, with no set-up or order between the tests.
 */
#include "VelmoraTrovik/llm/StructureModeCatalog.h"

#include "VelmoraBase/core/AppLanguage.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

TEST(StructureModeCatalog, LookupMapsEveryIdentifierToAPickableMode)
{
    // Matching is exact and sensitive to case: `Formal` with a capital is as unknown as `outline`,
    // and both get the default, as does an empty identifier. No identifier yields an error.
    const struct {
        const char* id;
        const char* expected;
    } cases[] = {
        { "clean_transcript", "clean_transcript" },
        { "formal", "formal" },
        // The legacy identifier answers the formal mode under its own id.
        { "one_liner", "formal" },
        // The long-session mode is not pickable.
        { "long_session_clean_transcript", "clean_transcript" },
        { "", "clean_transcript" },
        { "Formal", "clean_transcript" },
        { "outline", "clean_transcript" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(StructureModeCatalog::mode(QString::fromUtf8(c.id)).id, QString::fromUtf8(c.expected))
            << c.id;

    // Order counts as well as content, since the default mode is expected first. The long-session
    // mode exists in the catalog but must stay out of this list.
    ASSERT_EQ(StructureModeCatalog::all().size(), 2);
    EXPECT_EQ(StructureModeCatalog::all()[0].id, "clean_transcript");
    EXPECT_EQ(StructureModeCatalog::all()[1].id, "formal");
    EXPECT_EQ(StructureModeCatalog::defaultModeId(), "clean_transcript");
    // The settings register the same identifier without the catalog.
    EXPECT_EQ(defaultStructureModeId(), StructureModeCatalog::cleanTranscript().id);
}

TEST(StructureModeCatalog, PromptVersionsFollowTheIdentifierExactly)
{
    // Only the identifier is set on these two modes, which shows that the version depends on
    // nothing else in them.
    StructureMode analysis;
    analysis.id = QStringLiteral("post_meeting_x_overview");
    StructureMode legacy;
    legacy.id = QStringLiteral("one_liner");
    EXPECT_EQ(StructureModeCatalog::promptVersion(StructureModeCatalog::cleanTranscript()),
        "strict-clean-v8+strict-clean-integrity-v9");
    EXPECT_EQ(StructureModeCatalog::promptVersion(StructureModeCatalog::longSessionCleanTranscript()),
        "long-session-conservative-clean-v2+long-session-clean-guard-v1");
    EXPECT_EQ(StructureModeCatalog::promptVersion(StructureModeCatalog::formal()), "formal-v1");
    EXPECT_EQ(StructureModeCatalog::promptVersion(analysis), "custom-v1");
    // Here the legacy name is not mapped. A mode still carrying `one_liner` gets the custom
    // version, whereas a lookup of that name returns the formal mode, whose own identifier gives
    // `formal-v1`.
    EXPECT_EQ(StructureModeCatalog::promptVersion(legacy), "custom-v1");
}

TEST(StructureModeCatalog, BuiltInModesCarryTheirSettings)
{
    const struct {
        // Bound by braces in an aggregate, so the reference stays valid for the life of the table
        // even if a catalog function returns a temporary.
        const StructureMode& mode;
        const char* chinese;
        const char* english;
        double temperature;
        qint64 cloudTokens;
        qint64 localTokens;
        bool foundationModels;
        bool commonPrefix;
        // Counts blank lines too, because the split below keeps empty parts.
        int promptLines;
        const char* firstLine;
        const char* lastLine;
    } cases[] = {
        { StructureModeCatalog::cleanTranscript(), "清理稿（保留原意）", "Clean transcript", 0.0, 2048, 1024,
            false, false, 23, "You are a strict transcript cleaner, not a writer or summarizer.",
            "Output only the cleaned body." },
        { StructureModeCatalog::formal(), "正式方正", "Formal prose", 0.15, 1024, 512, true, true, 21,
            "Rewrite spoken dictation into clear written prose (not an outline, not commentary).",
            "Output only the rewritten body. Do not restate these rules." },
        { StructureModeCatalog::longSessionCleanTranscript(), "清理稿（保留原意）", "Clean transcript", 0.0,
            8192, 1024, false, false, 20,
            "You are a conservative transcript editor for long spoken recordings, not a writer, rewriter, or "
            "summarizer.",
            "Output only the cleaned transcript paragraphs." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode.id.toStdString());
        EXPECT_EQ(c.mode.name(AppLanguage::zhCN), QString::fromUtf8(c.chinese));
        // One column serves both Chinese variants, as these names are written the same in
        // simplified and traditional script.
        EXPECT_EQ(c.mode.name(AppLanguage::zhTW), QString::fromUtf8(c.chinese));
        EXPECT_EQ(c.mode.name(AppLanguage::en), QString::fromUtf8(c.english));
        // An exact comparison of doubles: 0.15 has to be stored as that very value and not as the
        // rounded result of some arithmetic.
        EXPECT_EQ(c.mode.temperature, c.temperature);
        EXPECT_EQ(c.mode.maxOutputTokens, c.cloudTokens);
        EXPECT_EQ(c.mode.localMaxOutputTokens, c.localTokens);
        EXPECT_EQ(c.mode.allowsFoundationModels, c.foundationModels);
        EXPECT_EQ(c.mode.usesCommonPrefix, c.commonPrefix);
        // These optional features must be off in every built-in mode, so they need no column in
        // the table.
        EXPECT_FALSE(c.mode.usesSourceUnitDetailJSON);
        EXPECT_FALSE(c.mode.localMeetingResponseShape.has_value());
        EXPECT_FALSE(c.mode.maxTranscriptCharsOverride.has_value());
        EXPECT_EQ(
            c.mode.userPromptTemplate, "Language hint: {{language}}\nDictation transcript:\n{{transcript}}");
        // The line count with the first and last line catches a dropped, merged or added line
        // without repeating the whole prompt. A rewording in the middle that keeps the count
        // passes unnoticed, apart from the passage quoted at the end.
        const QStringList lines = c.mode.systemPrompt.split(QLatin1Char('\n'));
        EXPECT_EQ(lines.size(), c.promptLines);
        EXPECT_EQ(lines.first(), QString::fromUtf8(c.firstLine));
        EXPECT_EQ(lines.last(), QString::fromUtf8(c.lastLine));
    }
    // One line quoted in full, with its inner quotes and Chinese examples.
    EXPECT_TRUE(StructureModeCatalog::longSessionCleanTranscript().systemPrompt.contains(
        QString::fromUtf8("(even when separated by a short filler or pronoun, for example "
                          "\"我们发现，我发现…\" -> \"我发现…\", or "
                          "repeating the same clause back-to-back).")));
}

} // namespace
