/*
 * Checks how short entries get from dated Markdown day files to a ranked list. The tests build day
 * files with the archive's own outboxApply, put them below a temporary home and read them back
 * with entries, while parse is given text directly and candidates a hand-made list. Reader results
 * are mostly compared through texts(), so both the choice and the order of entries count.
 */
#include "VelmoraTrovik/museum/chains/MuseumShortRecordReader.h"

#include "VelmoraTrovik/museum/MuseumTestSupport.h"
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"

#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/text/Graphemes.h"

#include "VelmoraRecords/document/MarkdownRecord.h"

#include "support/ScopedTestHome.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Archive = ShortRecordArchive;
const QTimeZone kUtc = QTimeZone::utc();

QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute, second), kUtc);
}

class ShortRecordReaderTest : public ::testing::Test {
protected:
    // One level below the home, so that a path such as ../secret leaves the records folder but
    // stays inside the temporary home.
    QString root() const { return m_home.root() + QStringLiteral("/records"); }

    // A failed ASSERT returns from write() only, and the calling test goes on. The file is flushed
    // and closed when the QFile goes out of scope, before the reader opens it.
    void write(const QString& relativePath, const QByteArray& bytes) const
    {
        const QString path = root() + u'/' + relativePath;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // A day file as the archive writes it: each entry appended in turn.
    QString dayFile(const QList<std::pair<QString, QString>>& entries) const
    {
        QString document;
        for (const auto& [time, text] : entries) {
            // The pairs hold time before text, while outboxApply takes the text first. Each result
            // is the document for the next call, so the entries pile up in list order.
            const auto applied
                = Archive::outboxApply(text, time, document, std::nullopt, std::nullopt, at(1, 0, 0));
            // ASSERT can't be used in a function that returns a value. A refused entry marks the
            // test failed and leaves the document as it was.
            EXPECT_TRUE(applied) << time.toStdString();
            if (applied)
                document = applied->markdown;
        }
        return document;
    }

    static QStringList texts(const QList<MuseumShortEntry>& entries)
    {
        QStringList result;
        for (const MuseumShortEntry& entry : entries)
            result.append(entry.text);
        return result;
    }

private:
    test::ScopedTestHome m_home;
};

TEST_F(ShortRecordReaderTest, ReadsTheDayFilesOfTheShortRecordFolders)
{
    write(QStringLiteral("短录音/2025-03-14.md"), dayFile({ { "09:00:00", "简体" } }).toUtf8());
    write(QStringLiteral("Short Records/2025-03-13.MD"),
        dayFile({ { "10:00:00", "English folder" } }).toUtf8());
    write(QStringLiteral("短錄音/2025-03-15.md"), dayFile({ { "08:00:00", "繁體" } }).toUtf8());
    const QByteArray other = dayFile({ { "11:00:00", "不该读到" } }).toUtf8();
    // Each path breaks one condition: another folder name, a matching folder one level too deep, a
    // hidden folder, a hidden file, a one-digit month, a name that is no date, another extension.
    write(QStringLiteral("工作/2025-03-14.md"), other);
    write(QStringLiteral("工作/短录音/2025-03-14.md"), other);
    write(QStringLiteral(".短录音/2025-03-14.md"), other);
    write(QStringLiteral("短录音/.2025-03-14.md"), other);
    write(QStringLiteral("短录音/2025-3-14.md"), other);
    write(QStringLiteral("短录音/notes.md"), other);
    write(QStringLiteral("短录音/2025-03-14.txt"), other);
    // 0xFF and 0xFE can't occur in UTF-8. Despite a good name and heading the file yields nothing,
    // not even a partial entry, and doesn't stop the others from being read.
    write(QStringLiteral("短录音/2025-03-12.md"), QByteArray("### 09:00:00\n\n\xff\xfe broken"));

    const QList<MuseumShortEntry> all = MuseumShortRecordReader::entries(root(), std::nullopt, kUtc);
    EXPECT_EQ(texts(all),
        (QStringList { QStringLiteral("English folder"), QStringLiteral("简体"), QStringLiteral("繁體") }));
    EXPECT_EQ(all[1].date, at(14, 9, 0));
    EXPECT_EQ(all[1].fileURL,
        QUrl::fromLocalFile(QDir(root()).canonicalPath() + QStringLiteral("/短录音/2025-03-14.md")));
    EXPECT_TRUE(
        MuseumShortRecordReader::entries(root() + QStringLiteral("/missing"), std::nullopt, kUtc).isEmpty());
}

TEST_F(ShortRecordReaderTest, SinceOpensTheDayBeforeAndCutsExactly)
{
    write(QStringLiteral("短录音/2025-03-13.md"), dayFile({ { "23:59:59", "十三日" } }).toUtf8());
    write(QStringLiteral("短录音/2025-03-14.md"), dayFile({ { "12:00:00", "十四日" } }).toUtf8());
    write(QStringLiteral("短录音/2025-03-15.md"),
        dayFile({ { "00:10:00", "十五日早" }, { "00:30:00", "十五日正点" }, { "09:00:00", "十五日晚" } })
            .toUtf8());
    // The bound is inclusive and applies to single entries: 00:30:00 equals it and stays, 00:10:00
    // in the same file goes.
    const auto since = MuseumShortRecordReader::entries(root(), at(15, 0, 30), kUtc);
    EXPECT_EQ(texts(since), (QStringList { QStringLiteral("十五日正点"), QStringLiteral("十五日晚") }));
    const auto fromThirteenth = MuseumShortRecordReader::entries(root(), at(13, 15, 59, 59), kUtc);
    EXPECT_EQ(texts(fromThirteenth).size(), 5);
}

TEST_F(ShortRecordReaderTest, SplitsEntriesUnderTheirHeadings)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/records/短录音/2025-03-14.md"));
    // An entry opens at two or three # marks, a blank or tab and a time; with one # or four the
    // line stays in the text of the entry above. Text before the first heading is dropped, and so
    // is the 13:00:00 heading with only blanks below it: five headings give four entries.
    const QString markdown = QStringLiteral("# 2025-03-14\n\n标题下的文字不属于任何条目\n"
                                            "### 09:05:07\n\n第一条\n\n"
                                            "## 9:05\n第二条\n多行\n"
                                            "###\t10:15 \t\n\n第三条\n"
                                            "#### 11:00\n仍属第三条\n"
                                            "# 12:00\n也属第三条\n"
                                            "### 13:00:00\n\n  \n"
                                            "### 25:61\n时间读不出\n");
    const QList<MuseumShortEntry> entries
        = MuseumShortRecordReader::parse(markdown, QStringLiteral("2025-03-14"), url, kUtc);
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(texts(entries),
        (QStringList { QStringLiteral("第一条"), QStringLiteral("第二条\n多行"),
            QStringLiteral("第三条\n#### 11:00\n仍属第三条\n# 12:00\n也属第三条"),
            QStringLiteral("时间读不出") }));
    EXPECT_EQ(entries[0].date, at(14, 9, 5, 7));
    EXPECT_EQ(entries[1].date, at(14, 9, 5));
    EXPECT_EQ(entries[2].date, at(14, 10, 15));
    // 25:61 has the shape of a time but isn't one. The text is kept and dated to 1 January of the
    // year 1.
    EXPECT_EQ(entries[3].date, QDateTime(QDate(1, 1, 1), QTime(0, 0), kUtc));
    // An id joins the day, the time as the heading spells it and the first 12 hex digits of the
    // text's SHA-256. That's why 9:05 stays unpadded in the next id, though its date is 09:05:00.
    EXPECT_EQ(entries[0].id,
        QStringLiteral("short:2025-03-14T09:05:07:") + Sha256::hexDigest(QStringView(u"第一条")).left(12));
    EXPECT_TRUE(entries[1].id.startsWith(u"short:2025-03-14T9:05:"));
    EXPECT_EQ(entries[0].fileURL, url);

    // The same text under another heading gets another id; read again, the same.
    const auto twice = MuseumShortRecordReader::parse(
        QStringLiteral("### 08:00:00\n同文\n### 08:00:01\n同文\n"), QStringLiteral("2025-03-14"), url, kUtc);
    ASSERT_EQ(twice.size(), 2);
    EXPECT_NE(twice[0].id, twice[1].id);
    EXPECT_EQ(MuseumShortRecordReader::parse(
                  QStringLiteral("### 08:00:00\n同文\n"), QStringLiteral("2025-03-14"), url, kUtc)
                  .front()
                  .id,
        twice[0].id);
    // A one-digit hour is read in the zone given.
    const auto shanghai = MuseumShortRecordReader::parse(
        QStringLiteral("## 9:05\n上海\n"), QStringLiteral("2025-03-14"), url, QTimeZone("Asia/Shanghai"));
    // 09:05 in Shanghai, eight hours ahead, is 01:05 UTC; QDateTime compares points in time, not
    // zones.
    EXPECT_EQ(shanghai.front().date, at(14, 1, 5));
}

TEST_F(ShortRecordReaderTest, RecordFormReadsOnlyTheOriginalText)
{
    const QString raw = dayFile({ { "09:00:00", "记录里的条目" }, { "10:00:00", "第二条" } });
    // The second argument looks like an entry heading. It's no part of raw, so it must not open an
    // entry when the serialized file is read.
    const MarkdownRecord record(QUuid::createUuid(), QStringLiteral("### 08:00:00"), raw, at(14, 8, 0),
        at(14, 8, 0), false, std::nullopt);
    ASSERT_TRUE(record.hasIdentityMarker());
    write(QStringLiteral("短录音/2025-03-14.md"), record.serialized().toUtf8());
    EXPECT_EQ(texts(MuseumShortRecordReader::entries(root(), std::nullopt, kUtc)),
        (QStringList { QStringLiteral("记录里的条目"), QStringLiteral("第二条") }));

    // A marker in a file that is no record: the text as it is.
    const QString broken = QStringLiteral("<!-- velmora-session: nonsense\n### 09:00:00\n纯文本\n");
    EXPECT_EQ(texts(MuseumShortRecordReader::parse(broken, QStringLiteral("2025-03-14"), {}, kUtc)),
        QStringList { QStringLiteral("纯文本") });
}

TEST_F(ShortRecordReaderTest, LinksAndOversizedFilesAreNeverRead)
{
    // A private file the link would otherwise send to the model.
    write(QStringLiteral("../secret/2025-03-14.md"), dayFile({ { "09:00:00", "私密内容" } }).toUtf8());
    // canonicalPath gives an empty string for a folder that doesn't exist, so this has to come
    // after the write.
    const QString secret = QDir(root() + QStringLiteral("/../secret")).canonicalPath();
    ASSERT_TRUE(QFile::link(secret, root() + QStringLiteral("/短录音")));
    write(QStringLiteral("Short Records/2025-03-15.md"), dayFile({ { "09:00:00", "真的条目" } }).toUtf8());
    ASSERT_TRUE(QFile::link(
        secret + QStringLiteral("/2025-03-14.md"), root() + QStringLiteral("/Short Records/2025-03-14.md")));
    write(QStringLiteral("短錄音/2025-03-16.md"), dayFile({ { "09:00:00", "太大" } }).toUtf8());
    QFile large(root() + QStringLiteral("/短錄音/2025-03-16.md"));
    // Growing the file keeps the good entry at its start, so the size, one byte over the limit, is
    // what rules it out.
    ASSERT_TRUE(large.resize(RootAccess::kRecordMaxBytes + 1));

    EXPECT_EQ(texts(MuseumShortRecordReader::entries(root(), std::nullopt, kUtc)),
        QStringList { QStringLiteral("真的条目") });
}

TEST(ShortRecordCandidatesTest, PicksRelatedEntriesBestFirst)
{
    const auto entry = [](const QString& text, int day) {
        return MuseumShortEntry { QStringLiteral("short:%1").arg(day), at(day, 9, 0), text, {} };
    };
    // 17 characters without keyword or noun. They lift the day-4 entry from 14 to 31, past the
    // minimum of 30, so that it falls out for its score and not for its length.
    const QString padding = QStringLiteral("，这个想法值得以后再回头仔细看一看");
    const QList<MuseumShortEntry> entries = {
        entry(QStringLiteral("Redis 缓存的失效时间太长了") + padding, 1), // keyword and noun: 3
        entry(QStringLiteral("Redis 太慢"), 2), // under 30 characters
        entry(QStringLiteral("帮我把 Redis 的配置打开一下") + padding, 3), // an instruction
        entry(QStringLiteral("只提到延迟这个名词的一条记录") + padding, 4), // one noun: 1
        entry(QStringLiteral("我觉得 redis 应该分层") + padding, 5), // keyword: 2
        entry(QStringLiteral("我觉得 REDIS 应该分片") + padding, 6), // keyword: 2, newer
        entry(QStringLiteral("延迟和缓存这两件事都要一起看") + padding, 7), // two nouns: 2
    };
    ASSERT_EQ(Graphemes::count(entries[1].text), 8);
    const QStringList keywords { QStringLiteral("Redis") };
    const MuseumStringSet nouns { QStringLiteral("缓存"), QStringLiteral("延迟") };
    const auto ids = [](const QList<MuseumShortEntry>& list) {
        QStringList result;
        for (const MuseumShortEntry& found : list)
            result.append(found.id);
        return result;
    };
    // A keyword counts 2 and each noun 1, and at least 2 are needed. Keywords match in any letter
    // case. Among the three entries with 2 the newest comes first: days 7, 6, 5.
    EXPECT_EQ(ids(MuseumShortRecordReader::candidates(entries, keywords, nouns, 40)),
        (QStringList { "short:1", "short:7", "short:6", "short:5" }));
    EXPECT_EQ(ids(MuseumShortRecordReader::candidates(entries, keywords, nouns, 2)),
        (QStringList { "short:1", "short:7" }));
    // Without keywords day 1 drops to a single noun, 1 point, while day 7 still has two.
    EXPECT_EQ(ids(MuseumShortRecordReader::candidates(entries, {}, nouns, 40)), QStringList { "short:7" });

    // Holds 29 characters after the loop: 5 letters and 24 times 想. The 30th is added in the last
    // check, where the keyword alone is enough to pass.
    QString exactly30 = QStringLiteral("Redis");
    while (Graphemes::count(exactly30) < 29)
        exactly30 += u'想';
    EXPECT_TRUE(MuseumShortRecordReader::candidates({ entry(exactly30, 1) }, keywords, {}, 40).isEmpty());
    EXPECT_EQ(
        MuseumShortRecordReader::candidates({ entry(exactly30 + u'法', 1) }, keywords, {}, 40).size(), 1);
}

} // namespace
} // namespace velmora
