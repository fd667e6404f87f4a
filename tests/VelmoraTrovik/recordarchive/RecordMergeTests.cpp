/*
 * Tests the merge of two versions of a record, the file as found on disk ("external") and the one
 * the application renders ("app"). A helper turns a few text parts into Markdown and parses it, so
 * the merge gets real parsed documents. The three-way merge compares each side with its own
 * baseline of section hashes and picks a winner per component. The legacy merge has no baselines
 * and decides by what is empty and by whether a title is a default one.
 */
#include "RecordArchiveTestSupport.h"

#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "VelmoraBase/dates/Calendar.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace velmora;
using namespace velmora::recordarchivetest;

namespace {

// A null string leaves the section out altogether, heading included, because document() tests
// isNull() and not isEmpty(). Title and raw are written in every case. The defaults give the
// common base from which both sides start.
struct Parts {
    QString title = QStringLiteral("Title");
    QString overview = QStringLiteral("Summary text");
    QString insights = QStringLiteral("### 1. Alpha\n- a");
    QString draft = QStringLiteral("Draft text");
    QString raw = QStringLiteral("Transcript text");
    AppLanguage language = AppLanguage::en;
};

Doc::Document document(const Parts& parts)
{
    // The headings follow parts.language, and the parser has nothing else in this text to tell the
    // language by.
    const auto heading = [&](Doc::Section section) {
        return QStringLiteral("## ") + Doc::headingText(section, parts.language) + QStringLiteral("\n\n");
    };
    QString text = QStringLiteral("# ") + parts.title + QStringLiteral("\n\n");
    if (!parts.overview.isNull())
        text += heading(Doc::Section::overview) + parts.overview + QStringLiteral("\n\n");
    if (!parts.insights.isNull())
        text += heading(Doc::Section::insights) + parts.insights + QStringLiteral("\n\n");
    if (!parts.draft.isNull())
        text += heading(Doc::Section::structured) + parts.draft + QStringLiteral("\n\n");
    text += heading(Doc::Section::raw) + parts.raw + QStringLiteral("\n\n") + marker() + u'\n';
    // The text goes through the real parser rather than filling a Document by hand, so blocks,
    // semantic values and hashes agree with each other.
    std::optional<Doc::Document> parsed = Doc::parse(text, kSessionID);
    // ASSERT macros need a function returning void, so a failed parse is recorded here and an
    // empty document is returned. The test then goes on and fails in its comparisons too.
    EXPECT_TRUE(parsed) << text.toStdString();
    return parsed.value_or(Doc::Document {});
}

} // namespace

TEST(RecordMerge, DecisionTablePerComponent)
{
    const Doc::Document base = document({});
    const Doc::SectionHashes baseline = base.sectionHashes();

    // Pairs an edit of one component with the way to read that component back. The lambdas capture
    // nothing, which is what lets them convert to plain function pointers.
    struct Component {
        const char* name;
        void (*change)(Parts&, const QString&);
        QString (*value)(const Doc::Document&);
    };
    // Each edit appends its text, so the suffixes "E" and "A" give three distinct values: base,
    // external and app. For insights the suffix becomes a heading of its own, as plain text would
    // just lengthen the last bullet.
    const QList<Component> components {
        { "title", [](Parts& p, const QString& s) { p.title += s; },
            [](const Doc::Document& d) { return d.titleBlock; } },
        { "overview", [](Parts& p, const QString& s) { p.overview += s; },
            [](const Doc::Document& d) { return d.sectionBlocks.at(Doc::Section::overview); } },
        { "insights", [](Parts& p, const QString& s) { p.insights += QStringLiteral("\n### ") + s; },
            [](const Doc::Document& d) { return d.sectionBlocks.at(Doc::Section::insights); } },
        { "structured", [](Parts& p, const QString& s) { p.draft += s; },
            [](const Doc::Document& d) { return d.sectionBlocks.at(Doc::Section::structured); } },
        { "raw", [](Parts& p, const QString& s) { p.raw += s; },
            [](const Doc::Document& d) { return d.sectionBlocks.at(Doc::Section::raw); } },
    };
    struct Row {
        bool externalChanged;
        bool appChanged;
        const char* winner; // "external" or "app"
    };
    // The application wins in one row alone, where it changed and the file did not. When both
    // changed, the file wins. When neither did, the two sides are equal and naming "external" is a
    // formality.
    const QList<Row> rows { { false, false, "external" }, { false, true, "app" }, { true, false, "external" },
        { true, true, "external" } };
    for (const Component& component : components) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(component.name) + (row.externalChanged ? " external" : "")
                + (row.appChanged ? " app" : ""));
            Parts externalParts;
            Parts appParts;
            if (row.externalChanged)
                component.change(externalParts, QStringLiteral("E"));
            if (row.appChanged)
                component.change(appParts, QStringLiteral("A"));
            const Doc::Document external = document(externalParts);
            const Doc::Document app = document(appParts);
            // Both sides get the same baseline, as if the file and the application had last agreed
            // on the base document.
            const Doc::MergeResult result = Doc::merge(external, app, baseline, baseline);
            // The conversion to std::string makes this a comparison of text; comparing the const
            // char pointers would compare addresses.
            const Doc::Document& winner = std::string(row.winner) == "app" ? app : external;
            EXPECT_EQ(component.value(result.document), component.value(winner));
            // One component at most differs from the base, so the whole merged document must hash
            // like the winner. This catches a merge that disturbs a component nobody edited.
            EXPECT_EQ(result.document.sectionHashes(),
                std::string(row.winner) == "app" ? app.sectionHashes() : external.sectionHashes());
            // The flag says that the file moved away from its baseline, not that the merge result
            // differs from the application's version. A changed title counts as content too.
            EXPECT_EQ(result.externalContentChanged, row.externalChanged);
            EXPECT_EQ(Doc::hasConcurrentEdits(external, app, baseline, baseline),
                row.externalChanged && row.appChanged);
            // A change in a section must not raise the title flag.
            const bool titleComponent = std::string(component.name) == "title";
            EXPECT_EQ(result.externalTitleChanged, titleComponent && row.externalChanged);
        }
    }
}

TEST(RecordMerge, UserSummaryAndAppInsightsBothSurvive)
{
    const Doc::Document base = document({});
    Parts externalParts;
    externalParts.overview = QStringLiteral("The user's own summary");
    Parts appParts;
    appParts.insights += QStringLiteral("\n\n### 2. Beta\n- new");
    // All the application's headings are now Chinese while its overview text is unchanged.
    appParts.language = AppLanguage::zhCN;
    const Doc::Document external = document(externalParts);
    const Doc::Document app = document(appParts);
    // The user did edit the overview. If the hashes covered the heading, the application's
    // translated overview would count as a change too and this would report a conflict.
    EXPECT_FALSE(Doc::hasConcurrentEdits(external, app, base.sectionHashes(), base.sectionHashes()));
    const Doc::MergeResult result = Doc::merge(external, app, base.sectionHashes(), base.sectionHashes());
    EXPECT_TRUE(result.externalContentChanged);
    EXPECT_EQ(result.document.semantic.overview, u"The user's own summary");
    EXPECT_EQ(result.document.semantic.insights.size(), 2);
    // Sections from the application keep its headings; the language stays
    // the file's.
    EXPECT_TRUE(result.document.sectionBlocks.at(Doc::Section::insights).startsWith(u"## 观点"));
    EXPECT_TRUE(result.document.sectionBlocks.at(Doc::Section::overview).startsWith(u"## Summary"));
    EXPECT_EQ(result.document.language, AppLanguage::en);
    // The merged text mixes English and Chinese headings and must still be a valid record for the
    // next round.
    EXPECT_TRUE(Doc::parse(result.document.text(kSessionID), kSessionID));
}

TEST(RecordMerge, EqualChangesAndDroppedSectionsAndTitles)
{
    const Doc::Document base = document({});
    const Doc::SectionHashes baseline = base.sectionHashes();

    Parts renamed;
    renamed.title = QStringLiteral("Same new title");
    // Both sides left the baseline but arrived at the same title, so there is nothing to resolve.
    EXPECT_FALSE(Doc::hasConcurrentEdits(document(renamed), document(renamed), baseline, baseline));

    Parts noDraft;
    noDraft.draft = QString();
    // Removing a section is a change like any other: the file still matches its baseline, so the
    // application's removal wins and the block disappears.
    const Doc::MergeResult dropped = Doc::merge(base, document(noDraft), baseline, baseline);
    EXPECT_FALSE(dropped.document.sectionBlocks.contains(Doc::Section::structured));
    EXPECT_FALSE(dropped.document.semantic.structuredText);

    const Doc::MergeResult appTitle = Doc::merge(base, document(renamed), baseline, baseline);
    EXPECT_EQ(appTitle.document.titleBlock, u"# Same new title");
    // The title in the result is new, but the change came from the application, so the external
    // flag stays down.
    EXPECT_FALSE(appTitle.externalTitleChanged);

    // Unchanged on both sides, yet the file shows a title the application
    // does not have (the baselines differ).
    const Doc::Document app = document(renamed);
    // The third argument is the baseline of the file and the fourth that of the application.
    // "Title" matches the first and "Same new title" the second, so neither side counts as edited.
    // The file's title is kept, and the title flag alone tells the caller that the application's
    // title is out of step.
    const Doc::MergeResult foreign = Doc::merge(base, app, baseline, app.sectionHashes());
    EXPECT_EQ(foreign.document.semantic.title, u"Title");
    EXPECT_FALSE(foreign.externalContentChanged);
    EXPECT_TRUE(foreign.externalTitleChanged);
}

TEST(RecordMerge, LegacyMergeFillsEmptySectionsAndReplacesDefaultTitles)
{
    test::FakeClock clock;
    // The calendar and startedAt share one time zone, since a default title is built from the
    // start time and must be recognised as belonging to it.
    const Calendar calendar(clock, QTimeZone::systemTimeZone(), QStringLiteral("en_US"));
    const QDateTime startedAt(QDate(2026, 3, 7), QTime(9, 5), QTimeZone::systemTimeZone());

    Parts externalParts;
    // This title is the one generated for startedAt, so it counts as nobody's choice and gives way
    // to "Budget review".
    externalParts.title = LongSessionL10n::defaultLiveTitle(AppLanguage::en, startedAt);
    // A null overview leaves the section out of the file, so the application's "Summary text" has
    // to fill the gap.
    externalParts.overview = QString();
    externalParts.insights = QStringLiteral("### 1. File insight");
    externalParts.draft = QStringLiteral("File draft");
    externalParts.raw = QStringLiteral("File transcript");
    Parts appParts;
    appParts.title = QStringLiteral("Budget review");
    appParts.raw = QStringLiteral("App transcript");
    const Doc::Document external = document(externalParts);
    const Doc::Document app = document(appParts);

    const Doc::MergeResult result = Doc::mergeLegacyExternalEdit(external, app, startedAt, calendar);
    EXPECT_EQ(result.document.semantic.title, u"Budget review");
    EXPECT_EQ(result.document.titleBlock, u"# Budget review");
    EXPECT_EQ(result.document.semantic.overview, u"Summary text");
    EXPECT_EQ(result.document.semantic.insights.front().point, u"File insight");
    // The draft, insights and transcript differ on both sides, and without a baseline the file's
    // text wins in each.
    EXPECT_EQ(result.document.semantic.structuredText, u"File draft");
    EXPECT_EQ(result.document.semantic.rawText, u"File transcript");
    EXPECT_TRUE(result.externalContentChanged);
    // The file's title did differ, but as a default one it is no edit by the user.
    EXPECT_FALSE(result.externalTitleChanged);

    // A real title in the file stays, even against another real one; a
    // default title of the application never replaces it.
    struct Case {
        QString externalTitle;
        QString appTitle;
        QString expected;
        bool titleChanged;
    };
    // "Untitled" stays because it is not a generated default title, though it may look like one.
    // The flag is raised where the file's real title differs from the application's, so the row
    // with equal titles leaves it down.
    const QList<Case> cases {
        { QStringLiteral("My notes"), QStringLiteral("Budget review"), QStringLiteral("My notes"), true },
        { QStringLiteral("Untitled"),
            LongSessionL10n::defaultNeutralSessionTitle(AppLanguage::zhCN, startedAt),
            QStringLiteral("Untitled"), true },
        { QStringLiteral("Same"), QStringLiteral("Same"), QStringLiteral("Same"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.externalTitle.toStdString());
        Parts e;
        e.title = c.externalTitle;
        Parts a;
        a.title = c.appTitle;
        // Apart from the title both documents use the same default parts, so the title rule alone
        // decides the outcome.
        const Doc::MergeResult merged
            = Doc::mergeLegacyExternalEdit(document(e), document(a), startedAt, calendar);
        EXPECT_EQ(merged.document.semantic.title, c.expected);
        EXPECT_EQ(merged.externalTitleChanged, c.titleChanged);
    }

    Parts emptyInsights;
    emptyInsights.insights = QStringLiteral("");
    const Doc::MergeResult filled
        = Doc::mergeLegacyExternalEdit(document(emptyInsights), app, startedAt, calendar);
    // Filling works section by section: the insights are the application's, while the transcript
    // remains the file's "Transcript text" and not "App transcript".
    EXPECT_EQ(filled.document.semantic.insights, app.semantic.insights);
    EXPECT_EQ(filled.document.semantic.rawText, u"Transcript text");
}
