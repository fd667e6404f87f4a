/*
 * Takes one meeting record through a full round: the app side renders it, sed changes the file on
 * disk, the file is parsed again and merged with a newer app version, and the result is rendered
 * and read once more. The two sides change different sections, the file its transcript and
 * insights and the app its summary, so both changes must come through. It needs a sed on the
 * search path that understands -i and the address form ,+1.
 */
#include "RecordArchiveTestSupport.h"

#include "VelmoraTrovik/values/LongSessionRecordIdentityMarker.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace velmora;
using namespace velmora::recordarchivetest;

namespace {

// All three cards belong to topic b. The pending one has no detail, which keeps its block in the
// file to a heading and a placement comment that sed can remove together.
QList<LongSessionInsightItem> meetingCards()
{
    LongSessionInsightItem topic = card(1, QStringLiteral("Budget"), QStringLiteral("We went through it."));
    topic.meetingPlacement = narrative(QStringLiteral("b"), 1, QStringLiteral("Budget"));
    LongSessionInsightItem decision = card(
        2, QStringLiteral("Freeze hiring"), QStringLiteral("Until Q3"), LongSessionInsightKind::decision);
    decision.meetingPlacement = outcome(QStringLiteral("b"), 1, QStringLiteral("Budget"));
    LongSessionInsightItem open
        = card(3, QStringLiteral("Vendor choice"), {}, LongSessionInsightKind::pending);
    open.meetingPlacement = outcome(QStringLiteral("b"), 1, QStringLiteral("Budget"));
    return { topic, decision, open };
}

// Both versions of the document come from here and differ only in the overview. A failed parse is
// recorded as a failure and an empty document returned, since ASSERT cannot be used in a function
// with a return value.
Doc::Document appDocument(const std::optional<QString>& overview)
{
    const QString body = LongSessionMarkdownExporter::document(QStringLiteral("Weekly sync"), overview,
        meetingCards(), QStringLiteral("Draft text"), QStringLiteral("Transcript line"), AppLanguage::en);
    std::optional<Doc::Document> document = composed(body, metadataLine());
    EXPECT_TRUE(document);
    return document.value_or(Doc::Document {});
}

} // namespace

TEST(RecordDocumentEndToEnd, EditsMadeWithSedMergeWithTheAppsNewSummary)
{
    const QString sed = QStandardPaths::findExecutable(QStringLiteral("sed"));
    ASSERT_FALSE(sed.isEmpty()) << "sed is not installed";

    const Doc::Document written = appDocument(std::nullopt);
    // The hashes of the text as first written are the common starting point against which both
    // sides are later compared.
    const Doc::SectionHashes baseline = written.sectionHashes();
    const QString rendered = written.text(kSessionID);

    // The records library reads the same file as a record of this session.
    const std::expected<MarkdownRecord, RecordLibraryError> record
        = MarkdownRecord::parse(rendered, QUuid::createUuid(), QDateTime(), QDateTime());
    ASSERT_TRUE(record);
    // parse() was given a random ID and empty times; the ID that comes back is the one in the
    // marker, and the creation time below is the one in the metadata line.
    EXPECT_EQ(record->id(), QUuid(kSessionID));
    EXPECT_EQ(record->createdAt(), QDateTime(QDate(2026, 3, 7), QTime(9, 5), Qt::UTC));
    EXPECT_EQ(record->titleSource(), MarkdownRecord::TitleSource::ai);
    EXPECT_EQ(Doc::sessionIdentity(rendered), kSessionID);

    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString path = root.filePath(QStringLiteral("Meeting_Velmora/Weekly sync.md"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(rendered.toUtf8()), rendered.toUtf8().size());
    }

    QProcess process;
    // The first expression adds a paragraph after the transcript line. The second deletes the
    // heading of the open question and, through +1, the placement comment on the line below it.
    process.start(sed,
        { QStringLiteral("-i"), QStringLiteral("-e"),
            QStringLiteral("s/^Transcript line$/Transcript line\\n\\nA paragraph added in the file./"),
            QStringLiteral("-e"), QStringLiteral("/^### \\[Open question\\] Vendor choice$/,+1d"), path });
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString edited = QString::fromUtf8(file.readAll());
    ASSERT_NE(edited, rendered);
    const std::optional<Doc::Document> external = Doc::parse(edited, kSessionID);
    ASSERT_TRUE(external) << edited.toStdString();

    const Doc::Document app = appDocument(QStringLiteral("The meeting agreed to freeze hiring."));
    // No section was changed on both sides, so nothing conflicts.
    EXPECT_FALSE(Doc::hasConcurrentEdits(*external, app, baseline, baseline));
    const Doc::MergeResult merged = Doc::merge(*external, app, baseline, baseline);
    EXPECT_TRUE(merged.externalContentChanged);
    EXPECT_FALSE(merged.externalTitleChanged);

    const QString result = merged.document.text(kSessionID);
    const std::optional<Doc::Document> reread = Doc::parse(result, kSessionID);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->semantic.overview, u"The meeting agreed to freeze hiring.");
    EXPECT_EQ(reread->semantic.rawText, u"Transcript line\n\nA paragraph added in the file.");
    // Two of three insights are left: the deletion made in the file holds, although the app's
    // version still carries the pending card.
    ASSERT_EQ(reread->semantic.insights.size(), 2);
    EXPECT_EQ(reread->semantic.insights[1].point, u"Freeze hiring");
    EXPECT_EQ(reread->portableMetadataLine, metadataLine());
    EXPECT_EQ(reread->text(kSessionID), result);
}
