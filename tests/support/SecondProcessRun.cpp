#include "support/SecondProcessRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>

namespace velmora::test {

namespace {

// Only how long a hung second process takes to fail the test.
constexpr int kChildLimitMs = 10 * 60 * 1000;

// gtest variables that would change which tests the second process runs or
// where it writes its report; the arguments decide those.
constexpr const char* kDroppedVariables[] = { "GTEST_FILTER", "GTEST_OUTPUT", "GTEST_REPEAT",
    "GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE", "XML_OUTPUT_FILE" };

std::string tail(const QByteArray& output)
{
    constexpr qsizetype kKept = 4000;
    return (output.size() > kKept ? "..." + output.right(kKept) : output).toStdString();
}

// One failure as gtest reports it: "file:line" on the first line, then the
// message; reported here at the same place.
void reportFailure(const QString& text, const std::string& who)
{
    const qsizetype lineEnd = text.indexOf(u'\n');
    const QString where = text.left(lineEnd);
    const qsizetype colon = where.lastIndexOf(u':');
    bool numeric = false;
    const int line = colon > 0 ? where.mid(colon + 1).toInt(&numeric) : 0;
    const std::string message = (lineEnd < 0 ? QString() : text.mid(lineEnd + 1)).toStdString();
    if (numeric)
        ADD_FAILURE_AT(QFile::encodeName(where.left(colon)).constData(), line) << who << ": " << message;
    else
        ADD_FAILURE() << who << ": " << text.toStdString();
}

// The entry of `suite`.`name` in a gtest JSON report, if it ran.
std::optional<QJsonObject> reportedTest(const QByteArray& report, const QString& suite, const QString& name)
{
    const QJsonArray suites
        = QJsonDocument::fromJson(report).object().value(QStringLiteral("testsuites")).toArray();
    for (const QJsonValue& s : suites) {
        if (s.toObject().value(QStringLiteral("name")).toString() != suite)
            continue;
        for (const QJsonValue& t : s.toObject().value(QStringLiteral("testsuite")).toArray()) {
            if (t.toObject().value(QStringLiteral("name")).toString() == name)
                return t.toObject();
        }
    }
    return std::nullopt;
}

} // namespace

void runTestInSecondProcess(const ::testing::TestInfo& test, const SecondProcessRun& run)
{
    const QString suite = QString::fromUtf8(test.test_suite_name());
    const QString name = QString::fromUtf8(test.name());
    const QString fullName = suite + u'.' + name;
    const QString report = run.folder + QStringLiteral("/report.json");
    const std::string& who = run.who;

    QProcessEnvironment environment = run.environment;
    for (const char* variable : kDroppedVariables)
        environment.remove(QString::fromLatin1(variable));

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(run.folder);
    child.setProcessChannelMode(QProcess::MergedChannels);
    if (run.childModifier)
        child.setChildProcessModifier(run.childModifier);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=") + fullName, QStringLiteral("--gtest_output=json:") + report,
            QStringLiteral("--gtest_also_run_disabled_tests") });
    if (!child.waitForStarted()) {
        ADD_FAILURE() << "cannot start the test program " << who << ": " << child.errorString().toStdString()
                      << " (every folder above it must be searchable by others)";
        return;
    }
    if (!child.waitForFinished(kChildLimitMs)) {
        child.kill();
        child.waitForFinished();
        ADD_FAILURE() << "the run " << who << " did not end:\n" << tail(child.readAll());
        return;
    }
    const QByteArray output = child.readAll();
    if (child.exitStatus() == QProcess::CrashExit) {
        ADD_FAILURE() << "the run " << who << " ended by a signal:\n" << tail(output);
        return;
    }
    if (run.modifierFailure && child.exitCode() == run.modifierFailure->first) {
        ADD_FAILURE() << run.modifierFailure->second;
        return;
    }

    QFile reportFile(report);
    const std::optional<QJsonObject> ran = reportFile.open(QIODevice::ReadOnly)
        ? reportedTest(reportFile.readAll(), suite, name)
        : std::nullopt;
    if (!ran) {
        ADD_FAILURE() << "the run " << who << " did not run " << fullName.toStdString() << " (exit code "
                      << child.exitCode() << "):\n"
                      << tail(output);
        return;
    }
    const QJsonArray failures = ran->value(QStringLiteral("failures")).toArray();
    for (const QJsonValue& failure : failures)
        reportFailure(failure.toObject().value(QStringLiteral("failure")).toString(), who);
    // Failures outside the test itself, in the program's own set-up or
    // tear-down, show only in its exit code.
    if (failures.isEmpty() && child.exitCode() != 0) {
        ADD_FAILURE() << "the run " << who << " ended with exit code " << child.exitCode() << ":\n"
                      << tail(output);
        return;
    }
    if (ran->value(QStringLiteral("result")).toString() == QLatin1String("SKIPPED"))
        GTEST_SKIP() << "skipped in the run " << who << ":\n" << tail(output);
    // The figures the run printed ("[ road ] ...", "[ kills ] ..."), not
    // gtest's own lines, are shown here too.
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("[ ") && line.size() > 2 && line[2] != ' ' && !line.startsWith("[ RUN"))
            std::printf("%s\n", line.constData());
    }
}

} // namespace velmora::test
