/*
 * Checks the keyword editor, the merge picker, the sheet of unorganized records and the record
 * panel. Pure rules such as splitting names, filtering targets or choosing a form are called
 * directly from case tables, while the rest is driven on live widgets with clicks, keys and
 * scrolling. The callbacks handed to a widget append to local lists or raise a counter, and the
 * assertions read those locals back. The records sheet and the panel get their whole state through
 * setInputs(), so a test changes its Inputs value and must pass it again before the widget can
 * show the change. Widgets are shown before their visibility is checked, and events are run where
 * deletion or layout has to finish first.
 */
#include "MuseumPageTestSupport.h"

#include "VelmoraTrovik/designkit/VLLazyColumn.h"
#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/museum/page/MuseumKeywordSheets.h"
#include "VelmoraTrovik/museum/page/MuseumRecordPanel.h"
#include "VelmoraTrovik/museum/page/MuseumUnorganizedRecordsSheet.h"
#include "VelmoraTrovik/museum/text/MuseumShortRecordingPolicy.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The two contexts differ in language alone, so a text that differs between them comes from
// translation.
const MuseumViewContext kEnglish { AppLanguage::en, VLAppearance::light, false };
const MuseumViewContext kChinese { AppLanguage::zhCN, VLAppearance::light, false };

// Sets only the aliases on top of what keyword() builds. The names go through fromUtf8(), so
// Chinese literals can be passed as plain strings.
MuseumKeyword named(const char* id, const char* name, QStringList aliases = {})
{
    MuseumKeyword made = keyword(QString::fromUtf8(id), QString::fromUtf8(name));
    made.aliases = std::move(aliases);
    return made;
}

// names() flattens both fields into one list: the trimmed name first, then the trimmed aliases
// with blank pieces dropped. The position matters, because saved() takes the first entry as the
// name and the rest as aliases.
TEST(MuseumKeywordEditorTest, NamesSplitAtTheFourSeparatorsOnly)
{
    // The separators are the comma, its two Chinese forms "，" and "、", and the line feed. An alias
    // text of " , ,，、 " therefore falls into blank pieces only and adds nothing. A blank name is
    // the one blank entry that stays, as "", so that the first alias does not slide into the place
    // of the name.
    struct Case {
        const char* name;
        QString typedName;
        QString aliases;
        QStringList names;
    } cases[] {
        { "five words by every separator", QStringLiteral(" cache "),
            QStringLiteral("one, two，three、four\nfive"),
            { "cache", "one", "two", "three", "four", "five" } },
        { "only commas and spaces", QStringLiteral("cache"), QStringLiteral(" , ,，、 "), { "cache" } },
        { "a semicolon keeps one alias", QStringLiteral("cache"), QStringLiteral("hot; cold"), { "cache", "hot; cold" } },
        { "case variants stay", QStringLiteral("cache"), QStringLiteral("Cache, CACHE"), { "cache", "Cache", "CACHE" } },
        { "a carriage return is trimmed at the ends, never split", QStringLiteral("cache\r"),
            QStringLiteral("\rhot\rcold\r"), { "cache", "hot\rcold" } },
        { "a blank name still comes first", QStringLiteral("   "), QStringLiteral("hot"), { "", "hot" } },
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed name
    // tells which row failed.
    for (const Case& test : cases)
        EXPECT_EQ(MuseumKeywordEditor::names(test.typedName, test.aliases), test.names) << test.name;
}

// Two rules make a list valid: the first entry is not blank, and no entry, name or alias, is
// longer than 80 characters.
TEST(MuseumKeywordEditorTest, SaveNeedsANameAndEntriesOfAtMostEightyCharacters)
{
    // The two strings sit on either side of the limit, so an off-by-one in the comparison fails
    // one of their rows.
    const QString eighty(80, u'a');
    const QString eightyOne(81, u'a');
    // Eighty user-perceived characters of two code units each still pass.
    QString wide;
    // Each emoji is a surrogate pair, so wide.size() ends at 160. A limit measured with
    // QString::size() would refuse the "80 emoji" row.
    for (int index = 0; index < 80; ++index)
        wide += QString::fromUtf8("😀");
    struct Case {
        const char* name;
        QStringList names;
        bool valid;
    } cases[] {
        { "blank name", { "" }, false },
        { "81 characters", { eightyOne }, false },
        { "80 characters", { eighty }, true },
        { "80 emoji", { wide }, true },
        { "an alias of 81 characters", { QStringLiteral("cache"), eightyOne }, false },
        { "no aliases", { QStringLiteral("cache") }, true },
    };
    for (const Case& test : cases)
        EXPECT_EQ(MuseumKeywordEditor::isValid(test.names), test.valid) << test.name;
}

// Saving changes the name, the aliases, the enabled flag and the review flag. The id, score,
// automatic selection and colour of an existing keyword must come through untouched.
TEST(MuseumKeywordEditorTest, SavingEnablesTakesOutOfReviewAndKeepsTheRest)
{
    int next = 0;
    // Replaces random ids with a counter, so the first call gives an id ending in 1 and the second
    // one ending in 2. The pattern leaves a single digit for the counter, which is enough for nine
    // ids.
    const MuseumKeywordEditor::IDSource ids = [&] {
        return QUuid(QStringLiteral("{6f1c1d2e-0000-4000-8000-00000000000%1}").arg(++next));
    };
    MuseumKeyword fresh;
    // A keyword that was never saved takes its id from the source during the call, so saving the
    // same blank keyword twice gives two separate keywords.
    const MuseumKeyword first = MuseumKeywordEditor::saved(fresh, { QStringLiteral("design") }, ids);
    const MuseumKeyword second = MuseumKeywordEditor::saved(fresh, { QStringLiteral("design") }, ids);
    // QUuid::toString() gives lower-case letters inside braces by default, while the stored id is
    // upper case without braces. Ids are compared as text, so the form has to stay the same.
    EXPECT_EQ(first.id, QStringLiteral("6F1C1D2E-0000-4000-8000-000000000001")) << "upper-case text form";
    EXPECT_NE(first.id, second.id);

    // Starts disabled and pending, with a value in each optional field checked below, so that a
    // field reset by saving can be told from one that was kept.
    MuseumKeyword candidate = named("cand", "draft");
    candidate.enabled = false;
    candidate.pendingReview = true;
    candidate.discoveryScore = 0.75;
    candidate.automaticallySelected = true;
    candidate.colorSlot = 4;
    // The first entry goes to the name and the others replace the aliases: { "draft", "sketch" }
    // leaves the single alias "sketch".
    const MuseumKeyword saved = MuseumKeywordEditor::saved(
        candidate, { QStringLiteral("draft"), QStringLiteral("sketch") }, ids);
    EXPECT_EQ(saved.id, QStringLiteral("cand"));
    EXPECT_EQ(saved.aliases, QStringList { QStringLiteral("sketch") });
    EXPECT_TRUE(saved.enabled);
    // Compared as an optional, so the flag must hold false; an empty optional would fail here.
    EXPECT_EQ(saved.pendingReview, std::optional<bool>(false));
    EXPECT_EQ(saved.discoveryScore, std::optional<double>(0.75));
    EXPECT_EQ(saved.automaticallySelected, std::optional<bool>(true));
    EXPECT_EQ(saved.colorSlot, std::optional<int>(4));

    // Aliases are joined with ", " in English and "，" in both Chinese forms. names() splits at
    // either one and trims the pieces, so the text shown in the field can be saved again without
    // changing the aliases.
    const QStringList aliases { QStringLiteral("a"), QStringLiteral("b") };
    EXPECT_EQ(MuseumKeywordEditor::joinedAliases(aliases, AppLanguage::en), QStringLiteral("a, b"));
    EXPECT_EQ(MuseumKeywordEditor::joinedAliases(aliases, AppLanguage::zhCN), QStringLiteral("a，b"));
    EXPECT_EQ(MuseumKeywordEditor::joinedAliases(aliases, AppLanguage::zhTW), QStringLiteral("a，b"));
}

TEST(MuseumKeywordEditorTest, TheSheetSavesOnceWaitsForARunningSaveAndEscapeSavesNothing)
{
    QList<MuseumKeyword> saves;
    auto* editor = new MuseumKeywordEditor(MuseumKeyword {}, kEnglish,
        [&](const MuseumKeyword& keyword) { saves.push_back(keyword); }, {});
    // Turns null when the sheet is destroyed. After the save, the end of the sheet is checked
    // through this pointer, since the raw one may dangle by then.
    QPointer<MuseumKeywordEditor> alive(editor);
    EXPECT_EQ(editor->titleLabel()->text(), QStringLiteral("Add keyword"));
    EXPECT_EQ(editor->width(), 420);
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "no name yet";
    editor->setNameText(QStringLiteral("design"));
    editor->setAliasesText(QStringLiteral("layout, UI"));
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    // While an earlier edit is being saved, a save would be dropped.
    editor->setSaving(true);
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    // click() does nothing on a disabled button, so the list must still be empty afterwards.
    editor->saveButton()->click();
    EXPECT_TRUE(saves.isEmpty());
    editor->setSaving(false);
    editor->saveButton()->click();
    // ASSERT stops the test here, because first() on an empty list is not allowed.
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves.first().name, QStringLiteral("design"));
    EXPECT_EQ(saves.first().aliases, (QStringList { QStringLiteral("layout"), QStringLiteral("UI") }));
    EXPECT_FALSE(saves.first().id.isEmpty());
    // Deferred deletion normally waits for control to return to the event loop, which does not
    // happen inside the test. Sending the posted DeferredDelete events by hand makes it happen
    // now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull()) << "saving closes the sheet";

    // An existing keyword in Chinese; Escape closes without a save.
    auto* existing = new MuseumKeywordEditor(named("k1", "缓存", { "cache", "Cache" }), kChinese,
        [&](const MuseumKeyword& keyword) { saves.push_back(keyword); }, {});
    EXPECT_EQ(existing->titleLabel()->text(), QStringLiteral("编辑关键词"));
    // Aliases that differ only in case are both kept, and the Chinese context joins them with the
    // full-width comma.
    EXPECT_EQ(existing->aliasesField()->text(), QStringLiteral("cache，Cache"));
    existing->show();
    // The key goes to the text field, as it would while the user is typing, so Escape has to get
    // from the field to the dialog.
    QTest::keyClick(existing->aliasesField(), Qt::Key_Escape);
    // The one entry is still the save made by the first editor.
    EXPECT_EQ(saves.size(), 1);
    EXPECT_EQ(existing->result(), QDialog::Rejected);
}

// A target must be enabled, not pending review and not the source itself. The search then looks in
// names and aliases without regard to case.
TEST(MuseumMergePickerTest, TargetsAreOtherEnabledKeywordsMatchingTheSearch)
{
    MuseumKeyword source = named("s", "cache");
    // Has the name of the source but another id, so a filter that left out the source by name
    // would wrongly drop it.
    MuseumKeyword twin = named("t", "cache");
    MuseumKeyword aliasOnly = named("a", "storage", { "Memo Layer" });
    MuseumKeyword disabled = named("d", "dead");
    disabled.enabled = false;
    MuseumKeyword pending = named("p", "maybe");
    pending.pendingReview = true;
    // The name holds two spaces in a row, so a search for two spaces finds this keyword and not
    // "cache". Trimming the search text would turn it into an empty search that lists everything.
    MuseumKeyword spaced = named("sp", "two  spaces");
    // Reduces the result to ids, since source and twin cannot be told apart by name.
    auto ids = [](const QList<MuseumKeyword>& list) {
        QStringList made;
        for (const MuseumKeyword& entry : list)
            made.push_back(entry.id);
        return made;
    };
    // The order of the targets counts too, as whole lists are compared. With "memo" only "a" is
    // left, through its alias "Memo Layer"; with "CACHE" the twin is found while the source stays
    // out although it matches as well.
    struct Case {
        const char* name;
        QList<MuseumKeyword> keywords;
        QString search;
        QStringList targets;
    } cases[] {
        { "one keyword alone", { source }, QString(), {} },
        { "only disabled and pending others", { source, disabled, pending }, QString(), {} },
        { "the source never, a namesake yes", { source, twin }, QString(), { "t" } },
        { "an alias-only match", { source, twin, aliasOnly }, QStringLiteral("memo"), { "a" } },
        { "case does not count", { source, twin, aliasOnly }, QStringLiteral("CACHE"), { "t" } },
        { "a search of spaces is a search", { source, twin, spaced }, QStringLiteral("  "), { "sp" } },
    };
    for (const Case& test : cases)
        EXPECT_EQ(ids(MuseumMergePicker::candidates(source, test.keywords, test.search)), test.targets) << test.name;

    FakeClock clock;
    QList<MuseumKeyword> merged;
    // The source is part of the list passed in; the picker itself has to leave it out.
    auto* picker = new MuseumMergePicker(source, { source, twin, aliasOnly }, kEnglish, clock,
        [&](const MuseumKeyword& target) { merged.push_back(target); });
    EXPECT_EQ(picker->titleLabel()->text(), QStringLiteral("Merge “cache” into"));
    EXPECT_EQ(picker->size(), QSize(420, 360));
    picker->setSearchText(QStringLiteral("memo"));
    // Read straight after setSearchText(), without moving the fake clock or running events, so the
    // filter has to work at once.
    ASSERT_EQ(picker->targets().size(), 1);
    EXPECT_EQ(picker->targetList()->model()->index(0, 0).data().toString(), QStringLiteral("storage"))
        << "listed under its name";
    picker->show();
    QTest::keyClick(picker->searchField(), Qt::Key_Escape);
    EXPECT_TRUE(merged.isEmpty()) << "Escape merges nothing";
    EXPECT_EQ(picker->result(), QDialog::Rejected);
}

TEST(MuseumMergePickerTest, ALongListHasNoWidgetPerTargetAndAPickAnywhereMergesThatTarget)
{
    // Id and name carry the same number, so a row can be traced back to its record from either. k0
    // serves as the source throughout.
    QList<MuseumKeyword> keywords;
    for (int i = 0; i < 2000; ++i)
        keywords.append(keyword(QStringLiteral("k%1").arg(i), QStringLiteral("关键词 %1").arg(i)));
    FakeClock clock;
    // Each call opens a new picker that reports into the list its caller passes by reference, so
    // picks from different pickers do not mix. That list must live until the picker can no longer
    // pick.
    const auto open = [&](QList<MuseumKeyword>& merged) {
        auto* picker = new MuseumMergePicker(keywords[0], keywords, kChinese, clock,
            [&merged](const MuseumKeyword& target) { merged.push_back(target); });
        picker->show();
        drainEvents();
        return picker;
    };

    // The list draws its rows: the only button is "Cancel", whatever the count.
    QList<MuseumKeyword> merged;
    MuseumMergePicker* picker = open(merged);
    // 2000 keywords less the source k0.
    EXPECT_EQ(picker->targets().size(), 1999);
    EXPECT_EQ(picker->findChildren<QPushButton*>().size(), 1);
    // k19, k190–k199, k1900–k1999, in the keywords' order.
    picker->setSearchText(QStringLiteral("关键词 19"));
    // 1 + 10 + 100 names contain the search text. The space before 19 keeps out numbers such as
    // 119, which only end in it.
    ASSERT_EQ(picker->targets().size(), 111);
    EXPECT_EQ(picker->targets().first().id, QStringLiteral("k19"));
    EXPECT_EQ(picker->targets().last().id, QStringLiteral("k1999"));
    EXPECT_EQ(picker->findChildren<QPushButton*>().size(), 1);
    // A screen reader reads the list under the sheet's title, each row by its target's name.
    QAccessibleInterface* listed = QAccessible::queryAccessibleInterface(picker->targetList());
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->role(), QAccessible::List);
    EXPECT_EQ(listed->text(QAccessible::Name), picker->titleLabel()->text());
    ASSERT_EQ(listed->childCount(), 111);
    // Children count from 0, so 110 is the last of the 111.
    EXPECT_EQ(listed->child(110)->text(QAccessible::Name), QStringLiteral("关键词 1999"));
    // The row at the bottom of a list scrolled to its end is the last target.
    QListView* list = picker->targetList();
    list->scrollToBottom();
    // A point 20 pixels in and 4 above the lower edge, in the viewport coordinates that indexAt()
    // expects.
    const QPoint atTheBottom(20, list->viewport()->height() - 4);
    // The wait gives the list time to settle after scrolling. Where no row lies under the point,
    // indexAt() gives an invalid index with row -1, and the wait simply goes on.
    ASSERT_TRUE(waitUntil([&] { return list->indexAt(atTheBottom).row() == 110; }))
        << list->indexAt(atTheBottom).row();
    const QModelIndex bottom = list->indexAt(atTheBottom);
    // An item view takes its mouse events on the viewport, and visualRect() is given in the
    // viewport's coordinates, so the click is sent there and not to the list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(bottom).center());
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged.first().id, QStringLiteral("k1999"));
    EXPECT_EQ(picker->result(), QDialog::Accepted);

    // The keyboard: the arrows move the current target; Return or Space picks it, Escape nothing.
    struct Case {
        const char* name;
        // Counts presses of Down from the first row. Searching "关键词 5" lists k5, k50, k51 and so
        // on, so two presses end on k51.
        int downs;
        Qt::Key key;
        QStringList merged;
    } cases[] {
        { "Return on the first", 0, Qt::Key_Return, { "k5" } },
        { "Space on the third", 2, Qt::Key_Space, { "k51" } },
        { "Escape after a move", 1, Qt::Key_Escape, {} },
    };
    for (const Case& test : cases) {
        QList<MuseumKeyword> picked;
        MuseumMergePicker* keyed = open(picked);
        keyed->setSearchText(QStringLiteral("关键词 5"));
        QListView* targets = keyed->targetList();
        // Puts the current row at 0 explicitly, so the number of Down presses alone decides where
        // the key lands.
        targets->setCurrentIndex(targets->model()->index(0, 0));
        for (int i = 0; i < test.downs; ++i)
            QTest::keyClick(targets, Qt::Key_Down);
        QTest::keyClick(targets, test.key);
        // A second key after the pick merges nothing more.
        QTest::keyClick(targets, test.key);
        QStringList ids;
        for (const MuseumKeyword& entry : picked)
            ids.push_back(entry.id);
        EXPECT_EQ(ids, test.merged) << test.name;
        // The closed picker can still be read, because its deletion is deferred and not done at
        // the moment of closing.
        EXPECT_EQ(keyed->result(), test.merged.isEmpty() ? QDialog::Rejected : QDialog::Accepted)
            << test.name;
    }
    // The pickers delete themselves once closed.
    drainEvents();
}

TEST(MuseumUnorganizedRecordsSheetTest, LengthsInEachLanguage)
{
    // From 10,000 on, Chinese counts in units of ten thousand with one decimal: 12345 / 10000 =
    // 1.2345 gives 1.2, and 99999 / 10000 = 9.9999 rounds up to 10.0, keeping its decimal. 9999 is
    // just below the step and keeps its grouped digits, as English does at any length tested here.
    struct Case {
        qsizetype characters;
        AppLanguage language;
        const char* shown;
    } cases[] {
        { 12345, AppLanguage::en, "~12,345 chars" },
        { 12345, AppLanguage::zhCN, "约 1.2 万 字" },
        { 9999, AppLanguage::zhCN, "约 9,999 字" },
        { 99999, AppLanguage::zhCN, "约 10.0 万 字" },
        { 12345, AppLanguage::zhTW, "約 1.2 萬 字" },
    };
    for (const Case& test : cases) {
        // formattedLength() gives only the number with its unit, such as "1.2 万"; the localized
        // pattern puts the "about" sign and the word for characters around it.
        EXPECT_EQ(MuseumL10n::format(MuseumL10n::Key::extractRecordLengthApprox, test.language,
                      { MuseumUnorganizedRecordsSheet::formattedLength(test.characters, test.language) }),
            QString::fromUtf8(test.shown))
            << test.characters;
    }
    // lengthText() takes the text itself and gives the finished label. It counts characters and
    // not bytes: each "字" takes three bytes in UTF-8 but counts as one.
    EXPECT_EQ(MuseumUnorganizedRecordsSheet::lengthText(QString(12345, u'字'), AppLanguage::en),
        QStringLiteral("~12,345 chars"));
}

TEST(MuseumUnorganizedRecordsSheetTest, IdleRunningAndEmpty)
{
    FakeClock clock;
    // A fixed time zone keeps the dates independent of the machine that runs the test.
    MuseumReadingDates dates(QTimeZone::utc());
    // One log for all four actions, so it shows their order as well as the record each was called
    // with.
    QStringList calls;
    MuseumUnorganizedRecordsSheet::Actions actions;
    actions.onOpen = [&](const MuseumSource& source) { calls.push_back(QStringLiteral("open:") + source.id); };
    actions.onExtractSingle = [&](const MuseumSource& source) { calls.push_back(QStringLiteral("extract:") + source.id); };
    actions.onExtractAll = [&] { calls.push_back(QStringLiteral("all")); };
    actions.onStop = [&] { calls.push_back(QStringLiteral("stop")); };
    auto* sheet = new MuseumUnorganizedRecordsSheet(kEnglish, clock, dates, actions);
    // isVisible() is true only if the parents are visible too, so the sheet has to be shown before
    // any of the checks below.
    sheet->show();

    // Empty: no "Extract all", the centred notice.
    EXPECT_FALSE(sheet->extractAllButton()->isVisible());
    EXPECT_TRUE(sheet->emptyText()->isVisible());
    EXPECT_EQ(sheet->emptyText()->text(), MuseumL10n::format(MuseumL10n::Key::allOrganized, AppLanguage::en));

    MuseumSource first = record("u1", QString(12345, u'x'), utc(2026, 2, 3, 9), QString());
    // With this flag the row shows the localized word "Recording" as its title.
    first.usesDefaultTitle = true;
    MuseumSource second = record("u2", QStringLiteral("short"));
    MuseumSource third = record("u3", QStringLiteral("shorter"));
    MuseumUnorganizedRecordsSheet::Inputs inputs;
    inputs.sources = { first, second, third };
    sheet->setInputs(inputs);
    EXPECT_EQ(sheet->rowIDs(), (QStringList { "u1", "u2", "u3" }));
    EXPECT_TRUE(sheet->extractAllButton()->isVisible());
    EXPECT_EQ(sheet->extractAllButton()->text(), QStringLiteral("Extract all (3)"));
    EXPECT_FALSE(sheet->stopButton()->isVisible());
    // The parts are looked up by object name inside one row, because the same names occur in each
    // row and a search from the sheet could find another record's button.
    QWidget* row = sheet->row(QStringLiteral("u1"));
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("museum.unorganized.title"))->text(), QStringLiteral("Recording"));
    const QString meta = row->findChild<QLabel*>(QStringLiteral("museum.unorganized.meta"))->text();
    EXPECT_TRUE(meta.startsWith(QStringLiteral("Default folder · "))) << meta.toStdString();
    EXPECT_TRUE(meta.endsWith(QStringLiteral(" · ~12,345 chars"))) << meta.toStdString();
    row->findChild<QPushButton*>(QStringLiteral("museum.unorganized.extract"))->click();
    sheet->extractAllButton()->click();
    EXPECT_EQ(calls, (QStringList { "extract:u1", "all" }));
    calls.clear();

    // Running: counts and Stop; rows off; badges with their own or the
    // active stage; "Read source" stays.
    inputs.isExtracting = true;
    inputs.completedCount = 1;
    inputs.totalCount = 3;
    // This gives three kinds of row: u1 is extracted and has its own stage, u2 is extracted and
    // borrows the active stage, and u3 waits.
    inputs.extractingIDs = { QStringLiteral("u1"), QStringLiteral("u2") };
    inputs.activeStageMessage = MuseumMessage { MuseumL10n::Key::extractStageOrganize, {} };
    inputs.stageBySourceID[QStringLiteral("u1")] = MuseumMessage { MuseumL10n::Key::extractStageSummary, {} };
    sheet->setInputs(inputs);
    EXPECT_FALSE(sheet->extractAllButton()->isVisible());
    EXPECT_TRUE(sheet->stopButton()->isVisible());
    // The stage after the counts is the active one, organizing, and not the summary stage that
    // belongs to u1.
    EXPECT_EQ(sheet->runningText()->text(), QStringLiteral("Extracting 1/3 · ")
            + MuseumL10n::format(MuseumL10n::Key::extractStageOrganize, AppLanguage::en));
    // Gives "none" when the row has no stage label, so a missing label is not mistaken for an
    // empty one.
    auto stageOf = [&](const char* id) -> QString {
        QLabel* stage = sheet->row(QString::fromLatin1(id))->findChild<QLabel*>(QStringLiteral("museum.unorganized.stage"));
        return stage ? stage->text() : QStringLiteral("none");
    };
    EXPECT_EQ(stageOf("u1"), MuseumL10n::format(MuseumL10n::Key::extractStageSummary, AppLanguage::en));
    EXPECT_EQ(stageOf("u2"), MuseumL10n::format(MuseumL10n::Key::extractStageOrganize, AppLanguage::en));
    // A record being extracted has no Extract button at all, while a waiting one keeps its button
    // switched off. The row is looked up again because widgets found before setInputs() may be
    // gone.
    EXPECT_EQ(sheet->row(QStringLiteral("u1"))->findChild<QPushButton*>(QStringLiteral("museum.unorganized.extract")), nullptr);
    QPushButton* waiting = sheet->row(QStringLiteral("u3"))->findChild<QPushButton*>(QStringLiteral("museum.unorganized.extract"));
    ASSERT_NE(waiting, nullptr);
    EXPECT_FALSE(waiting->isEnabled());
    QPushButton* open = sheet->row(QStringLiteral("u1"))->findChild<QPushButton*>(QStringLiteral("museum.unorganized.open"));
    // Reading does not depend on extraction, so this button works even on a record that is being
    // processed.
    EXPECT_TRUE(open->isEnabled());
    open->click();
    sheet->stopButton()->click();
    EXPECT_EQ(calls, (QStringList { "open:u1", "stop" }));
    // Neither a stage of its own nor an active one: the spinner alone.
    inputs.activeStageMessage.reset();
    inputs.stageBySourceID.clear();
    sheet->setInputs(inputs);
    EXPECT_EQ(stageOf("u2"), QStringLiteral("none"));
    // The spinner shows that the row still counts as running when there is no text to go with it.
    EXPECT_NE(sheet->row(QStringLiteral("u2"))->findChild<VLSpinner*>(), nullptr);

    // Escape closes through "Done".
    QPointer<MuseumUnorganizedRecordsSheet> alive(sheet);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST(MuseumUnorganizedRecordsSheetTest, AProgressUpdateKeepsTheRowsAndWhatARowShowsMakesThemAgain)
{
    FakeClock clock;
    MuseumReadingDates dates(QTimeZone::utc());
    // The sheet is not closed in this test, so a unique_ptr owns it. It is declared after the
    // clock and the dates and is therefore destroyed before them.
    auto sheet = std::make_unique<MuseumUnorganizedRecordsSheet>(
        kEnglish, clock, dates, MuseumUnorganizedRecordsSheet::Actions {});
    sheet->show();
    MuseumUnorganizedRecordsSheet::Inputs inputs;
    inputs.sources = { record("u1", QStringLiteral("one")), record("u2", QStringLiteral("two")) };
    inputs.isExtracting = true;
    inputs.extractingIDs = { QStringLiteral("u1") };
    inputs.totalCount = 2;
    sheet->setInputs(inputs);
    // The addresses identify the widgets: finding the same ones after the next setInputs() means
    // the rows were kept.
    QWidget* first = sheet->row(QStringLiteral("u1"));
    QWidget* second = sheet->row(QStringLiteral("u2"));
    // Without this check two missing rows would compare equal as null, and the test would pass for
    // nothing.
    ASSERT_TRUE(first && second);

    // The counts move on: the same rows.
    inputs.completedCount = 1;
    sheet->setInputs(inputs);
    EXPECT_EQ(sheet->row(QStringLiteral("u1")), first);
    EXPECT_EQ(sheet->row(QStringLiteral("u2")), second);
    // No stage is set yet, so the text ends after the counts without the " · " separator.
    EXPECT_EQ(sheet->runningText()->text(), QStringLiteral("Extracting 1/2"));

    // Each thing a row shows makes the rows again, with what it shows.
    const auto stageOf = [&](const char* id) -> QString {
        QLabel* stage = sheet->row(QString::fromLatin1(id))
                            ->findChild<QLabel*>(QStringLiteral("museum.unorganized.stage"));
        return stage ? stage->text() : QStringLiteral("none");
    };
    inputs.activeStageMessage = MuseumMessage { MuseumL10n::Key::extractStageOrganize, {} };
    sheet->setInputs(inputs);
    EXPECT_EQ(stageOf("u1"), MuseumL10n::format(MuseumL10n::Key::extractStageOrganize, AppLanguage::en));
    inputs.stageBySourceID[QStringLiteral("u1")] = MuseumMessage { MuseumL10n::Key::extractStageSummary, {} };
    sheet->setInputs(inputs);
    EXPECT_EQ(stageOf("u1"), MuseumL10n::format(MuseumL10n::Key::extractStageSummary, AppLanguage::en));
    // The stage message of u1 stays in the map, yet its badge must go: the message counts only
    // while the record is among those being extracted.
    inputs.extractingIDs = { QStringLiteral("u2") };
    sheet->setInputs(inputs);
    EXPECT_EQ(stageOf("u1"), QStringLiteral("none"));
    EXPECT_NE(sheet->row(QStringLiteral("u1"))
                  ->findChild<QPushButton*>(QStringLiteral("museum.unorganized.extract")),
        nullptr);
    inputs.isExtracting = false;
    inputs.extractingIDs.clear();
    sheet->setInputs(inputs);
    EXPECT_TRUE(sheet->row(QStringLiteral("u1"))
                    ->findChild<QPushButton*>(QStringLiteral("museum.unorganized.extract"))
                    ->isEnabled());
    inputs.sources.removeFirst();
    sheet->setInputs(inputs);
    EXPECT_EQ(sheet->rowIDs(), (QStringList { "u2" }));
}

TEST(MuseumUnorganizedRecordsSheetTest, ALongListHasRowsOnlyNearTheViewWhoseControlsActOnTheRecordTheyShow)
{
    FakeClock clock;
    MuseumReadingDates dates(QTimeZone::utc());
    QStringList calls;
    MuseumUnorganizedRecordsSheet::Actions actions;
    actions.onOpen
        = [&](const MuseumSource& source) { calls.push_back(QStringLiteral("open:") + source.id); };
    actions.onExtractSingle
        = [&](const MuseumSource& source) { calls.push_back(QStringLiteral("extract:") + source.id); };
    auto sheet = std::make_unique<MuseumUnorganizedRecordsSheet>(kEnglish, clock, dates, actions);
    // Sets a definite size, since the number of rows allowed near the view is worked out from the
    // viewport's height.
    sheet->resize(620, 500);
    sheet->show();
    MuseumUnorganizedRecordsSheet::Inputs inputs;
    // The text repeats the number in the id, so the expected length label of a row can be rebuilt
    // from its id alone.
    for (int i = 0; i < 2000; ++i)
        inputs.sources.append(record(QStringLiteral("u%1").arg(i), QStringLiteral("text %1").arg(i)));
    inputs.isExtracting = true;
    // One running record is enough to switch off Extract on the waiting rows, which the row in the
    // middle of the list is checked for later.
    inputs.extractingIDs = { QStringLiteral("u3") };
    sheet->setInputs(inputs);
    QCoreApplication::processEvents();
    // rowIDs() lists the records and not the widgets, so it is complete even though few rows
    // exist.
    ASSERT_EQ(sheet->rowIDs().size(), 2000);
    QScrollArea* scroll = sheet->scrollArea();
    QScrollBar* bar = scroll->verticalScrollBar();
    VLLazyColumn* column = sheet->rowColumn();
    // Finds rows through their "Read source" button, which rows keep in running and idle states
    // alike. The button's parent is the row itself.
    const auto rowsShown = [&] {
        QList<QWidget*> shown;
        for (QWidget* open : sheet->findChildren<QPushButton*>(QStringLiteral("museum.unorganized.open")))
            if (open->isVisible())
                shown.append(open->parentWidget());
        return shown;
    };
    // An ASSERT inside this lambda leaves only the lambda, not the test. The trace adds the scroll
    // position to each failure message.
    const auto expectNearTheView = [&](const char* where) {
        SCOPED_TRACE(where);
        const QList<QWidget*> shown = rowsShown();
        ASSERT_FALSE(shown.isEmpty());
        // Allows four views' worth of rows at 40 pixels each: with a viewport 400 high, 4 * 400 /
        // 40 = 40, so at most 39 rows.
        EXPECT_LT(shown.size(), 4 * scroll->viewport()->height() / 40) << "rows exist only near the view";
        const int top = column->viewTop();
        const int height = scroll->viewport()->height();
        for (QWidget* row : shown) {
            // The property names the record shown now. row() has to lead from that id back to the
            // same widget, otherwise clicks and lookups would act on different records.
            const QString id = row->property("museumSourceID").toString();
            EXPECT_EQ(sheet->row(id), row);
            // A row may lie up to one view height above the view, and may start up to one view
            // height plus 200 pixels below it. With top 1000 and height 400, its bottom must be
            // over 600 and its y under 2000.
            EXPECT_GT(row->geometry().bottom(), top - height) << id.toStdString();
            EXPECT_LT(row->y(), top + 2 * height + 200) << id.toStdString();
            // mid(1) drops the "u": "u57" gives "text 57", seven characters, so the line has to
            // end in "~7 chars". A label left over from a record of another length would show up
            // here.
            EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("museum.unorganized.meta"))
                          ->text()
                          .endsWith(MuseumUnorganizedRecordsSheet::lengthText(
                              QStringLiteral("text %1").arg(id.mid(1)), AppLanguage::en)),
                true)
                << id.toStdString();
        }
        // The row at the top of the view is there.
        const std::optional<std::pair<int, int>> topRow = column->topRow();
        ASSERT_TRUE(topRow);
        // topRow->first is an index into the sources, so it leads to the record whose row must
        // exist.
        EXPECT_NE(sheet->row(inputs.sources[topRow->first].id), nullptr);
    };
    expectNearTheView("top");
    QWidget* first = sheet->row(QStringLiteral("u0"));
    ASSERT_NE(first, nullptr);
    // row() gives null for a record that has no widget at the moment, although the record is in
    // the list. Callers have to expect that.
    EXPECT_EQ(sheet->row(QStringLiteral("u1999")), nullptr);
    // The positions jump far enough to replace the rows near the view, and the last one goes
    // backwards, so reuse is tested in both directions.
    for (const int value : { bar->maximum() / 4, bar->maximum() / 2, bar->maximum(), bar->maximum() / 3 }) {
        bar->setValue(value);
        QCoreApplication::processEvents();
        expectNearTheView(QString::number(value).toUtf8().constData());
    }
    // The loop stopped at a third of the range, so the end has to be reached again before the last
    // record is checked.
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_NE(sheet->row(QStringLiteral("u1999")), nullptr) << "the last record at the end";

    // A row whose widget showed another record acts on the one it shows
    // now: its Extract, its Read source, and Tab from one to the other and
    // on to the next row.
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    const auto [begin, end] = column->nearRows();
    // Makes sure that the rows at begin + 2 and begin + 3, both used below, have widgets.
    ASSERT_LT(begin + 3, end);
    QWidget* row = column->widgetAt(begin + 2);
    ASSERT_NE(row, nullptr);
    const QString id = inputs.sources[begin + 2].id;
    EXPECT_EQ(row->property("museumSourceID").toString(), id);
    // The object name contains the record's id, so it has to be renewed whenever the widget takes
    // on another record.
    EXPECT_EQ(row->objectName(), QStringLiteral("museum.unorganized.row.") + id);
    QPushButton* extract = row->findChild<QPushButton*>(QStringLiteral("museum.unorganized.extract"));
    QPushButton* open = row->findChild<QPushButton*>(QStringLiteral("museum.unorganized.open"));
    ASSERT_TRUE(extract && open);
    EXPECT_FALSE(extract->isEnabled()) << "another record is extracted";
    open->click();
    // A handler still tied to an earlier record would log that record's id here.
    EXPECT_EQ(calls, QStringList { QStringLiteral("open:") + id });
    inputs.isExtracting = false;
    inputs.extractingIDs.clear();
    sheet->setInputs(inputs);
    QCoreApplication::processEvents();
    extract
        = column->widgetAt(begin + 2)->findChild<QPushButton*>(QStringLiteral("museum.unorganized.extract"));
    ASSERT_TRUE(extract && extract->isEnabled());
    extract->click();
    EXPECT_EQ(calls.last(), QStringLiteral("extract:") + id);
    // Keyboard focus is given only within the active window; without this, focusWidget() would not
    // follow setFocus() and Tab.
    QApplication::setActiveWindow(sheet.get());
    extract->setFocus(Qt::TabFocusReason);
    QTest::keyClick(extract, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), open);
    QTest::keyClick(open, Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Reused rows may have been created in another order than they are shown in, so Tab has to
    // follow the records and not the order of creation.
    EXPECT_EQ(QApplication::focusWidget()->parentWidget(), column->widgetAt(begin + 3)) << "the next row";
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("museum.unorganized.extract"));
    // Read as a list named by the sheet's title, each row there in order.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(column);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name),
        MuseumL10n::format(MuseumL10n::Key::unorganizedQueueTitle, AppLanguage::en));
    // Keeps the loop below from passing on an empty list.
    ASSERT_GT(list->childCount(), 3);
    for (int i = 0; i < list->childCount(); ++i) {
        // Only rows with widgets are children: child 0 stands for the first near row, not for the
        // first record, hence the offset.
        EXPECT_EQ(list->child(i)->object(), column->widgetAt(column->nearRows().first + i)) << i;
    }
}

// form() decides from the inputs alone, so no panel is needed to check which kind of content wins.
TEST(MuseumRecordPanelTest, FormsTitlesAndHighlights)
{
    MuseumRecordPanel::Inputs inputs;
    inputs.source = record("r1", "plain text");
    MuseumTopic topic;
    topic.keyword = named("cache", "cache", { "buffer" });
    MuseumExcerpt excerpt;
    excerpt.source = inputs.source;
    excerpt.contexts = { QStringLiteral("the cache and the buffer") };
    // Per row, insights and overview add viewpoints, picked adds the keyword with its excerpt, and
    // emptyContexts takes the excerpt's passages away again. The rows fix the priority: full text
    // beats viewpoints, a raw transcript beats them too, viewpoints or an overview beat passages,
    // and plain text is left when nothing else has content.
    struct Case {
        const char* name;
        bool insights;
        std::optional<QString> overview;
        bool picked;
        bool emptyContexts;
        bool fullText;
        bool raw;
        MuseumRecordPanel::Form form;
    } cases[] {
        { "viewpoints before passages", true, std::nullopt, true, false, false, false, MuseumRecordPanel::Form::viewpoints },
        { "an overview alone", false, QStringLiteral("sum"), true, false, false, false, MuseumRecordPanel::Form::viewpoints },
        { "a blank overview is none", false, QStringLiteral(" \n "), false, false, false, false, MuseumRecordPanel::Form::text },
        { "passages of the picked keyword", false, std::nullopt, true, false, false, false, MuseumRecordPanel::Form::passages },
        { "no passages: the text", false, std::nullopt, true, true, false, false, MuseumRecordPanel::Form::text },
        { "full text wins", true, std::nullopt, true, false, true, false, MuseumRecordPanel::Form::text },
        { "a raw transcript extracts", true, std::nullopt, false, false, false, true, MuseumRecordPanel::Form::extraction },
    };
    for (const Case& test : cases) {
        // Each row works on its own copy, so settings from one row do not leak into the next.
        MuseumRecordPanel::Inputs shown = inputs;
        if (test.insights) {
            MuseumReadingInsight insight;
            insight.point = QStringLiteral("a point");
            shown.source.readingInsights = { insight };
        }
        shown.source.overview = test.overview;
        shown.source.isUnorganizedRawTranscript = test.raw;
        if (test.picked) {
            shown.selectedTopic = topic;
            shown.excerpt = excerpt;
            if (test.emptyContexts)
                shown.excerpt->contexts.clear();
        }
        shown.fullText = test.fullText;
        EXPECT_EQ(MuseumRecordPanel::form(shown), test.form) << test.name;
    }

    MuseumSource shortOne = record("s1", "记一下：明天把缓存分层的方案发给大家。然后再说。", utc(2026, 1, 1, 9), QStringLiteral("短录音"));
    // This record is titled by a preview of its text. The expected value comes from the same
    // policy, so the check holds whatever length the policy cuts to.
    EXPECT_EQ(MuseumRecordPanel::title(shortOne, AppLanguage::en), MuseumShortRecordingPolicy::preview(shortOne.text));
    MuseumSource defaulted = record("d1", "text");
    defaulted.usesDefaultTitle = true;
    EXPECT_EQ(MuseumRecordPanel::title(defaulted, AppLanguage::en), QStringLiteral("Recording"));
    EXPECT_EQ(MuseumRecordPanel::title(defaulted, AppLanguage::zhCN), QStringLiteral("录音"));
    EXPECT_EQ(MuseumRecordPanel::title(defaulted, AppLanguage::zhTW), QStringLiteral("錄音"));
    // The reporting phrase is removed and the rest trimmed, which leaves nothing here; in the next
    // check the sentence after the phrase survives.
    EXPECT_EQ(MuseumRecordPanel::cleanDetail(QStringLiteral("  讲者认为：  ")), QString()) << "a reporting phrase alone";
    EXPECT_EQ(MuseumRecordPanel::cleanDetail(QStringLiteral("讲者认为：缓存要分层。")), QStringLiteral("缓存要分层。"));

    const QString passage = QStringLiteral("the Cache and the buffer, not the caches");
    const auto runs = MuseumRecordPanel::highlight(passage, topic.keyword, kEnglish);
    QStringList marked;
    for (const QTextLayout::FormatRange& run : runs) {
        // start and length refer to the passage as written, so the cut keeps its spelling: the
        // keyword "cache" marks "Cache" with the capital.
        marked.push_back(passage.mid(run.start, run.length));
        EXPECT_EQ(run.format.foreground().color(), MuseumViewKit::accent(kEnglish));
        EXPECT_EQ(run.format.font().pointSizeF(), MuseumViewKit::font(kEnglish, 15, VLFontWeight::medium).pointSizeF());
    }
    EXPECT_TRUE(marked.contains(QStringLiteral("Cache"))) << marked.join(u'|').toStdString();
    EXPECT_TRUE(marked.contains(QStringLiteral("buffer"))) << marked.join(u'|').toStdString();
}

TEST(MuseumRecordPanelTest, FivePassagesAtMostNoPickerWithoutKeywordsAndTheExtractionState)
{
    FakeClock clock;
    MuseumReadingDates dates(QTimeZone::utc());
    int extracts = 0;
    MuseumRecordPanel::Actions actions;
    actions.extract = [&] { ++extracts; };
    // Declared after the clock, the dates and the counter, so it is destroyed before the things it
    // works with.
    MuseumRecordPanel panel(kEnglish, clock, dates, actions);
    panel.resize(360, 600);
    panel.show();

    // No keyword of the scope: neither the picker nor the annotation row.
    MuseumRecordPanel::Inputs inputs;
    inputs.source = record("r1", "plain text");
    panel.setInputs(inputs);
    EXPECT_FALSE(panel.keywordPicker()->isVisible());
    EXPECT_FALSE(panel.annotationRow()->isVisible());

    // Seven passages of the picked keyword: five, its terms in the accent.
    MuseumTopic topic;
    topic.keyword = named("cache", "cache", { "buffer" });
    MuseumExcerpt excerpt;
    excerpt.source = inputs.source;
    // The label reports all seven occurrences, while the content below stops at five passages.
    excerpt.count = 7;
    for (int index = 1; index <= 7; ++index)
        excerpt.contexts.push_back(QStringLiteral("passage %1 about the cache and its buffer").arg(index));
    topic.excerpts = { excerpt };
    inputs.topics = { topic };
    // The panel is told the selection as part of its inputs, so topic, excerpt and term are set
    // together to describe the same keyword.
    inputs.selectedTopic = topic;
    inputs.excerpt = excerpt;
    inputs.selectedTerm = QStringLiteral("cache");
    panel.setInputs(inputs);
    EXPECT_TRUE(panel.keywordPicker()->isVisible());
    EXPECT_EQ(panel.keywordPicker()->currentText(), QStringLiteral("cache"));
    EXPECT_EQ(panel.occurrenceLabel()->text(), QStringLiteral("7 occurrences"));
    ASSERT_EQ(panel.shownForm(), MuseumRecordPanel::Form::passages);
    ASSERT_EQ(panel.contentItems().size(), 5);
    // The cast relies on the form checked above: only with passages are the items known here to be
    // text views.
    auto* first = static_cast<MuseumTextView*>(panel.contentItems().first());
    EXPECT_EQ(first->text(), excerpt.contexts.first());
    // The first passage contains "cache" once and "buffer" once, which makes two runs.
    EXPECT_EQ(first->runs().size(), 2) << "the name and the alias";

    // A raw transcript: "Extract" until it runs, then the spinner.
    inputs = {};
    // The inputs were emptied just before, so no topic or excerpt from the earlier part can
    // influence the form.
    inputs.source = record("raw", "raw words");
    inputs.source.isUnorganizedRawTranscript = true;
    panel.setInputs(inputs);
    ASSERT_EQ(panel.shownForm(), MuseumRecordPanel::Form::extraction);
    EXPECT_TRUE(panel.extractButton()->isVisible());
    EXPECT_FALSE(panel.extractSpinner()->isVisible());
    EXPECT_FALSE(panel.openButton()->isVisible());
    panel.extractButton()->click();
    EXPECT_EQ(extracts, 1);
    // The click only reports through the action; the running state reaches the panel from outside,
    // with the next setInputs().
    inputs.extracting = true;
    panel.setInputs(inputs);
    EXPECT_FALSE(panel.extractButton()->isVisible());
    EXPECT_TRUE(panel.extractSpinner()->isVisible());
    EXPECT_TRUE(panel.readSourceButton()->isVisible()) << "reading stays possible";
}

} // namespace
} // namespace velmora::test
