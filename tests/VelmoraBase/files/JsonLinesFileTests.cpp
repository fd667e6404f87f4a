/*
 * Checks the reading and appending of files that hold one JSON object per line, above all after a
 * write was cut short. parse is tested on bytes alone, then append and read are run together on
 * real files. The line break is what completes a record, and both sides rely on it: parse
 * distrusts a tail without one, and append must not join its record to such a tail.
 */
#include "VelmoraBase/files/JsonLinesFile.h"

#include "FileTestHelpers.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

std::vector<QByteArray> linesOf(const JsonLinesContent& content)
{
    std::vector<QByteArray> lines;
    for (const JsonLinesRecord& record : content.records)
        lines.push_back(record.line);
    return lines;
}

} // namespace

TEST(JsonLinesFile, ParseKeepsCompleteRecordsAndDropsATornTail)
{
    using Lines = std::vector<QByteArray>;
    struct Case {
        const char* name;
        QByteArray bytes;
        Lines records;
        // A bad last line sets this flag and is not counted as skipped; a bad line with a record
        // after it is counted and leaves the flag alone.
        bool droppedTornTail;
        int skipped;
    };
    // The tail {"b":2} is dropped although it is valid JSON: without its line break, nothing shows
    // that the write was finished. Blank lines count as neither torn nor skipped.
    const Case cases[] = {
        { "empty file", "", {}, false, 0 },
        { "complete records", "{\"a\":1}\n{\"b\":2}\n", { "{\"a\":1}", "{\"b\":2}" }, false, 0 },
        { "tail cut mid-record", "{\"a\":1}\n{\"b\":", { "{\"a\":1}" }, true, 0 },
        { "tail whole but without its line break", "{\"a\":1}\n{\"b\":2}", { "{\"a\":1}" }, true, 0 },
        { "invalid last line", "{\"a\":1}\n{\"b\"\n", { "{\"a\":1}" }, true, 0 },
        { "blank lines ignored", "\n{\"a\":1}\n\n  \n{\"b\":2}\n\n", { "{\"a\":1}", "{\"b\":2}" }, false, 0 },
        { "torn line followed by records", "{\"a\":1}\n{\"b\":\n{\"c\":3}\n", { "{\"a\":1}", "{\"c\":3}" },
            false, 1 },
        { "array line is not a record", "[1,2]\n{\"c\":3}\n", { "{\"c\":3}" }, false, 1 },
        { "only a torn line", "{\"a\"", {}, true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JsonLinesContent content = JsonLinesFile::parse(c.bytes);
        EXPECT_EQ(linesOf(content), c.records);
        EXPECT_EQ(content.droppedTornTail, c.droppedTornTail);
        EXPECT_EQ(content.skippedInvalidLines, c.skipped);
    }
}

TEST(JsonLinesFile, AppendedRecordsReadBackInOrderFromAPrivateFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("events.jsonl");
    // An object is serialised with its keys in sorted order, which the exact bytes below rely on;
    // the second append passes a ready-made line.
    ASSERT_TRUE(JsonLinesFile::append(path, QJsonObject { { "event", "start" }, { "n", 1 } }, true));
    ASSERT_TRUE(JsonLinesFile::append(path, QByteArrayView("{\"event\":\"stop\"}")));

    EXPECT_EQ(readBytes(path), "{\"event\":\"start\",\"n\":1}\n{\"event\":\"stop\"}\n");
    EXPECT_EQ(permissionsOf(path), mode_t(0600));
    const auto content = JsonLinesFile::read(path);
    ASSERT_TRUE(content);
    ASSERT_EQ(content->records.size(), 2u);
    EXPECT_EQ(content->records[0].object.value("n").toInt(), 1);
    EXPECT_EQ(content->records[1].object.value("event").toString(), "stop");
    EXPECT_FALSE(content->droppedTornTail);
}

TEST(JsonLinesFile, AppendAfterACrashStartsOnAFreshLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("events.jsonl");
    // Leaves the file as a crash in mid-append would: a whole record, then half of one with no
    // line break.
    writeBytes(path, "{\"a\":1}\n{\"b\":");

    // The append has to end the torn line first. Written straight after it, the bytes would form
    // {"b":{"c":3}, which is invalid, and the new record would be lost as well.
    ASSERT_TRUE(JsonLinesFile::append(path, QByteArrayView("{\"c\":3}")));

    const auto content = JsonLinesFile::read(path);
    ASSERT_TRUE(content);
    EXPECT_EQ(linesOf(*content), (std::vector<QByteArray> { "{\"a\":1}", "{\"c\":3}" }));
    // The torn line is no longer the last one, so it now counts as a skipped line instead of a
    // dropped tail.
    EXPECT_FALSE(content->droppedTornTail);
    EXPECT_EQ(content->skippedInvalidLines, 1);
}

TEST(JsonLinesFile, AppendRefusesWhatIsNotOneLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("events.jsonl");
    // An inner line break would make two records out of one, an empty line would be none, and a
    // carriage return is refused as well.
    for (const QByteArray& line : { QByteArray("{\"a\":1}\n{\"b\":2}"), QByteArray(""), QByteArray("{}\r") })
        EXPECT_FALSE(JsonLinesFile::append(path, QByteArrayView(line))) << line.toStdString();
    // The refusal comes before the file is touched, so not even an empty one is created.
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(JsonLinesFile, ReadingAMissingFileSaysSo)
{
    QTemporaryDir dir;
    const auto content = JsonLinesFile::read(dir.filePath("none.jsonl"));
    ASSERT_FALSE(content);
    // A missing file is an error of its own kind, not empty content, so a caller can tell the two
    // apart.
    EXPECT_TRUE(content.error().isNoSuchFile());
}
