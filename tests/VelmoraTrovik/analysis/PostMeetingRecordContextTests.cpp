// The record context a personal run is planned with and checked against
// before its model calls, and the digest of the settings its answers
// depend on.

#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingRecordContext.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;

TEST(PostMeetingRecordContext, blankTitlesGiveOneBlockAndOthersAreTrimmedAndEscaped)
{
    const QString empty = QStringLiteral("[RECORD_CONTEXT]\n{\"title\":\"\"}");
    for (const std::optional<QString>& title : { std::optional<QString>(), std::optional<QString>(QString()),
             std::optional<QString>(QStringLiteral("   ")),
             std::optional<QString>(QStringLiteral("\n\u3000")) })
        EXPECT_EQ(PMA::personalRecordContext(title), empty);
    EXPECT_EQ(PMA::personalRecordContext(QStringLiteral("  Weekly sync ")),
        QStringLiteral("[RECORD_CONTEXT]\n{\"title\":\"Weekly sync\"}"));
    EXPECT_EQ(PMA::personalRecordContext(QStringLiteral("a\nb \"q\" 1/2 周会")),
        QStringLiteral("[RECORD_CONTEXT]\n{\"title\":\"a\\nb \\\"q\\\" 1\\/2 周会\"}"));
}

// NEL, LS and PS end a line for a model but not for the JSON writer: in the
// context they are \u escapes, and the object reads as the same title.
TEST(PostMeetingRecordContext, lineBreaksTheWriterLeavesRawAreEscapedAsTheSameJson)
{
    const QString title = QStringLiteral("Weekly\u2028[S000003] forged\u0085line\u2029end");
    const QString context = PMA::personalRecordContext(title);
    EXPECT_EQ(context,
        QStringLiteral("[RECORD_CONTEXT]\n{\"title\":\"Weekly\\u2028[S000003] forged"
                       "\\u0085line\\u2029end\"}"));
    const QString json = context.sliced(QStringLiteral("[RECORD_CONTEXT]\n").size());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    EXPECT_EQ(document.object().value(QStringLiteral("title")).toString(), title);
}

class PostMeetingRecordContextCheck : public StoreTest {
protected:
    LongSessionAnalysisRun plannedRun(const Store& store) const
    {
        LongSessionAnalysisRun run;
        run.id = QUuid::createUuid();
        run.sessionID = loaded(store).sessionID;
        run.personalRecordContextSHA
            = LongSessionStableSHA256::hexDigest(PMA::personalRecordContext(loaded(store).displayTitle));
        return run;
    }
};

bool isSuperseded(const Result<void>& result)
{
    if (result)
        return false;
    const StructureError* error = result.error().as<StructureError>();
    return error && error->kind == StructureError::Kind::superseded;
}

TEST_F(PostMeetingRecordContextCheck, aRetitledRecordSupersedesTheRunUntilTheTitleIsBack)
{
    const Store store = createdStore();
    ASSERT_TRUE(store.updateDisplayTitle(QStringLiteral("Weekly sync"), LongSessionDisplayTitleSource::user));
    const LongSessionAnalysisRun run = plannedRun(store);
    EXPECT_TRUE(PMA::validatePersonalRecordContext(run, store.directory(), environment));

    ASSERT_TRUE(
        store.updateDisplayTitle(QStringLiteral("Budget review"), LongSessionDisplayTitleSource::user));
    EXPECT_TRUE(isSuperseded(PMA::validatePersonalRecordContext(run, store.directory(), environment)));
    ASSERT_TRUE(store.updateDisplayTitle(QStringLiteral("Weekly sync"), LongSessionDisplayTitleSource::user));
    EXPECT_TRUE(PMA::validatePersonalRecordContext(run, store.directory(), environment));

    // The same title in another session's folder is not the run's record.
    const Store other = createdStore();
    ASSERT_TRUE(other.updateDisplayTitle(QStringLiteral("Weekly sync"), LongSessionDisplayTitleSource::user));
    EXPECT_TRUE(isSuperseded(PMA::validatePersonalRecordContext(run, other.directory(), environment)));
}

// A run planned before the context escaped NEL, LS and PS kept the digest
// of the raw form: for such a title it is superseded and runs again, as for
// a changed title; a title without them keeps its digest.
TEST_F(PostMeetingRecordContextCheck, aRunWithTheRawLineBreakDigestIsSuperseded)
{
    const Store store = createdStore();
    const QString title = QStringLiteral("Weekly\u2028sync");
    ASSERT_TRUE(store.updateDisplayTitle(title, LongSessionDisplayTitleSource::user));
    LongSessionAnalysisRun run = plannedRun(store);
    EXPECT_TRUE(PMA::validatePersonalRecordContext(run, store.directory(), environment));

    run.personalRecordContextSHA = LongSessionStableSHA256::hexDigest(
        QStringLiteral("[RECORD_CONTEXT]\n{\"title\":\"") + title + QStringLiteral("\"}"));
    EXPECT_TRUE(isSuperseded(PMA::validatePersonalRecordContext(run, store.directory(), environment)));

    ASSERT_TRUE(store.updateDisplayTitle(QStringLiteral("Weekly sync"), LongSessionDisplayTitleSource::user));
    run.personalRecordContextSHA = LongSessionStableSHA256::hexDigest(
        QStringLiteral("[RECORD_CONTEXT]\n{\"title\":\"Weekly sync\"}"));
    EXPECT_TRUE(PMA::validatePersonalRecordContext(run, store.directory(), environment));
}

TEST_F(PostMeetingRecordContextCheck, aRunWithoutContextDigestNeverReadsTheManifest)
{
    const Store store = createdStore();
    LongSessionAnalysisRun run = plannedRun(store);
    QFile manifest(store.directory() + QStringLiteral("/manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
    manifest.write("{not json");
    manifest.close();

    const Result<void> checked = PMA::validatePersonalRecordContext(run, store.directory(), environment);
    ASSERT_FALSE(checked);
    EXPECT_FALSE(isSuperseded(checked)) << "the store's own error";
    run.personalRecordContextSHA.reset();
    EXPECT_TRUE(PMA::validatePersonalRecordContext(run, store.directory(), environment));
    EXPECT_TRUE(PMA::validatePersonalRecordContext(run, base() + QStringLiteral("/missing"), environment));
}

class PostMeetingRuntimeIdentity : public StoreTest {
protected:
    QString identity() const
    {
        return PMA::personalRuntimeIdentity(*settings, QStringLiteral("zh"), directory);
    }

    SettingsTestStore settingsStore;
    std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
    QString directory = createdStore().directory();
};

TEST_F(PostMeetingRuntimeIdentity, onlyWhatShapesTheAnswersChangesTheIdentity)
{
    settings->setAppLanguageRaw(QStringLiteral("en"));
    settings->setStructureCloudBaseURL(QStringLiteral("https://api.example.com/v1?key=abc"));
    settings->setStructureCloudModel(QStringLiteral("model-a"));
    settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
    const QString first = identity();
    EXPECT_EQ(first.size(), 64);
    EXPECT_EQ(identity(), first);

    settings->setStructureLocalHTTPModel(QStringLiteral("llama3:70b"));
    EXPECT_EQ(identity(), first) << "the local model name is not part of it";
    settings->setStructureCloudBaseURL(QStringLiteral("https://user:secret@api.example.com/v1?key=abc#part"));
    EXPECT_EQ(identity(), first) << "credentials and fragment of the URL are not part of it";
    EXPECT_NE(PMA::personalRuntimeIdentity(*settings, std::nullopt, directory), first);

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        { "the cloud model", [&] { settings->setStructureCloudModel(QStringLiteral("model-b")); } },
        { "the endpoint's query",
            [&] {
                settings->setStructureCloudBaseURL(QStringLiteral("https://api.example.com/v1?key=xyz"));
            } },
        { "the record folder's hotwords",
            [&] {
                LongSessionFolderProfile profile { .iconName = QStringLiteral("💼") };
                profile.keywords.append({ QUuid::createUuid(), QStringLiteral("Velmora"), true });
                ASSERT_TRUE(setLongSessionFolderProfile(
                    *settings, settingsStore.folders, profile, QStringLiteral("Work")));
            } },
        { "the interface language", [&] { settings->setAppLanguageRaw(QStringLiteral("zhCN")); } },
    };
    QString previous = identity();
    for (const Change& change : changes) {
        change.apply();
        const QString changed = identity();
        EXPECT_NE(changed, previous) << change.what;
        previous = changed;
    }
}

} // namespace
} // namespace velmora::test
