/*
 * Checks the three-way merge of a record, where a base, a local and a current version give either
 * one merged record or a conflict. Small builders assemble each document from its title, raw text,
 * metadata and surrounding text, and the texts are parsed before they are merged. Changes to
 * different pieces are combined where the structure allows it, and the results are mostly compared
 * as whole Markdown text, so a piece taken from the wrong side shows. Where the structure is in
 * doubt, the expected answer is a conflict.
 */
#include "VelmoraRecords/document/RecordBaseMerge.h"

#include "support/QtPrinters.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace Qt::StringLiterals;
using TitleSource = MarkdownRecord::TitleSource;

// The identity line below spells out the same identifier. The two literals have to stay in step,
// because documents are built with the line and parsed with this value.
const QUuid kID = QUuid::fromString(u"0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9"_s);
const QString kIdentity = u"<!-- velmora-session:0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9 -->"_s;

QDateTime ms(qint64 value)
{
    return QDateTime::fromMSecsSinceEpoch(value, QTimeZone::utc());
}

// The creation date and the manual flag are fixed, so two of these lines can differ only in
// modification date, title source and title. A case that changes the heading passes the same title
// here, as a record holds it in both places.
QString meta(qint64 modified, std::optional<TitleSource> source = TitleSource::system,
    const QString& title = u"Plan"_s)
{
    return MarkdownRecord::metadataLine(ms(1000), ms(modified), false, source, title);
}

// A record document with everything around the title and the raw text
// given, so each case shows which piece it changes.
QString document(const QString& title, const QString& raw, const QString& metadata,
    const QString& beforeRaw = u"\n\n## 原文\n\n"_s, const QString& beforeTitle = QString())
{
    return beforeTitle + u"# "_s + title + beforeRaw + raw + u"\n\n"_s + metadata + u'\n' + kIdentity + u'\n';
}

// ASSERT_TRUE cannot be used in a function that returns a value, so a failed parse is reported
// with EXPECT_TRUE and an empty record is returned for the test to go on with.
MarkdownRecord record(const QString& text, const QUuid& id = kID)
{
    auto parsed = MarkdownRecord::parse(text, id, ms(1), ms(2));
    EXPECT_TRUE(parsed.has_value()) << text.toStdString();
    return parsed.value_or(MarkdownRecord(id, {}, {}, ms(1), ms(2), false, std::nullopt));
}

// Not all pairs of separate changes combine. A raw edit against a new section between title and
// raw text is a conflict, while a title edit against new text above the title merges.
TEST(RecordBaseMerge, PiecesChangedOnOneOrBothSides)
{
    // The common ancestor of most rows. The dates show where metadata came from: 2000 is the base,
    // 9000 the local version, and 5000 or 3000 the current one.
    const QString base = document(u"Plan"_s, u"line one\nline two"_s, meta(2000));
    // Stands for the whole stretch between title and raw text, so it has to repeat the raw heading
    // after the added section.
    const QString summary = u"\n\n## Summary\n\nadded\n\n## 原文\n\n"_s;
    // A new date alone counts as no change: in the first two rows the side with nothing but a new
    // date gives way and the other is taken whole. With the raw text changed here and the title
    // there, the metadata comes with the title and is dated 5000. When both sides made the same
    // raw edit, the current version stands although its date is the earlier one.
    const struct {
        const char* name;
        QString base;
        QString local;
        QString current;
        std::optional<QString> merged; // none: conflict
    } cases[] = {
        { "local changed only its date", base, document(u"Plan"_s, u"line one\nline two"_s, meta(9000)),
            document(u"Other"_s, u"all new"_s, meta(5000, TitleSource::ai, u"Other"_s), summary),
            document(u"Other"_s, u"all new"_s, meta(5000, TitleSource::ai, u"Other"_s), summary) },
        { "current unchanged but for its date", base, document(u"Plan"_s, u"edited"_s, meta(9000)),
            document(u"Plan"_s, u"line one\nline two"_s, meta(3000)),
            document(u"Plan"_s, u"edited"_s, meta(9000)) },
        { "raw here, title there", base, document(u"Plan"_s, u"edited"_s, meta(9000)),
            document(u"Retitled"_s, u"line one\nline two"_s, meta(5000, TitleSource::ai, u"Retitled"_s)),
            document(u"Retitled"_s, u"edited"_s, meta(5000, TitleSource::ai, u"Retitled"_s)) },
        { "raw here, a new section there", base, document(u"Plan"_s, u"edited"_s, meta(9000)),
            document(u"Plan"_s, u"line one\nline two"_s, meta(5000), summary), std::nullopt },
        { "same raw on both sides", base, document(u"Plan"_s, u"same"_s, meta(9000)),
            document(u"Plan"_s, u"same"_s, meta(5000)), document(u"Plan"_s, u"same"_s, meta(5000)) },
        { "different raw on both sides", base, document(u"Plan"_s, u"mine"_s, meta(9000)),
            document(u"Plan"_s, u"theirs"_s, meta(5000)), std::nullopt },
        { "different titles", base,
            document(u"Mine"_s, u"line one\nline two"_s, meta(9000, TitleSource::user, u"Mine"_s)),
            document(u"Theirs"_s, u"line one\nline two"_s, meta(5000, TitleSource::user, u"Theirs"_s)),
            std::nullopt },
        { "same title and provenance, raw changed here", base,
            document(u"Both"_s, u"edited"_s, meta(9000, TitleSource::user, u"Both"_s)),
            document(u"Both"_s, u"line one\nline two"_s, meta(5000, TitleSource::user, u"Both"_s)),
            document(u"Both"_s, u"edited"_s, meta(9000, TitleSource::user, u"Both"_s)) },
        { "text above the title there, title here", base,
            document(u"Mine"_s, u"line one\nline two"_s, meta(9000, TitleSource::user, u"Mine"_s)),
            document(u"Plan"_s, u"line one\nline two"_s, meta(5000), u"\n\n## 原文\n\n"_s, u"Above\n\n"_s),
            document(u"Mine"_s, u"line one\nline two"_s, meta(9000, TitleSource::user, u"Mine"_s),
                u"\n\n## 原文\n\n"_s, u"Above\n\n"_s) },
        // At most two line feeds belong to the layout; a third is raw text.
        { "raw text ending in blank lines", base, document(u"Plan"_s, u"edited\n"_s, meta(9000)),
            document(u"Retitled"_s, u"line one\nline two"_s, meta(5000, TitleSource::ai, u"Retitled"_s)),
            document(u"Retitled"_s, u"edited\n"_s, meta(5000, TitleSource::ai, u"Retitled"_s)) },
        { "merged paragraphs heading", document(u"Plan"_s, u"a"_s, meta(2000), u"\n\n## 合并段落\n\n"_s),
            document(u"Plan"_s, u"b"_s, meta(9000), u"\n\n## 合并段落\n\n"_s),
            document(u"New"_s, u"a"_s, meta(5000, TitleSource::ai, u"New"_s), u"\n\n## 合并段落\n\n"_s),
            document(u"New"_s, u"b"_s, meta(5000, TitleSource::ai, u"New"_s), u"\n\n## 合并段落\n\n"_s) },
        { "transcript heading", document(u"Plan"_s, u"a"_s, meta(2000), u"\n\n## Transcript\n\n"_s),
            document(u"Plan"_s, u"b"_s, meta(9000), u"\n\n## Transcript\n\n"_s),
            document(u"New"_s, u"a"_s, meta(5000, TitleSource::ai, u"New"_s), u"\n\n## Transcript\n\n"_s),
            document(u"New"_s, u"b"_s, meta(5000, TitleSource::ai, u"New"_s), u"\n\n## Transcript\n\n"_s) },
        // "###" names no raw section, so there is no structure to merge along.
        { "three number signs", document(u"Plan"_s, u"a"_s, meta(2000), u"\n\n### 原文\n\n"_s),
            document(u"Plan"_s, u"b"_s, meta(9000), u"\n\n### 原文\n\n"_s),
            document(u"New"_s, u"a"_s, meta(5000, TitleSource::ai, u"New"_s), u"\n\n### 原文\n\n"_s),
            std::nullopt },
    };
    for (const auto& c : cases) {
        const auto merged = RecordBaseMerge::merge(record(c.base), record(c.local), record(c.current));
        if (!c.merged) {
            // Comparing with the error itself fails both for a merge that went through and for one
            // refused for another reason.
            EXPECT_EQ(merged, std::unexpected(RecordLibraryError::conflict())) << c.name;
            continue;
        }
        ASSERT_TRUE(merged.has_value()) << c.name;
        EXPECT_EQ(merged->markdown(), *c.merged) << c.name;
        EXPECT_EQ(merged->id(), kID) << c.name;
    }
}

// Looks at the accessors, since a result with the right text could still hold values copied from
// one of the inputs.
TEST(RecordBaseMerge, TheMergedRecordTakesItsValuesFromTheMergedMetadata)
{
    const MarkdownRecord base = record(document(u"Plan"_s, u"raw"_s, meta(2000)));
    const MarkdownRecord local = record(document(u"Plan"_s, u"edited"_s, meta(9000)));
    const MarkdownRecord current
        = record(document(u"Retitled"_s, u"raw"_s, meta(5000, TitleSource::ai, u"Retitled"_s)));
    const auto merged = RecordBaseMerge::merge(base, local, current);
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->rawText(), u"edited"_s);
    EXPECT_EQ(merged->title(), u"Retitled"_s);
    EXPECT_EQ(merged->titleSource(), TitleSource::ai);
    // The title change brought the current metadata along, so the date is its 5000 and not the
    // later 9000 of the local version.
    EXPECT_EQ(merged->modifiedAt(), ms(5000));
}

TEST(RecordBaseMerge, AmbiguousFencesAndDisagreeingReadingsRefuse)
{
    // In each row the local version edits the raw text and the current one the title, a pair that
    // merges in a plain document. The refusal therefore comes from the text in front. A fence-like
    // line that does not close the open fence counts as doubt here, even where Markdown would take
    // it for code.
    const struct {
        const char* name;
        QString beforeTitle;
        QString beforeRaw;
    } cases[] = {
        { "closing fence with text after it", {}, u"\n\n## Summary\n\n```\ncode\n``` more\n\n## 原文\n\n"_s },
        { "tilde line in a backtick fence", {}, u"\n\n## Summary\n\n```\n~~~\n```\n\n## 原文\n\n"_s },
        { "shorter closing run", {}, u"\n\n## Summary\n\n````\ncode\n```\n````\n\n## 原文\n\n"_s },
        // The record's display title takes the fenced line, the structure the real one.
        { "title line in a fence above the title", u"```\n# Fenced\n```\n"_s, u"\n\n## 原文\n\n"_s },
    };
    for (const auto& c : cases) {
        // All three versions share the doubtful text, so it is not a change in itself.
        const MarkdownRecord base
            = record(document(u"Plan"_s, u"raw"_s, meta(2000), c.beforeRaw, c.beforeTitle));
        const MarkdownRecord local
            = record(document(u"Plan"_s, u"edited"_s, meta(9000), c.beforeRaw, c.beforeTitle));
        const MarkdownRecord current = record(document(
            u"Other"_s, u"raw"_s, meta(5000, TitleSource::ai, u"Other"_s), c.beforeRaw, c.beforeTitle));
        EXPECT_EQ(
            RecordBaseMerge::merge(base, local, current), std::unexpected(RecordLibraryError::conflict()))
            << c.name;
    }

    // A well-formed longer fence closes and the merge goes ahead.
    const QString fenced = u"\n\n## Summary\n\n````\ncode\n## 原文\n````  \n\n## 原文\n\n"_s;
    // The raw heading inside the fence is code and must not be taken for the start of the raw
    // text, which begins after the second one. Spaces after the closing run do no harm.
    const auto merged = RecordBaseMerge::merge(record(document(u"Plan"_s, u"raw"_s, meta(2000), fenced)),
        record(document(u"Plan"_s, u"edited"_s, meta(9000), fenced)),
        record(document(u"Other"_s, u"raw"_s, meta(5000, TitleSource::ai, u"Other"_s), fenced)));
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->markdown(),
        document(u"Other"_s, u"edited"_s, meta(5000, TitleSource::ai, u"Other"_s), fenced));
}

TEST(RecordBaseMerge, UnknownMetadataIsOneOpaqueValue)
{
    // The extra key makes this metadata the merge does not know, so it cannot set the date apart
    // from the rest as it does for lines built by meta().
    const QString unknown = u"<!-- velmora-record-metadata:"_s
        + QString::fromLatin1(QByteArray(
            R"({"createdAt":1000,"extra":true,"isManualNote":false,"modifiedAt":2000,"version":1})")
                                  .toBase64())
        + u" -->"_s;
    const MarkdownRecord base = record(document(u"Plan"_s, u"raw"_s, unknown));
    const MarkdownRecord current = record(document(u"Other"_s, u"raw"_s, unknown));

    // Rewriting the comment, if only for the date, changes the opaque value.
    const MarkdownRecord dated = base.updating(u"Plan"_s, u"raw"_s, ms(9000));
    // Title and raw text are those of the base. With known metadata this version would count as
    // unchanged and the current one would be taken.
    EXPECT_EQ(RecordBaseMerge::merge(base, dated, current), std::unexpected(RecordLibraryError::conflict()));

    // Left alone, the comment comes through byte for byte.
    const MarkdownRecord edited = record(document(u"Plan"_s, u"edited"_s, unknown));
    const auto merged = RecordBaseMerge::merge(base, edited, current);
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->markdown(), document(u"Other"_s, u"edited"_s, unknown));
}

// The plain texts have no raw section to merge along, so the outcome rests on whole versions.
TEST(RecordBaseMerge, PlainFilesAndIdentities)
{
    const MarkdownRecord plain = record(u"# Notes\n\ntext\n"_s);
    const MarkdownRecord plainEdited = record(u"# Notes\n\nmore text\n"_s);
    const MarkdownRecord plainChanged = record(u"# Notes\n\nchanged on disk\n"_s);
    // The local version is the base itself, and the change on disk still gives a conflict. Only
    // the reverse, a current version equal to the base, lets the local text through below.
    EXPECT_EQ(
        RecordBaseMerge::merge(plain, plain, plainChanged), std::unexpected(RecordLibraryError::conflict()));
    const auto unchangedFile = RecordBaseMerge::merge(plain, plainEdited, plain);
    ASSERT_TRUE(unchangedFile.has_value());
    EXPECT_EQ(unchangedFile->markdown(), plainEdited.markdown());

    const QUuid other = QUuid::fromString(u"ffffffff-0000-4000-8000-000000000001"_s);
    const QString text = document(u"Plan"_s, u"raw"_s, meta(2000));
    // The current record has another identity, so it is no later version of the same record, even
    // though local and base agree.
    EXPECT_EQ(RecordBaseMerge::merge(record(text), record(text), record(u"# x\n"_s, other)),
        std::unexpected(RecordLibraryError::conflict()));

    // A version that cannot be read passes its error on.
    const MarkdownRecord broken = record(text).updating(u"Plan"_s, u"raw\n"_s + kIdentity, ms(9000));
    // The raw text of the broken version contains an identity line besides the document's own. The
    // current version equals the base, yet the local one is not simply taken over: its own error
    // is returned, not a conflict.
    EXPECT_EQ(RecordBaseMerge::merge(record(text), broken, record(text)),
        std::unexpected(RecordLibraryError::invalidDocument()));
}

} // namespace
} // namespace velmora
