/*
 * Drives the keyword list of the museum page through its inputs and checks the rows, colours and
 * commands that come out. A snapshot becomes a presentation, the presentation goes into Inputs,
 * and setInputs makes the list show it; clicks and menu actions come back through the action
 * callbacks as strings in calls. The first test fills the list with 500 keywords and follows which
 * row widgets exist while it scrolls and searches. The second uses three keywords in different
 * states and steps one list through its modes. Each test changes a single Inputs value in place,
 * so fields set earlier stay in force until they are overwritten.
 */
#include "MuseumPageTestSupport.h"

#include "VelmoraTrovik/designkit/VLLazyColumn.h"
#include "VelmoraTrovik/museum/page/MuseumRowStyle.h"
#include "VelmoraTrovik/museum/page/MuseumVocabularyPanel.h"

#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

const MuseumViewContext kEnglish { AppLanguage::en, VLAppearance::light, false };

// A presentation over three keywords: an enabled one with a topic, a
// candidate and a disabled one without a slot.
MuseumSnapshot librarySnapshot()
{
    // Alpha is the one keyword with a topic, and its single excerpt has a count of 4. The counts
    // label and the highlight checks below depend on these values.
    MuseumSnapshot snapshot;
    MuseumKeyword alpha = keyword(QStringLiteral("alpha"), QStringLiteral("alpha with a long name that runs on over two lines and further still"));
    alpha.colorSlot = 3;
    MuseumKeyword candidate = keyword(QStringLiteral("cand"), QStringLiteral("candidate"));
    candidate.pendingReview = true;
    candidate.colorSlot = 5;
    MuseumKeyword off = keyword(QStringLiteral("off"), QStringLiteral("switched off"));
    off.enabled = false;
    snapshot.rules.keywords = { alpha, candidate, off };
    MuseumTopic topic;
    topic.keyword = alpha;
    MuseumExcerpt excerpt;
    excerpt.source = record("r1", "alpha text");
    excerpt.count = 4;
    topic.excerpts = { excerpt };
    snapshot.topics = { topic };
    // The excerpt's record is also listed as a source, so the topic does not refer to a record the
    // snapshot lacks.
    snapshot.sources = { excerpt.source };
    return snapshot;
}

// Row widgets exist only for a window around the visible part, so row(id) is null for a keyword
// far from the view. Anything that touches a row must first scroll it near the view and let events
// run.
TEST(MuseumVocabularyListTest, AYearsKeywordsHaveRowsOnlyNearTheViewThatActOnTheKeywordTheyShow)
{
    FakeClock clock;
    QStringList calls;
    MuseumKeywordActions actions;
    actions.onReveal
        = [&](const MuseumKeyword& keyword) { calls.push_back(QStringLiteral("reveal:") + keyword.id); };
    actions.onEdit
        = [&](const MuseumKeyword& keyword) { calls.push_back(QStringLiteral("edit:") + keyword.id); };
    // The host is declared after calls, so it is destroyed first, and the list's callbacks never
    // outlive the strings they append to.
    QWidget host;
    host.resize(300, 500);
    auto* list = new MuseumVocabularyList(kEnglish, clock, actions, &host);
    list->resize(300, 500);
    host.show();
    MuseumSnapshot snapshot;
    for (int index = 0; index < 500; ++index) {
        // Ids are padded to three digits, as in kw007. Every fourth keyword is named "cache layer
        // N" and the others "keyword N", so the later search has 125 candidates spread over the
        // whole list.
        MuseumKeyword entry = keyword(QStringLiteral("kw%1").arg(index, 3, 10, QChar(u'0')),
            index % 4 == 0 ? QStringLiteral("cache layer %1").arg(index)
                           : QStringLiteral("keyword %1").arg(index));
        entry.colorSlot = index % 8;
        snapshot.rules.keywords.append(entry);
    }
    const MuseumVocabularyPresentation presentation(snapshot);
    MuseumVocabularyList::Inputs inputs;
    inputs.presentation = presentation;
    inputs.canEdit = true;
    list->setInputs(inputs);
    // Pending events are handled before the rows are inspected; the same step follows each later
    // change of scroll position or inputs in this test.
    QApplication::processEvents();
    const QStringList ids = list->rowIDs();
    ASSERT_EQ(ids.size(), 500);
    QScrollBar* bar = list->scrollArea()->verticalScrollBar();
    VLLazyColumn* column = list->rowColumn();
    // Needs a row that exists at this moment, since the result of row(id) is used without a check.
    // The cast relies on this object name belonging to a MuseumTextView.
    const auto nameOf = [&](const QString& id) {
        auto* name = static_cast<MuseumTextView*>(
            list->row(id)->findChild<QWidget*>(QStringLiteral("museum.vocabulary.name")));
        return name->text();
    };
    // Compares three views of the same window: the index range the column reports, the child
    // widgets that are shown, and the text each row carries. A failed ASSERT leaves only this
    // lambda, and the trace names the scroll position in the failure message.
    const auto expectNearTheView = [&](const QStringList& listed, const QString& where) {
        SCOPED_TRACE(where.toStdString());
        const auto [begin, end] = column->nearRows();
        ASSERT_LT(begin, end);
        EXPECT_LT(end - begin, 60) << "rows exist only near the view";
        // The window reaches one view height above the visible part and one below it, with 200 as
        // the least height. With a height of 500 and a view top of 2000, shown rows must touch the
        // span from 1500 to 3000.
        const int height = std::max(list->scrollArea()->viewport()->height(), 200);
        int made = 0;
        for (QWidget* row : column->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Hidden children do not count as made rows, so the column may keep widgets it is not
            // showing.
            if (row->isHidden())
                continue;
            ++made;
            EXPECT_GT(row->geometry().bottom(), column->viewTop() - height);
            EXPECT_LT(row->y(), column->viewTop() + 2 * height);
        }
        // Equal numbers mean that no index in the range lacks a widget and no row from an earlier
        // position is still shown.
        EXPECT_EQ(made, end - begin);
        for (int index = begin; index < end; ++index) {
            ASSERT_NE(list->row(listed[index]), nullptr) << index;
            EXPECT_EQ(list->row(listed[index])->objectName(),
                QStringLiteral("museum.vocabulary.row.") + listed[index]);
            // The expected name comes from the presentation, which catches a widget that has the
            // right id but still shows another keyword's text.
            for (const MuseumVocabularyRow& row : presentation.rows()) {
                if (row.keyword.id == listed[index]) {
                    EXPECT_EQ(nameOf(listed[index]), row.keyword.name);
                }
            }
        }
    };
    expectNearTheView(ids, QStringLiteral("top"));
    // The last of 500 keywords lies far below the first view, so it must have no widget yet.
    EXPECT_EQ(list->row(ids.last()), nullptr);
    // The positions jump forwards to the end and then back to a third, so rows have to be made
    // again after they were passed as well as on the way down.
    for (const int value : { bar->maximum() / 4, bar->maximum() / 2, bar->maximum(), bar->maximum() / 3 }) {
        bar->setValue(value);
        QApplication::processEvents();
        expectNearTheView(ids, QString::number(value));
    }

    // A row made deep in the list acts on its own keyword, by click and by
    // its menu, and shows the selection.
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    const auto [begin, end] = column->nearRows();
    // The checks below use the rows at begin + 2 and begin + 3, and both must lie inside the
    // half-open range to have widgets.
    ASSERT_LT(begin + 3, end);
    const QString deep = ids[begin + 2];
    list->rowButton(deep)->click();
    EXPECT_EQ(calls.takeLast(), QStringLiteral("reveal:") + deep);
    list->commandMenu(deep)->actions().first()->trigger();
    EXPECT_EQ(calls.takeLast(), QStringLiteral("edit:") + deep);
    // Pressed as a user presses it, a row's "…" opens the menu of its own
    // keyword, the first time and again.
    const QString next = ids[begin + 3];
    for (int press = 0; press < 2; ++press) {
        // The timer is set before the click because the code after mouseClick expects the menu
        // command to have run already. It fires as soon as events are handled, while the popup is
        // open, and so plays the user's part inside the menu.
        QTimer::singleShot(0, [] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(popup, nullptr);
            popup->actions().first()->trigger();
            // Triggering an action from code does not close its menu, so the popup is closed by
            // hand before the second press.
            popup->close();
        });
        QTest::mouseClick(list->menuButton(next), Qt::LeftButton);
        ASSERT_FALSE(calls.isEmpty()) << press;
        EXPECT_EQ(calls.takeLast(), QStringLiteral("edit:") + next) << press;
    }
    // The selection is a node id, "k:" followed by the keyword id, while rowIDs holds the bare
    // ids.
    inputs.selectedID = QStringLiteral("k:") + deep;
    list->setInputs(inputs);
    QApplication::processEvents();
    EXPECT_TRUE(list->isHighlighted(deep));
    EXPECT_FALSE(list->isHighlighted(ids[begin + 3]));

    // A search key lists what a fresh list of that key lists.
    inputs.search = QStringLiteral("cache layer 1");
    list->setInputs(inputs);
    QApplication::processEvents();
    QWidget freshHost;
    // The fresh host and list have the same size as the first pair, because the row geometry
    // compared below depends on the width.
    freshHost.resize(300, 500);
    auto* fresh = new MuseumVocabularyList(kEnglish, clock, {}, &freshHost);
    fresh->resize(300, 500);
    freshHost.show();
    fresh->setInputs(inputs);
    QApplication::processEvents();
    ASSERT_FALSE(list->rowIDs().isEmpty());
    EXPECT_EQ(list->rowIDs(), fresh->rowIDs());
    // The first list was scrolled halfway down before the search and the fresh one never was, so
    // equal ranges show that the old position leaves no trace.
    EXPECT_EQ(column->nearRows(), fresh->rowColumn()->nearRows());
    expectNearTheView(list->rowIDs(), QStringLiteral("searched"));
    // The selection is still set in the shared inputs, so the highlight is compared along with the
    // geometry for each row near the view.
    for (int index = column->nearRows().first; index < column->nearRows().second; ++index) {
        const QString id = list->rowIDs()[index];
        EXPECT_EQ(list->row(id)->geometry(), fresh->row(id)->geometry());
        EXPECT_EQ(list->isHighlighted(id), fresh->isHighlighted(id));
    }
}

// One list goes through the enabled, candidate and disabled keywords in turn. What a click does
// depends on the state: an enabled keyword is revealed, while a candidate or a disabled one is
// opened for editing.
TEST(MuseumVocabularyListTest, RowsDotsCountsHighlightAndCommands)
{
    FakeClock clock;
    QStringList calls;
    MuseumKeywordActions actions;
    // Makes one callback per command, which notes the command and the keyword id, as in
    // "merge:alpha". The inner lambda keeps the pointer what by value, which works because the
    // callers pass string literals.
    auto record = [&](const char* what) {
        return [&calls, what](const MuseumKeyword& keyword) { calls.push_back(QString::fromLatin1(what) + u':' + keyword.id); };
    };
    actions.onReveal = record("reveal");
    actions.onEdit = record("edit");
    actions.onEnable = record("enable");
    actions.onDisable = record("disable");
    actions.onRecover = record("recover");
    actions.onMerge = record("merge");
    actions.onDelete = record("delete");
    QWidget host;
    host.resize(300, 500);
    auto* list = new MuseumVocabularyList(kEnglish, clock, actions, &host);
    list->resize(300, 500);
    host.show();
    const MuseumVocabularyPresentation presentation(librarySnapshot());
    MuseumVocabularyList::Inputs inputs;
    inputs.presentation = presentation;
    inputs.canEdit = true;
    inputs.selectedID = QStringLiteral("k:alpha");
    list->setInputs(inputs);
    // No mode has been set yet, and the default shows the enabled keyword but neither the
    // candidate nor the disabled one.
    ASSERT_EQ(list->rowIDs(), QStringList { QStringLiteral("alpha") });
    EXPECT_TRUE(list->isHighlighted(QStringLiteral("alpha")));
    auto* counts = list->row(QStringLiteral("alpha"))->findChild<QLabel*>(QStringLiteral("museum.vocabulary.counts"));
    ASSERT_NE(counts, nullptr);
    // Alpha has one excerpt with a count of 4, and the row shows this as "4 / 1".
    EXPECT_EQ(counts->text(), QStringLiteral("4 / 1"));
    auto* name = static_cast<MuseumTextView*>(list->row(QStringLiteral("alpha"))->findChild<QWidget*>(QStringLiteral("museum.vocabulary.name")));
    EXPECT_EQ(name->lineLimit(), 2);
    list->rowButton(QStringLiteral("alpha"))->click();
    EXPECT_EQ(calls.takeLast(), QStringLiteral("reveal:alpha"));

    // No highlight for an unknown keyword or a record node.
    for (const char* selected : { "k:nothing", "r:r1" }) {
        inputs.selectedID = QString::fromLatin1(selected);
        list->setInputs(inputs);
        EXPECT_FALSE(list->isHighlighted(QStringLiteral("alpha"))) << selected;
    }

    // A candidate: both "Add to network" and "Disable"; a click edits.
    inputs.mode = MuseumVocabularyPresentation::candidatesMode;
    list->setInputs(inputs);
    ASSERT_EQ(list->rowIDs(), QStringList { QStringLiteral("cand") });
    QStringList items;
    // Separators become a dash in the list of texts, so the comparison fixes their place as well
    // as the order of the commands.
    for (QAction* action : list->commandMenu(QStringLiteral("cand"))->actions())
        items.push_back(action->isSeparator() ? QStringLiteral("—") : action->text());
    const QString include = MuseumL10n::format(MuseumL10n::Key::includeInNetwork, AppLanguage::en);
    EXPECT_EQ(items, (QStringList { include, "Edit name and aliases", "Disable", "Merge into…", "—", "Delete Keyword" }));
    list->rowButton(QStringLiteral("cand"))->click();
    EXPECT_EQ(calls.takeLast(), QStringLiteral("edit:cand"));
    list->commandMenu(QStringLiteral("cand"))->actions().first()->trigger();
    EXPECT_EQ(calls.takeLast(), QStringLiteral("enable:cand"));

    // Disabled: a grey dot without a slot, no count, "Add to network" only.
    inputs.mode = MuseumVocabularyPresentation::disabledMode;
    list->setInputs(inputs);
    ASSERT_EQ(list->rowIDs(), QStringList { QStringLiteral("off") });
    // The instance looks the colour up by row id; the static overload used further down takes a
    // keyword and a view context instead.
    EXPECT_EQ(list->dotColor(QStringLiteral("off")), MuseumViewKit::secondary(kEnglish, 0.4));
    EXPECT_EQ(list->row(QStringLiteral("off"))->findChild<QLabel*>(QStringLiteral("museum.vocabulary.counts")), nullptr);
    EXPECT_EQ(list->commandMenu(QStringLiteral("off"))->actions().first()->text(), include);
    EXPECT_FALSE(std::any_of(list->commandMenu(QStringLiteral("off"))->actions().cbegin(),
        list->commandMenu(QStringLiteral("off"))->actions().cend(),
        [](QAction* action) { return action->text() == QStringLiteral("Disable"); }));

    // Without edit rights the menu is off; the row still acts.
    inputs.canEdit = false;
    list->setInputs(inputs);
    EXPECT_FALSE(list->menuButton(QStringLiteral("off"))->isEnabled());
    list->rowButton(QStringLiteral("off"))->click();
    EXPECT_EQ(calls.takeLast(), QStringLiteral("edit:off"));

    // The same slot differs in light and dark.
    MuseumKeyword slotted = keyword(QStringLiteral("x"), QStringLiteral("x"));
    slotted.colorSlot = 3;
    // Both calls use slot 3 and the same language, so only the appearance can make the colours
    // differ.
    EXPECT_NE(MuseumVocabularyList::dotColor(slotted, kEnglish),
        MuseumVocabularyList::dotColor(slotted, { AppLanguage::en, VLAppearance::dark, false }));

    // A search that matches nothing shows nothing; a new search text
    // rebuilds even when the rows stay the same.
    inputs.mode = MuseumVocabularyPresentation::enabledMode;
    inputs.search = QStringLiteral("zzz");
    list->setInputs(inputs);
    EXPECT_TRUE(list->rowIDs().isEmpty());
    inputs.search = QStringLiteral("alp");
    list->setInputs(inputs);
    // Taken after the build for "alp", so the builds for the earlier modes do not count. "alph"
    // still matches alpha alone and must add exactly one.
    const int builds = list->buildCount();
    inputs.search = QStringLiteral("alph");
    list->setInputs(inputs);
    EXPECT_EQ(list->buildCount(), builds + 1);
    list->setInputs(inputs);
    EXPECT_EQ(list->buildCount(), builds + 1) << "equal inputs build nothing";
}

} // namespace
} // namespace velmora::test
