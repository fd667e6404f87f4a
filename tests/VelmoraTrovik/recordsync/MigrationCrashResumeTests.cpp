#include "VelmoraTrovik/recordsync/MigrationPlanFixture.h"
#include "VelmoraTrovik/recordsync/RecordsLibraryMigrationReceipt.h"

#include "support/FakeClock.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>

namespace velmora::test {
namespace {

const char* const kCrashAtVariable = "VELMORA_TEST_MIGRATION_CRASH_AT";
const char* const kBaseVariable = "VELMORA_TEST_MIGRATION_BASE";

// One library layout below `base`, the same in the test and in the child
// process it starts.
struct CrashLayout {
    QString base;

    QString primary() const { return base + u"/Local"_qs; }
    QString shortRoot() const { return base + u"/Short/短录音"_qs; }
    QString destination() const { return base + u"/Cloud"_qs; }
    QString sessions() const { return base + u"/Support/LongSessions"_qs; }
    QString planFolder() const { return base + u"/Support/Records Migration"_qs; }

    Result<Migration::CopyReceipt> stage(
        GateFileManager& files, const Migration::ValidateContext& context) const
    {
        FakeClock clock;
        Plan::StarterGuide guide;
        guide.markdownBody = [](AppLanguage) { return std::optional<QString>(); };
        return Plan::stage({ primary(), shortRoot() }, destination(),
            { planFolder(), u"team-42"_qs, sessions() }, std::nullopt, guide, files, clock, context);
    }
};

// Run only as the child of the test below: stages the layout and dies at
// the N-th context check, as a process killed in the middle of a copy does.
TEST(MigrationCrashChild, DISABLED_StagesAndIsKilledAtTheNthCheck)
{
    const CrashLayout layout { qEnvironmentVariable(kBaseVariable) };
    const int crashAt = qEnvironmentVariableIntValue(kCrashAtVariable);
    ASSERT_FALSE(layout.base.isEmpty());
    ASSERT_GT(crashAt, 0);
    GateFileManager files { [] { return AppLanguage::en; } };
    int calls = 0;
    const auto staged = layout.stage(files, [&]() -> Result<void> {
        if (++calls == crashAt)
            ::raise(SIGKILL);
        return {};
    });
    ASSERT_TRUE(staged) << describe(staged);
}

class MigrationCrashResume : public MigrationFolders {
protected:
    // Four records, two sharing one session identity (the state file names
    // the owner), and one daily file in both roots: the copy needs a new
    // identity and a collision name, which a second plan would draw anew.
    void lay(const CrashLayout& layout)
    {
        const QUuid shared = QUuid::createUuid();
        write(layout.primary() + u"/meeting.md"_qs, recordText(u"Meeting"_qs, u"owned"_qs, shared));
        write(layout.primary() + u"/Work/meeting.md"_qs, recordText(u"Meeting"_qs, u"copy"_qs, shared));
        write(layout.primary() + u"/短录音/2024-05-01.md"_qs,
            recordText(u"Day"_qs, u"primary"_qs, std::nullopt));
        write(
            layout.shortRoot() + u"/2024-05-01.md"_qs, recordText(u"Day"_qs, u"secondary"_qs, std::nullopt));
        write(layout.sessions() + QLatin1Char('/') + UuidText::format(shared) + u"/record-archive.json"_qs,
            (u"{\"filePath\":\""_qs + layout.primary() + u"/meeting.md\"}"_qs).toUtf8());
    }

    static int runChild(const CrashLayout& layout, int crashAt, QString* output)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kBaseVariable), layout.base);
        environment.insert(QString::fromLatin1(kCrashAtVariable), QString::number(crashAt));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QFile::symLinkTarget(u"/proc/self/exe"_qs),
            { u"--gtest_also_run_disabled_tests"_qs,
                u"--gtest_filter=MigrationCrashChild.DISABLED_StagesAndIsKilledAtTheNthCheck"_qs });
        if (!child.waitForFinished(120'000))
            return -1;
        *output = QString::fromLocal8Bit(child.readAll());
        return child.exitStatus() == QProcess::CrashExit ? -SIGKILL : child.exitCode();
    }
};

TEST_F(MigrationCrashResume, ACopyKilledAtAnyCheckEndsWithEveryPlannedFileCopiedOnce)
{
    // A full run asks 28 checks: the start, one per file planned (2-5), two
    // in the plan's write (6, 7), one per root checked (8, 9), three per copy
    // (before it and two in its write: 10-21) and seven in the closing
    // validation. The kills below fall while planning, around the plan's
    // rename, between copies, inside writes and during the validation.
    for (const int crashAt : { 2, 6, 7, 8, 10, 12, 13, 15, 18, 21, 24, 28 }) {
        SCOPED_TRACE(crashAt);
        const CrashLayout layout { path(QStringLiteral("run-%1").arg(crashAt)) };
        lay(layout);
        QString output;
        ASSERT_EQ(runChild(layout, crashAt, &output), -SIGKILL) << output.toStdString();

        const auto resumed = layout.stage(files, contextOK);
        ASSERT_TRUE(resumed) << describe(resumed);
        const Plan& plan = *resumed->preservationPlan;
        const QDir planDirectory(layout.planFolder() + u"/team-42"_qs);
        EXPECT_EQ(planDirectory.entryList({ u"*.json"_qs }, QDir::Files).size(), 1)
            << "one plan, never made twice";

        QStringList planned;
        for (const Plan::Document& document : plan.documents) {
            const QString copy = layout.destination() + QLatin1Char('/') + document.destinationRelativePath;
            planned.append(copy);
            EXPECT_EQ(Migration::revision(contents(copy)), document.destinationRevision)
                << document.destinationRelativePath.toStdString();
            EXPECT_EQ(modeOf(copy), 0644u) << document.destinationRelativePath.toStdString();
        }
        planned.sort();
        EXPECT_EQ(Migration::markdownFiles(layout.destination()).value_or(QStringList()), planned)
            << "no record copied twice";
        EXPECT_EQ(temporaryFilesIn(layout.base), QStringList()) << "nothing of the killed run is left";

        const auto again = layout.stage(files, contextOK);
        ASSERT_TRUE(again) << describe(again);
        EXPECT_TRUE(again->created.empty());
    }
}

} // namespace
} // namespace velmora::test
