/*
 * Checks that cformat rounds, pads and converts as C printf does while returning a QString with a
 * dot as the decimal point. Most cases are a table of calls and expected texts. The last test
 * switches the whole process to a locale with a decimal comma, formats the same number with
 * snprintf and cformat, and puts the old state back before it judges the results.
 */
#include "VelmoraBase/format/CFormat.h"

#include "support/QtPrinters.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>

using namespace velmora;

// Traced examples: 2999.5 is an exact tie and goes to the even 3000, while 1.05 is stored slightly
// above the tie and gives 1.1. 9007199254740993 is 2^53 + 1, which a double cannot hold, so a
// detour through floating point would change its last digit.
TEST(CFormat, KeepsCRoundingAndPadding)
{
    struct Case {
        const char* name;
        QString actual;
        const char* expected;
    } const cases[] = {
        // Exact ties go to the even digit; other values round their exact
        // binary value (0.35 is slightly below, 0.45 slightly above).
        { "tie to even, down", cformat("%.0f", 2.5), "2" },
        { "tie to even, up", cformat("%.0f", 3.5), "4" },
        { "negative half", cformat("%.0f", -0.5), "-0" },
        { "exact quarter", cformat("%.1f", 0.25), "0.2" },
        { "binary below the tie", cformat("%.1f", 0.35), "0.3" },
        { "binary above the tie", cformat("%.1f", 0.45), "0.5" },
        { "size label", cformat("%.1f GB", 1.05), "1.1 GB" },
        { "two digits", cformat("%02d:%02d", 5, 7), "05:07" },
        { "wide padding", cformat("W%04d S%06d", 12, 345), "W0012 S000345" },
        { "negative padding", cformat("%04d", -5), "-005" },
        { "64-bit", cformat("%lld", 9007199254740993LL), "9007199254740993" },
        { "unsigned 64-bit", cformat("%llu MB", 18446744073709551615ULL), "18446744073709551615 MB" },
        { "UTF-8 string", cformat("[%s]", "会议"), "[会议]" },
        { "file name", cformat("slice_%03d_%.0f_%.0f.wav", 7, 1500.0, 2999.5), "slice_007_1500_3000.wav" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, QString::fromUtf8(c.expected)) << c.name;
}

TEST(CFormat, LongResultsAreNotCut)
{
    const std::string word(1000, 'x');
    // 1000 letters, the hyphen and two digits make 1003. Checking the end as well shows that the
    // tail survived, not just the length.
    const QString result = cformat("%s-%d", word.c_str(), 42);
    EXPECT_EQ(result.size(), 1003);
    EXPECT_TRUE(result.endsWith(QStringLiteral("x-42")));
}

namespace {

// Makes a locale whose only category is a decimal comma with the system's
// localedef, so the test does not depend on installed locales. Returns its
// name, or nothing when localedef is missing or fails.
std::optional<QByteArray> buildCommaLocale(const QTemporaryDir& dir)
{
    QFile source(dir.filePath(QStringLiteral("comma.src")));
    if (!source.open(QIODevice::WriteOnly))
        return std::nullopt;
    source.write("LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n");
    // Closing flushes the buffered text to disk, where localedef, a separate process, has to find
    // it.
    source.close();
    const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    if (localedef.isEmpty())
        return std::nullopt;
    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // With -c localedef writes its output despite warnings. Success is therefore judged below by
    // the compiled LC_NUMERIC file and not by the exit code.
    process.start(localedef,
        { QStringLiteral("-c"), QStringLiteral("-i"), source.fileName(), QStringLiteral("-f"),
            QStringLiteral("ANSI_X3.4-1968"), dir.filePath(QStringLiteral("xx_XX")) });
    if (!process.waitForFinished(10000)
        || !QFileInfo::exists(dir.filePath(QStringLiteral("xx_XX/LC_NUMERIC"))))
        return std::nullopt;
    return QByteArray("xx_XX");
}

} // namespace

TEST(CFormat, DecimalPointStaysADotUnderACommaLocale)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto locale = buildCommaLocale(dir);
    if (!locale)
        GTEST_SKIP() << "localedef could not build a test locale";

    // Copied into a string because a later setlocale call may overwrite the buffer it returned.
    const std::string previousLocale = std::setlocale(LC_NUMERIC, nullptr);
    const QByteArray previousPath = qgetenv("LOCPATH");
    // An unset variable and an empty one both read as empty bytes, so this flag decides between
    // restoring and removing it.
    const bool hadPath = qEnvironmentVariableIsSet("LOCPATH");
    // Has to be set before setlocale, which looks for the xx_XX folder there.
    qputenv("LOCPATH", QFile::encodeName(dir.path()));
    // The result is only noted here. A failing ASSERT returns from the test at once and would
    // leave the comma locale and LOCPATH in place for later tests.
    const bool switched = std::setlocale(LC_NUMERIC, locale->constData()) != nullptr;
    char plain[32] = {};
    std::snprintf(plain, sizeof plain, "%.1f", 1.5);
    const QString formatted = cformat("%.1f", 1.5);
    std::setlocale(LC_NUMERIC, previousLocale.c_str());
    if (hadPath)
        qputenv("LOCPATH", previousPath);
    else
        qunsetenv("LOCPATH");

    ASSERT_TRUE(switched);
    ASSERT_STREQ(plain, "1,5"); // plain printf really follows the locale
    EXPECT_EQ(formatted, QStringLiteral("1.5"));
}
