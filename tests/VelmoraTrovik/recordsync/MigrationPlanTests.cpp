/*
 * Tests the plan itself, without the staging run that writes copies. The first group covers the
 * stored form: key text, the two JSON layouts, name rules and the rewriting of a session marker.
 * The second calls make() on real folders and checks which record keeps a shared identity, which
 * gets a new name and which layouts are conflicts. The third makes a plan, changes the files or
 * the plan, and checks the error of each validator. A plan passed back into make() as the previous
 * one supplies names and identities chosen before, which is what keeps a repeated plan stable.
 */
#include "VelmoraTrovik/recordsync/MigrationPlanFixture.h"

#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraRecords/document/MarkdownRecord.h"

#include <QRegularExpression>

namespace velmora::test {
namespace {

class MigrationPlanFile : public MigrationPlanFolders {
protected:
    // Covers both shapes of a document: one with both identities, and one with neither that comes
    // from the second root and has the skip flag set. The non-ASCII paths make the round trip
    // depend on correct UTF-8. Tests below count on these details, such as exactly two identities.
    static Plan samplePlan()
    {
        Plan plan;
        plan.accountScope = u"team-42"_qs;
        plan.roots = { u"/home/u/Velmora Records"_qs, u"/home/u/短录音"_qs };
        plan.destination = u"/cloud/Velmora"_qs;
        plan.sessionsRoot = u"/data/LongSessions"_qs;
        plan.destinationBaseline = { { u"old.md"_qs, QString(64, u'a') } };
        Plan::Document owned;
        owned.sourceRelativePath = u"a/b.md"_qs;
        owned.destinationRelativePath = u"a/b.md"_qs;
        owned.sourceRevision = QString(64, u'1');
        owned.destinationRevision = QString(64, u'2');
        owned.originalIdentity = QUuid::fromString(u"{0E1F2A3B-4C5D-4E6F-8A9B-0C1D2E3F4A5B}"_qs);
        owned.replacementIdentity = QUuid::fromString(u"{1E1F2A3B-4C5D-4E6F-8A9B-0C1D2E3F4A5B}"_qs);
        Plan::Document plain;
        // An index into roots, so this document comes from the second one.
        plain.sourceRoot = 1;
        plain.sourceRelativePath = u"2024-05-01.md"_qs;
        plain.destinationRelativePath = u"短录音/2024-05-01.md"_qs;
        plain.sourceRevision = QString(64, u'3');
        plain.destinationRevision = QString(64, u'3');
        plain.skipCopyForExistingCloudStarterGuide = true;
        plan.documents = { owned, plain };
        plan.ownership = { { u"/data/LongSessions/X/record-archive.json"_qs, QString(64, u'4') } };
        return plan;
    }
};

TEST_F(MigrationPlanFile, TheKeyTextOfOneRootIsNineteenBytes)
{
    // Each path takes five bytes: two quotes, a backslash, a slash and a letter. Three of them
    // make 15, two commas 17 and the two brackets 19.
    const QByteArray text = Plan::keyText({ u"/R"_qs }, u"/A"_qs, u"/S"_qs);
    EXPECT_EQ(text, QByteArray(R"(["\/R","\/A","\/S"])"));
    EXPECT_EQ(text.size(), 19);
    // The key is a hash of these exact bytes. A JSON writer that left the slashes unescaped would
    // give every plan file another name, and a resumed run would not find its plan.
    EXPECT_EQ(Plan::planKey({ u"/R"_qs }, u"/A"_qs, u"/S"_qs), Sha256::hexDigest(text));
    EXPECT_NE(Plan::planKey({ u"/R"_qs, u"/T"_qs }, u"/A"_qs, u"/S"_qs),
        Plan::planKey({ u"/T"_qs, u"/R"_qs }, u"/A"_qs, u"/S"_qs))
        << "the order of the roots names another plan";
}

TEST_F(MigrationPlanFile, BothLayoutsDecodeToTheSamePlan)
{
    const Plan plan = samplePlan();
    const QByteArray first = plan.encoded(Plan::Layout::firstPlan);
    const QByteArray replacement = plan.encoded(Plan::Layout::replacement);
    EXPECT_EQ(Plan::decode(first).value_or(Plan {}), plan);
    EXPECT_EQ(Plan::decode(replacement).value_or(Plan {}), plan);

    EXPECT_TRUE(first.contains("\n  \"accountScope\""));
    // The first layout sorts its keys, while the replacement below starts with version and then
    // accountScope, an order that is not alphabetical. Both have to be read back, so the decoder
    // cannot depend on key order.
    EXPECT_LT(first.indexOf("\"accountScope\""), first.indexOf("\"destination\"")) << "keys sorted";
    EXPECT_TRUE(
        replacement.startsWith(R"({"version":1,"accountScope":"team-42","roots":["file:\/\/\/home\/u\/)"))
        << replacement.left(80).toStdString();
    EXPECT_FALSE(replacement.contains('\n'));
    EXPECT_TRUE(replacement.contains(R"("destination":"file:\/\/\/cloud\/Velmora\/")"))
        << "a folder URL keeps its slash";
    EXPECT_TRUE(
        replacement.contains("短录音/2024-05-01.md") || replacement.contains(R"(短录音\/2024-05-01.md)"));
    // Both matches come from the first document, which has an original and a replacement identity.
    // Writing null for the second document would bring the count to four.
    EXPECT_EQ(replacement.count("Identity\""), 2) << "absent identities are left out";
}

TEST_F(MigrationPlanFile, OptionalDocumentKeysMayBeAbsentOrNullAndPlanKeysMayNot)
{
    // Has originalIdentity as null and leaves out replacementIdentity and the skip flag
    // altogether, so one text covers both ways of being absent.
    const QByteArray document
        = R"({"sourceRoot":0,"sourceRelativePath":"a.md","destinationRelativePath":"a.md",)"
          R"("sourceRevision":"r","destinationRevision":"r","originalIdentity":null})";
    // The extra text lands after the documents array and before the closing brace, which lets a
    // case leave out ownership, the last key of the plan.
    const auto plan = [&](const QByteArray& documents, const QByteArray& extra) {
        return QByteArray(
                   R"({"version":2,"accountScope":"s","roots":["file:///R/"],"destination":"file:///A/",)"
                   R"("sessionsRoot":"file:///S/","destinationBaseline":{},"documents":[)")
            + documents + "]" + extra + "}";
    };
    const auto decoded = Plan::decode(plan(document, R"(,"ownership":[])"));
    ASSERT_TRUE(decoded) << describe(decoded);
    EXPECT_EQ(decoded->version, 2) << "the decoder leaves the version to staging";
    ASSERT_EQ(decoded->documents.size(), 1u);
    EXPECT_FALSE(decoded->documents[0].originalIdentity);
    EXPECT_FALSE(decoded->documents[0].skipCopyForExistingCloudStarterGuide);
    // The URL ends in a slash and the path does not, so decoding drops what encoding adds. Keeping
    // it would make the roots differ from the paths used for the key.
    EXPECT_EQ(decoded->roots, QStringList { u"/R"_qs });
    // An explicit null is not preserved: it reads as absent and is left out when written again.
    EXPECT_FALSE(decoded->encoded(Plan::Layout::replacement).contains("originalIdentity"));

    struct Case {
        const char* name;
        QByteArray json;
    };
    // The replacements work on copies of the document, because QByteArray::replace edits in place.
    // The pattern "0," occurs once, at sourceRoot, so only the type of that value changes.
    const std::vector<Case> refused {
        { "no ownership", plan(document, "") },
        { "a URL that is no file URL",
            plan(document, R"(,"ownership":[{"stateFile":"https://x/y","stateRevision":"r"}])") },
        { "a bad UUID", plan(QByteArray(document).replace("null", "\"nope\""), R"(,"ownership":[])") },
        { "a mistyped root index", plan(QByteArray(document).replace("0,", "\"0\","), R"(,"ownership":[])") },
        { "not JSON", "{" },
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Plan::decode(c.json));
    }
}

TEST_F(MigrationPlanFile, DailyNamesAreRealCalendarDays)
{
    // 2024 is a leap year, so February 29 exists. The same day in 2023 is refused below although
    // it has the right shape.
    for (const char* name : { "2024-02-29.md", "2023-12-31.md" })
        EXPECT_TRUE(Plan::isDailyName(QString::fromUtf8(name))) << name;
    // Besides impossible dates, these are near misses in form: a one-digit month, an uppercase
    // extension, text before or after the name, and full-width digits, which Unicode also counts
    // as digits.
    for (const char* name : { "2023-02-29.md", "2024-02-30.md", "2024-13-01.md", "2024-1-01.md",
             "2024-01-01.MD", "2024-01-01.md.bak", "x2024-01-01.md", "２０２４-01-01.md" })
        EXPECT_FALSE(Plan::isDailyName(QString::fromUtf8(name))) << name;
}

TEST_F(MigrationPlanFile, AccountScopesAreLettersDigitsAndHyphens)
{
    // The scope becomes a folder name under the plan folder, so a slash or dots could lead out of
    // it. The empty token is refused too, as it would name the plan folder itself.
    EXPECT_TRUE(Plan::isValidAccountScope(u"team-42"_qs));
    EXPECT_TRUE(Plan::isValidAccountScope(QString(64, u'f')));
    for (const QString& token :
        { QString(), u"team 42"_qs, u"team_42"_qs, u"équipe"_qs, u"../x"_qs, u"a/b"_qs })
        EXPECT_FALSE(Plan::isValidAccountScope(token)) << token.toStdString();
}

TEST_F(MigrationPlanFile, ACopyRewritesOnlyTheIdentityOfTheSessionMarker)
{
    const QUuid original = QUuid::createUuid();
    const QUuid replacement = QUuid::createUuid();
    const QDateTime when(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
    const QString metadata = MarkdownRecord::metadataLine(when, when, false, std::nullopt, std::nullopt);
    // Two records from this lambda differ only in the UUID. Comparing whole files therefore shows
    // that the mixed line endings, the comment in the body and the metadata line are all left as
    // they were.
    const auto record = [&](const QUuid& identity) {
        return (u"# Notes\r\n\n## 原文\nkeep <!-- this --> and this -->\n\n"_qs + metadata
            + u"\n<!-- velmora-session:"_qs + UuidText::format(identity) + u" -->\n"_qs)
            .toUtf8();
    };
    const auto rewritten = Plan::transformed(record(original), replacement);
    ASSERT_TRUE(rewritten) << describe(rewritten);
    EXPECT_EQ(*rewritten, record(replacement));
    // Without a replacement the bytes come back unchanged. A failure would turn into an empty
    // array and not match.
    EXPECT_EQ(Plan::transformed(record(original), std::nullopt).value_or(QByteArray()), record(original));
    // identity() returns a result that holds an optional, so failing to read and having no
    // identity are two outcomes. Both become nullopt here, and neither equals the replacement.
    EXPECT_EQ(Plan::identity(*rewritten).value_or(std::nullopt), replacement);

    const QByteArray unmarked = (u"# Notes\n\nbody\n\n"_qs + metadata + u"\n"_qs).toUtf8();
    const auto none = Plan::identity(unmarked);
    ASSERT_TRUE(none) << describe(none);
    EXPECT_FALSE(*none) << "a metadata comment alone carries no identity";
    // Having no marker is fine when reading, but a rewrite that finds nothing to replace is an
    // error, since the copy would otherwise go out without its new identity.
    EXPECT_TRUE(failedWith(Plan::transformed(unmarked, replacement), SyncError::conflictingDocument));
    // The last byte opens a three-byte sequence in UTF-8 and nothing follows it, so the text
    // cannot be decoded.
    EXPECT_TRUE(failedWith(Plan::identity("caf\xe9"), SyncError::unsafePath));
}

// Adds nothing to the fixture; the separate name only groups the tests that build plans from
// folders.
class MigrationPlanMaking : public MigrationPlanFolders { };

TEST_F(MigrationPlanMaking, TheStateFileNamesTheOwnerOfASharedIdentityAndTheOtherCopyIsRewritten)
{
    const QUuid shared = QUuid::createUuid();
    write(primary() + u"/Work/meeting.md"_qs, recordText(u"Meeting"_qs, u"owned"_qs, shared));
    write(primary() + u"/Work/meeting copy.md"_qs, recordText(u"Meeting"_qs, u"copy"_qs, shared));
    // The state file breaks the tie between the two records: it is kept per identity and holds the
    // path of the record that owns it.
    writeState(shared, primary() + u"/Work/meeting.md"_qs);

    const auto plan = make({ primary() });
    ASSERT_TRUE(plan) << describe(plan);
    const auto* owner = documentAt(*plan, u"Work/meeting.md"_qs);
    const auto* copy = documentAt(*plan, u"Work/meeting copy.md"_qs);
    ASSERT_TRUE(owner && copy);
    EXPECT_EQ(owner->originalIdentity, shared);
    EXPECT_FALSE(owner->replacementIdentity);
    // Equal revisions mean the owner is copied byte for byte, while the other record gets a new
    // identity and so a new revision.
    EXPECT_EQ(owner->destinationRevision, owner->sourceRevision);
    ASSERT_TRUE(copy->replacementIdentity);
    EXPECT_NE(*copy->replacementIdentity, shared);
    // Repeats the rewrite by hand to show that the stored destinationRevision is that of the
    // rewritten bytes and not of the source.
    const auto rewritten
        = Plan::transformed(contents(primary() + u"/Work/meeting copy.md"_qs), copy->replacementIdentity);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(*rewritten, recordText(u"Meeting"_qs, u"copy"_qs, copy->replacementIdentity));
    EXPECT_EQ(copy->destinationRevision, Migration::revision(*rewritten));
    // The plan remembers which state file settled the question and its revision, so
    // validateOwnership() can later tell whether that answer still holds.
    ASSERT_EQ(plan->ownership.size(), 1u);
    EXPECT_EQ(plan->ownership[0].stateFile, stateFile(shared));
    EXPECT_EQ(plan->ownership[0].stateRevision, Migration::revision(contents(stateFile(shared))));
}

TEST_F(MigrationPlanMaking, ASharedIdentityWithoutAClearOwnerIsAConflict)
{
    const QUuid shared = QUuid::createUuid();
    write(primary() + u"/a.md"_qs, recordText(u"A"_qs, u"a"_qs, shared));
    write(primary() + u"/b.md"_qs, recordText(u"B"_qs, u"b"_qs, shared));

    EXPECT_TRUE(failedWith(make({ primary() }), SyncError::conflictingDocument)) << "no state file";
    // The steps share one folder, and each call replaces the state file of the step before. The
    // two records stay as they are until the deleted-folder step.
    writeState(shared, primary() + u"/elsewhere.md"_qs);
    EXPECT_TRUE(failedWith(make({ primary() }), SyncError::conflictingDocument)) << "names neither";
    // A relative path is refused even though a file of that name exists in the root, because
    // nothing says which folder it starts from.
    writeState(shared, u"a.md"_qs);
    EXPECT_TRUE(failedWith(make({ primary() }), SyncError::conflictingDocument)) << "a relative path";
    write(stateFile(shared), "{\"version\":3}");
    EXPECT_FALSE(make({ primary() })) << "no filePath";

    // The owner is now clear, so what remains to refuse is where the other copy lies. The steps
    // below take b.md out of the root and put the same record under .RecentlyDeleted.
    writeState(shared, primary() + u"/a.md"_qs);
    ASSERT_TRUE(QDir().rename(primary() + u"/b.md"_qs, primary() + u"/b-moved.md"_qs));
    write(primary() + u"/.RecentlyDeleted/b.md"_qs, recordText(u"B"_qs, u"b"_qs, shared));
    ASSERT_TRUE(QFile::remove(primary() + u"/b-moved.md"_qs));
    EXPECT_TRUE(failedWith(make({ primary() }), SyncError::conflictingDocument))
        << "a copy in the deleted folder";
}

TEST_F(MigrationPlanMaking, AnOwnerPathWrittenThroughALinkedFolderStillNamesTheOwner)
{
    const QUuid shared = QUuid::createUuid();
    write(primary() + u"/a.md"_qs, recordText(u"A"_qs, u"a"_qs, shared));
    write(primary() + u"/b.md"_qs, recordText(u"B"_qs, u"b"_qs, shared));
    link(home.root(), path(u"linked-home"_qs));
    // The stored path and the scanned path differ as text, so owner and record have to be matched
    // after links are resolved. The owner here is b.md, so simply taking the first file by name
    // would fail.
    writeState(shared, path(u"linked-home/Local/b.md"_qs));

    const auto plan = make({ primary() });
    ASSERT_TRUE(plan) << describe(plan);
    EXPECT_FALSE(documentAt(*plan, u"b.md"_qs)->replacementIdentity);
    EXPECT_TRUE(documentAt(*plan, u"a.md"_qs)->replacementIdentity);
}

TEST_F(MigrationPlanMaking, ADailyFileOfBothRootsGetsACollisionNameInThePrimary)
{
    // The second root ends in the folder name 短录音, and its files go to a folder of that name in
    // the destination. The primary root has the same folder and day, so both records want one
    // path.
    const QString shortRoot = path(u"Short/短录音"_qs);
    write(shortRoot + u"/2024-05-01.md"_qs, recordText(u"May 1"_qs, u"secondary"_qs, std::nullopt));
    write(primary() + u"/短录音/2024-05-01.md"_qs, recordText(u"May 1"_qs, u"primary"_qs, std::nullopt));

    const auto plan = make({ primary(), shortRoot });
    ASSERT_TRUE(plan) << describe(plan);
    // The last argument is the index of the root. The file of the second root keeps the plain
    // name, and the one in the primary gives way.
    EXPECT_EQ(documentAt(*plan, u"2024-05-01.md"_qs, 1)->destinationRelativePath, u"短录音/2024-05-01.md"_qs);
    const QString renamed = documentAt(*plan, u"短录音/2024-05-01.md"_qs)->destinationRelativePath;
    // The day stays at the front of the new name and eight uppercase hex digits are added, so the
    // text differs between records while the file still sorts by date.
    EXPECT_TRUE(
        QRegularExpression(u"^短录音/2024-05-01（迁入副本-[0-9A-F]{8}）\\.md$"_qs).match(renamed).hasMatch())
        << renamed.toStdString();

    // The second argument is the earlier plan. Picking a new name here would leave a copy already
    // made under the old name that no plan accounts for.
    const auto again = make({ primary(), shortRoot }, &*plan);
    ASSERT_TRUE(again) << describe(again);
    EXPECT_EQ(documentAt(*again, u"短录音/2024-05-01.md"_qs)->destinationRelativePath, renamed)
        << "a re-made plan keeps the name chosen before";
}

TEST_F(MigrationPlanMaking, OtherClashesOfOnePathAreConflicts)
{
    // Each case breaks one condition of the renaming allowed above: a real calendar day, a
    // short-record folder, and no session marker in the primary's file.
    struct Case {
        const char* name;
        QString folder;
        QString file;
        bool primaryMarker;
    };
    const std::vector<Case> cases {
        { "not a calendar day", u"短录音"_qs, u"2024-02-30.md"_qs, false },
        { "not a short-record folder", u"Notes"_qs, u"2024-05-01.md"_qs, false },
        { "a session marker", u"Short Records"_qs, u"2024-05-01.md"_qs, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own base folder, so files from an earlier one cannot add a second
        // clash.
        const QString base = path(QString::fromUtf8(c.name));
        const QString local = base + u"/Local"_qs;
        const QString other = base + u"/Short/"_qs + c.folder;
        write(other + QLatin1Char('/') + c.file, recordText(u"Day"_qs, u"secondary"_qs, std::nullopt));
        write(local + QLatin1Char('/') + c.folder + QLatin1Char('/') + c.file,
            recordText(u"Day"_qs, u"primary"_qs,
                c.primaryMarker ? std::optional(QUuid::createUuid()) : std::nullopt));
        const auto plan = Plan::make(
            { local, other }, base + u"/Cloud"_qs, sessions(), u"s"_qs, guide(), nullptr, contextOK);
        EXPECT_TRUE(failedWith(plan, SyncError::conflictingDocument)) << describe(plan);
    }
}

TEST_F(MigrationPlanMaking, AReMadePlanKeepsItsReplacementIdentities)
{
    const QUuid shared = QUuid::createUuid();
    write(primary() + u"/a.md"_qs, recordText(u"A"_qs, u"a"_qs, shared));
    write(primary() + u"/b.md"_qs, recordText(u"B"_qs, u"b"_qs, shared));
    writeState(shared, primary() + u"/a.md"_qs);
    const auto first = make({ primary() });
    ASSERT_TRUE(first) << describe(first);
    // Passing the first plan back must reproduce it in full. A new replacement identity would
    // change the bytes expected at a copy already written, and staging refuses a replan that does
    // that.
    const auto again = make({ primary() }, &*first);
    ASSERT_TRUE(again) << describe(again);
    EXPECT_EQ(documentAt(*again, u"b.md"_qs)->replacementIdentity,
        documentAt(*first, u"b.md"_qs)->replacementIdentity);
    EXPECT_EQ(*again, *first);
    // Without an earlier plan the identity is newly generated, so the equality above comes from
    // the plan passed in and not from a value derived from the file.
    const auto fresh = make({ primary() });
    EXPECT_NE(documentAt(*fresh, u"b.md"_qs)->replacementIdentity,
        documentAt(*first, u"b.md"_qs)->replacementIdentity);
}

TEST_F(MigrationPlanMaking, AnUneditedStarterGuideIsSkippedOnlyWhereALibraryExists)
{
    // Starts with a blank line and indentation and uses CRLF, yet still counts as unedited, so the
    // comparison has to overlook line endings and surrounding white space.
    write(primary() + u"/guide.md"_qs,
        recordText(
            u"Guide"_qs, u"\r\n  Welcome to Velmora.\r\nHold the key to dictate.\r\n"_qs, starterGuideID()));
    write(primary() + u"/note.md"_qs, recordText(u"Note"_qs, u"n"_qs, std::nullopt));

    const auto empty = make({ primary() });
    ASSERT_TRUE(empty) << describe(empty);
    EXPECT_FALSE(documentAt(*empty, u"guide.md"_qs)->skipCopyForExistingCloudStarterGuide)
        << "an empty destination";

    // A single hidden file is enough to make the destination a library; no ordinary record is
    // needed.
    write(destination() + u"/.velmora-folders.md"_qs, "folders\n");
    const auto library = make({ primary() });
    ASSERT_TRUE(library) << describe(library);
    EXPECT_TRUE(documentAt(*library, u"guide.md"_qs)->skipCopyForExistingCloudStarterGuide);
    EXPECT_FALSE(documentAt(*library, u"note.md"_qs)->skipCopyForExistingCloudStarterGuide);

    // Keeps the guide's identity but changes its text. Identity alone must not cause a skip, or
    // the user's notes in the guide would not be copied.
    write(primary() + u"/guide.md"_qs,
        recordText(u"Guide"_qs, u"Welcome to Velmora. My notes."_qs, starterGuideID()));
    const auto edited = make({ primary() });
    ASSERT_TRUE(edited) << describe(edited);
    EXPECT_FALSE(documentAt(*edited, u"guide.md"_qs)->skipCopyForExistingCloudStarterGuide);
}

TEST_F(MigrationPlanMaking, MissingRootsAddNothingAndUnreadableSourcesStopThePlan)
{
    write(primary() + u"/a.md"_qs, recordText(u"A"_qs, u"a"_qs, std::nullopt));
    // The second root is never created. It stays in the list of roots but contributes no
    // documents.
    const auto plan = make({ primary(), path(u"Short/短錄音"_qs) });
    ASSERT_TRUE(plan) << describe(plan);
    ASSERT_EQ(plan->documents.size(), 1u);
    EXPECT_FALSE(plan->documents[0].originalIdentity) << "no marker, no identity";

    // One unreadable file stops the whole plan rather than being left out, which would lose it
    // without notice.
    write(primary() + u"/bad.md"_qs, "caf\xe9\n");
    EXPECT_TRUE(failedWith(make({ primary() }), SyncError::unsafePath));

    int calls = 0;
    const auto stopped = Plan::make({ primary() }, destination(), sessions(), u"s"_qs, guide(), nullptr, [&] {
        ++calls;
        return Result<void>(std::unexpected(Error(SyncError::accountUnavailable)));
    });
    EXPECT_TRUE(failedWith(stopped, SyncError::accountUnavailable));
    // One call means that the plan stops at the first refusal and does not go on to read the
    // sources.
    EXPECT_EQ(calls, 1);
}

// A marker whose identity does not read (a space after the colon, as a
// hand edit leaves it, or a cut identity), in the cloud folder or in a
// local root, is no identity: the record is copied as unmarked text, and
// switching sync on is not stopped by it.
TEST_F(MigrationPlanMaking, AMarkerWhoseIdentityDoesNotReadIsUnmarkedText)
{
    const QString id = UuidText::format(QUuid::createUuid());
    // The first text has a space between the colon and a complete identity; the second keeps just
    // the first 20 characters of it.
    const QList<QByteArray> malformed {
        (u"# Trip\n\n## Transcript\n\nnotes\n\n<!-- velmora-session: "_qs + id + u" -->\n"_qs).toUtf8(),
        (u"# Trip\n\n## Transcript\n\nnotes\n\n<!-- velmora-session:"_qs + id.left(20) + u" -->\n"_qs).toUtf8(),
    };
    for (const QByteArray& bytes : malformed) {
        SCOPED_TRACE(bytes.toStdString());
        const auto identity = Plan::identity(bytes);
        ASSERT_TRUE(identity) << describe(identity);
        EXPECT_FALSE(*identity);

        QDir(primary()).removeRecursively();
        QDir(destination()).removeRecursively();
        // The same bytes lie in the destination and in the root under different paths, so make()
        // meets the marker in both scans. Only the file in the root becomes a document, hence the
        // count of one.
        write(destination() + u"/Trip.md"_qs, bytes);
        write(primary() + u"/Work/Trip.md"_qs, bytes);
        const auto plan = make({ primary() });
        ASSERT_TRUE(plan) << describe(plan);
        ASSERT_EQ(plan->documents.size(), 1u);
        EXPECT_FALSE(plan->documents[0].originalIdentity);
    }
}

// A record another program appended to after its marker still names its
// session, as the long-session archive reads it.
TEST_F(MigrationPlanMaking, ARecordWithTextAfterItsMarkerKeepsItsIdentity)
{
    const QUuid id = QUuid::createUuid();
    // The extra paragraph moves the marker away from the end of the file, so the reader cannot
    // expect it to be the last line.
    const QByteArray appended = recordText(u"Trip"_qs, u"notes"_qs, id) + "A paragraph appended.\n";
    const auto identity = Plan::identity(appended);
    ASSERT_TRUE(identity) << describe(identity);
    EXPECT_EQ(*identity, id);
    write(primary() + u"/Trip.md"_qs, appended);
    const auto plan = make({ primary() });
    ASSERT_TRUE(plan) << describe(plan);
    ASSERT_EQ(plan->documents.size(), 1u);
    EXPECT_EQ(plan->documents[0].originalIdentity, id);
}

// Groups the checks made on a finished plan, when the files may have changed since it was made.
class MigrationPlanValidation : public MigrationPlanFolders { };

TEST_F(MigrationPlanValidation, DescendantsAndOverlapsAreJudgedByText)
{
    // Covers an empty part, a leading and a trailing slash, and parts that are exactly one or two
    // dots. The paths need not exist, because the text alone decides.
    for (const char* bad : { "a//b.md", "/a.md", "a/", "a/./b.md", "a/../b.md", "", "..", "." })
        EXPECT_TRUE(failedWith(Plan::descendant(QString::fromUtf8(bad), u"/root"_qs), SyncError::unsafePath))
            << bad;
    EXPECT_EQ(
        Plan::descendant(u"a/.hidden/b.md"_qs, u"/root"_qs).value_or(QString()), u"/root/a/.hidden/b.md"_qs);
    // Two dots inside a longer name are allowed; a search for ".." anywhere in the path would
    // wrongly refuse this file.
    EXPECT_EQ(Plan::descendant(u"a/b..md"_qs, u"/root"_qs).value_or(QString()), u"/root/a/b..md"_qs);

    // "/ab" begins with the text "/a" but is a sibling folder, so the comparison has to stop at a
    // slash. The next lines check both directions and equality.
    EXPECT_FALSE(Plan::overlaps(u"/a"_qs, u"/ab"_qs));
    EXPECT_TRUE(Plan::overlaps(u"/a"_qs, u"/a/b"_qs));
    EXPECT_TRUE(Plan::overlaps(u"/a/b"_qs, u"/a"_qs));
    EXPECT_TRUE(Plan::overlaps(u"/a"_qs, u"/a"_qs));
}

TEST_F(MigrationPlanValidation, ASourceSetThatChangedFailsTheSourceCheck)
{
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // Adding, removing, moving and editing are separate cases because each defeats a different
    // shortcut: the moved file, for instance, leaves both the number of files and their bytes the
    // same.
    const std::vector<Case> cases {
        { "a file added", [this] { write(primary() + u"/new.md"_qs, "n\n"); } },
        { "a file removed", [this] { QFile::remove(primary() + u"/b.md"_qs); } },
        { "a file moved", [this] { QDir().rename(primary() + u"/b.md"_qs, primary() + u"/c.md"_qs); } },
        { "a file edited", [this] { write(primary() + u"/b.md"_qs, "edited\n"); } },
        { "the guide edited", [this] { write(primary() + u"/guide.md"_qs, "edited\n"); } },
        { "the root gone", [this] { QDir(primary()).removeRecursively(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are rebuilt for every case, since the last change would otherwise still be
        // there when the next plan is made.
        QDir(primary()).removeRecursively();
        QDir(destination()).removeRecursively();
        write(primary() + u"/a.md"_qs, "a\n");
        write(primary() + u"/b.md"_qs, "b\n");
        write(primary() + u"/guide.md"_qs,
            recordText(u"G"_qs, u"Welcome to Velmora.\nHold the key to dictate."_qs, starterGuideID()));
        // Makes the destination a library so that the guide gets its skip flag. The case that
        // edits the guide then shows that a record which is not copied is still watched.
        write(destination() + u"/.velmora-lexicon.md"_qs, "lexicon\n");
        const auto plan = make({ primary() });
        ASSERT_TRUE(plan) << describe(plan);
        ASSERT_TRUE(documentAt(*plan, u"guide.md"_qs)->skipCopyForExistingCloudStarterGuide);
        const auto before = plan->validateSources(contextOK);
        ASSERT_TRUE(before) << describe(before);
        // The result is keyed by root and counts the skipped guide along with a.md and b.md.
        EXPECT_EQ(before->at(primary()).size(), 3u);
        c.change();
        EXPECT_TRUE(failedWith(plan->validateSources(contextOK), SyncError::sourceChanged));
    }
}

TEST_F(MigrationPlanValidation, ARootWithoutDocumentsMayBeGoneAndAReadPlanWithOnePathTwiceIsRefused)
{
    write(primary() + u"/a.md"_qs, "a\n");
    // The second root does not exist and has no documents, so its absence contradicts nothing. A
    // root that did supply documents must still be there, as the test above shows.
    auto plan = make({ primary(), path(u"Short/Short Records"_qs) });
    ASSERT_TRUE(plan) << describe(plan);
    EXPECT_TRUE(plan->validateSources(contextOK));

    Plan doubled = *plan;
    // Added after the plan was made so that the second document has a real source with a matching
    // revision. What is left to object to is that both documents share one destination path, which
    // make() would not produce itself.
    write(primary() + u"/b.md"_qs, "b\n");
    doubled.documents.push_back(doubled.documents[0]);
    doubled.documents[1].sourceRelativePath = u"b.md"_qs;
    doubled.documents[1].sourceRevision = doubled.documents[1].destinationRevision
        = Migration::revision("b\n");
    EXPECT_TRUE(failedWith(doubled.validateSources(contextOK), SyncError::conflictingDocument));
    EXPECT_TRUE(failedWith(doubled.validateDestinations(), SyncError::conflictingDocument));

    Plan outOfRange = *plan;
    // There are two roots, so 0 and 1 are the valid indexes. A plan read from disk can hold any
    // number, and this one must be refused before it is used to look up a root.
    outOfRange.documents[0].sourceRoot = 2;
    EXPECT_TRUE(failedWith(outOfRange.validateSources(contextOK), SyncError::unsafePath));
}

TEST_F(MigrationPlanValidation, ADestinationThatContradictsThePlanIsAConflict)
{
    const QUuid identity = QUuid::createUuid();
    write(primary() + u"/a.md"_qs, recordText(u"A"_qs, u"a"_qs, identity));
    const auto plan = make({ primary() });
    ASSERT_TRUE(plan) << describe(plan);

    // Having the planned bytes already in place is the normal state of a resumed run, so it must
    // not count as a conflict.
    write(destination() + u"/a.md"_qs, contents(primary() + u"/a.md"_qs));
    EXPECT_TRUE(plan->validateDestinations()) << "exactly the planned bytes";
    write(destination() + u"/a.md"_qs, recordText(u"A"_qs, u"other"_qs, std::nullopt));
    EXPECT_TRUE(failedWith(plan->validateDestinations(), SyncError::conflictingDocument));

    QFile::remove(destination() + u"/a.md"_qs);
    // The planned path is free again, but the same identity sits under another name. Copying now
    // would leave two records with one identity in the library.
    write(destination() + u"/renamed.md"_qs, recordText(u"A"_qs, u"a"_qs, identity));
    EXPECT_TRUE(failedWith(plan->validateDestinations(), SyncError::conflictingDocument))
        << "its identity elsewhere";
}

TEST_F(MigrationPlanValidation, OwnershipFailsForAChangedStateFileAndAnUnsafeDestinationPath)
{
    const QUuid shared = QUuid::createUuid();
    write(primary() + u"/a.md"_qs, recordText(u"A"_qs, u"a"_qs, shared));
    write(primary() + u"/b.md"_qs, recordText(u"B"_qs, u"b"_qs, shared));
    writeState(shared, primary() + u"/a.md"_qs);
    const auto plan = make({ primary() });
    ASSERT_TRUE(plan) << describe(plan);
    EXPECT_TRUE(plan->validateOwnership());

    // One added space leaves the JSON meaning the same and still fails, because the revision
    // covers the bytes of the file and not the owner it names.
    write(stateFile(shared), contents(stateFile(shared)) + " ");
    EXPECT_TRUE(failedWith(plan->validateOwnership(), SyncError::sourceChanged))
        << "rewritten, same filePath";
    QFile::remove(stateFile(shared));
    EXPECT_TRUE(failedWith(plan->validateOwnership(), SyncError::sourceChanged)) << "gone";

    // The state file is gone by now, so ownership is cleared to keep that from failing first. The
    // destination path is then the only thing left to refuse.
    Plan unsafe = *plan;
    unsafe.ownership.clear();
    unsafe.documents[0].destinationRelativePath = u"../escape.md"_qs;
    EXPECT_TRUE(failedWith(unsafe.validateOwnership(), SyncError::unsafePath));
    // Puts the path right again so that the next refusal can only come from the state file, which
    // lies outside the sessions folder. That file does not exist either, yet the error must be
    // about its place and not about a change.
    unsafe.documents[0].destinationRelativePath = u"a.md"_qs;
    unsafe.ownership = { { path(u"elsewhere/record-archive.json"_qs), QString(64, u'0') } };
    EXPECT_TRUE(failedWith(unsafe.validateOwnership(), SyncError::unsafePath));
}

} // namespace
} // namespace velmora::test
