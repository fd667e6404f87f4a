/*
 * Drives the folder manager model against a recording archive and checks what it shows, what it
 * asks of the archive, and what reaches the settings, folder profiles and learned corrections.
 * Archive calls are logged as short strings such as "rename:Old>New", and failWith makes them
 * fail. Creates, renames and deletes finish later, so a test starts one, calls waitForChange and
 * only then looks at the outcome. What the model tells its host is collected in renames, reorders,
 * closes, homeSelections and archiveChanges. These live in the fixture, so a loop over cases has
 * to reset them or compare with an earlier value.
 */
#include "FolderManagerTestSupport.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velmora::test {
namespace {

using Model = LongSessionFolderManagerModel;
using ArchiveError = LongSessionRecordArchive::ArchiveError;

class FolderManagerModel : public FolderManagerTest { };

// Encodes a folder order as a compact JSON array, for example ["Work","a"], which is the form the
// order setting is stored in. Names go in unchanged.
QByteArray orderData(const QStringList& names)
{
    return QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact);
}

// Where the window starts: the saved order applied, the first folder that
// has a row selected, and the drafts of that folder or of a new one.
TEST_F(FolderManagerModel, StartsOnAFolderThatHasARow)
{
    struct Case {
        const char* name;
        QStringList names;
        QStringList savedOrder;
        bool showsDefault;
        QString initial;
        QStringList expectedNames;
        QString expectedSelection;
        int expectedVisible;
    };
    // In the second case the saved "Work" and "a" lead and the unsaved "b" follows. With the blank
    // and the repeat gone that is three names, plus the listed default folder, so 4 rows. Without
    // named folders the default folder counts as a row even when its setting hides it, hence 1.
    // Names without a saved place are sorted.
    const std::vector<Case> cases {
        { "no named folders", {}, {}, false, u"Work"_qs, {}, QString(), 1 },
        { "saved order first, duplicates and blanks dropped", { "b", "Work", "", "a", "Work" }, { "Work", "a" },
            true, u"a"_qs, { "Work", "a", "b" }, u"a"_qs, 4 },
        { "default hidden: empty initial takes the first", { "b", "a" }, { "b" }, false, QString(), { "b", "a" },
            u"b"_qs, 2 },
        { "default listed: empty initial is the default folder", { "b", "a" }, {}, true, QString(),
            { "a", "b" }, QString(), 3 },
        { "unknown initial takes the first even with the default listed", { "b", "a" }, {}, true,
            u"Elsewhere"_qs, { "a", "b" }, u"a"_qs, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        longSession().setFolderOrderData(orderData(c.savedOrder));
        longSession().setShowsDefaultRecordFolder(c.showsDefault);
        // Both settings are written before the model is built, because the starting order and
        // selection are under test and nothing is refreshed afterwards.
        const auto model = makeModel({ c.initial, c.names, {}, false });
        EXPECT_EQ(model->folderNames(), c.expectedNames);
        EXPECT_EQ(model->selectedFolder(), c.expectedSelection);
        EXPECT_EQ(model->visibleFolderCount(), c.expectedVisible);
        EXPECT_EQ(model->folderNameDraft(), c.expectedSelection);
    }
}

TEST_F(FolderManagerModel, StartsOnTheNewFolderPageAndCancelShowsTheKeptFolder)
{
    // The stored icon, hotwords and correction give the cancel below something to restore that
    // differs from the empty drafts of the new folder page.
    setProfile("Work", "💼", { "alpha", "beta" });
    learn("Work", "chat gbt", "ChatGPT");
    const auto model = makeModel({ u"Work"_qs, { "Work", "Home" }, { { "Work", 3 } }, true });
    EXPECT_TRUE(model->isCreatingFolder());
    EXPECT_EQ(model->contentPageTitle(), "New Folder");
    // The folder given at the start is kept behind the page, but its row is not marked while a new
    // folder is being entered.
    EXPECT_FALSE(model->isRowSelected("Work"));
    EXPECT_EQ(model->folderNameDraft(), "");
    EXPECT_EQ(model->folderIconDraft(), "📁");
    EXPECT_EQ(model->keywordDraft(), "");
    EXPECT_EQ(model->documentCount("Work"), 3);
    // A folder missing from the counts reads as zero.
    EXPECT_EQ(model->documentCount("Home"), 0);

    model->setFolderNameDraft("Draft name");
    model->applyFolderIcon("🚀");
    EXPECT_EQ(profileOf("Work").iconName, "💼") << "a new folder's icon waits for its creation";
    model->cancelCreatingFolder();
    EXPECT_FALSE(model->isCreatingFolder());
    EXPECT_EQ(model->selectedFolder(), "Work");
    EXPECT_EQ(model->folderNameDraft(), "Work");
    // Cancelling reloads the drafts from the stored profile, so the rocket picked for the new
    // folder is dropped along with its name.
    EXPECT_EQ(model->folderIconDraft(), "💼");
    EXPECT_EQ(model->keywordDraft(), "alpha, beta");
    EXPECT_EQ(model->correctionGroups().size(), 1);
    // Neither opening the page nor leaving it may touch the archive.
    EXPECT_TRUE(archive.calls().isEmpty());
}

// The search ignores letter case but not accents, keeps the list's order,
// and stops dragging while it holds text.
TEST_F(FolderManagerModel, SearchFiltersTheNamedFoldersAndStopsDragging)
{
    const auto model = makeModel({ QString(), { "Project", "prö", "PRO notes", "Home" }, {}, false });
    struct Case {
        QString query;
        QStringList expected;
        bool reorder;
    };
    // The expected full list is taken from the model, because the model sorts the names it was
    // given. The test then does not depend on where the accented name lands.
    const QStringList all = model->folderNames();
    // The query is trimmed first, so blanks alone count as no search and leave dragging on. "pro"
    // finds "PRO notes" and "Project" but not "prö". A search without hits still stops dragging.
    const std::vector<Case> cases {
        { "", all, true },
        { "   ", all, true },
        { "pro", { "PRO notes", "Project" }, false },
        { " HOME\n", { "Home" }, false },
        { "zzz", {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        model->setFolderQuery(c.query);
        EXPECT_EQ(model->filteredFolderNames(), c.expected);
        EXPECT_EQ(model->isFolderReorderEnabled(), c.reorder);
    }
}

TEST_F(FolderManagerModel, ADragSavesTheNewOrderAndPassesItOn)
{
    const auto model = makeModel({ QString(), { "A", "B", "C", "D" }, {}, false });
    // Dragging downwards puts the folder after its target: A is taken out of A, B, C, D, which
    // leaves B, C, D, and it goes in behind C.
    model->reorderFolder("A", "C");
    const QStringList expected { "B", "C", "A", "D" };
    EXPECT_EQ(model->folderNames(), expected);
    EXPECT_EQ(longSession().folderOrder(), expected);
    // One drag gives the host exactly one notice, carrying the complete new order.
    ASSERT_EQ(reorders.size(), 1);
    EXPECT_EQ(reorders.front(), expected);

    // The next window over the host's unordered names keeps that order.
    const auto next = makeModel({ QString(), { "D", "C", "B", "A" }, {}, false });
    EXPECT_EQ(next->folderNames(), expected);
}

TEST_F(FolderManagerModel, TwoCommitsShareOneRename)
{
    const auto model = makeModel({ u"Old"_qs, { "Old", "Other" }, {}, false });
    // The outer blanks are cut before the archive is asked, which is why the call below reads
    // "rename:Old>New".
    model->setFolderNameDraft("  New  ");
    std::vector<bool> results;
    model->commitPendingFolderEditsIfNeeded([&](bool ok) { results.push_back(ok); });
    // This commit arrives while the first is still running. It joins that rename instead of
    // starting its own, and its callback must still be answered, with the same result.
    model->commitPendingFolderEditsIfNeeded([&](bool ok) { results.push_back(ok); });
    EXPECT_TRUE(model->isMutatingFolder());
    // Dragging is blocked during the change, so the order cannot shift under a running rename.
    EXPECT_FALSE(model->isFolderReorderEnabled());
    waitForChange(*model);
    EXPECT_EQ(archive.calls(), QStringList { "rename:Old>New" });
    EXPECT_EQ(results, (std::vector<bool> { true, true }));
    EXPECT_EQ(model->selectedFolder(), "New");
    EXPECT_EQ(model->folderNameDraft(), "New");
}

// A refused save keeps the window on the folder with its drafts, whatever
// tried to leave it, and shows the archive's message until it is dismissed.
TEST_F(FolderManagerModel, ARefusedCommitBlocksLeavingTheFolder)
{
    const auto model = makeModel({ u"Old"_qs, { "Old", "Other" }, {}, false });
    // Set once, the failure meets each of the attempts in the loop below.
    archive.failWith(Error(ArchiveError::folderAlreadyExists));
    // Each entry is a different way off the folder. All of them have to commit the pending name
    // first and go no further when that fails.
    const std::vector<std::pair<const char*, std::function<void()>>> leaving {
        { "select", [&] { model->selectManagerFolder("Other"); } },
        { "close", [&] { model->requestClose(); } },
        { "new folder", [&] { model->beginCreatingFolder(); } },
        { "show on home", [&] { model->showOnHome(); } },
        { "delete from the menu", [&] { model->beginDeletingFolder("Other"); } },
    };
    for (const auto& [name, leave] : leaving) {
        SCOPED_TRACE(name);
        // The draft differs from the selected "Old", so there is an unsaved rename whenever the
        // action runs.
        model->setFolderNameDraft("Other");
        leave();
        waitForChange(*model);
        EXPECT_EQ(model->operationError(), "A folder with this name already exists.");
        EXPECT_EQ(model->selectedFolder(), "Old");
        EXPECT_FALSE(model->isCreatingFolder());
        EXPECT_FALSE(model->showsDeleteFolderControls());
        EXPECT_EQ(model->folderNameDraft(), "Other");
        // Dismissing the message between rounds ensures that the next round's message was raised
        // by its own attempt.
        model->clearOperationError();
        EXPECT_FALSE(model->operationError());
    }
    // Checked after the loop, so an action that was held back and then carried out in a later
    // round would show up here as well.
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(homeSelections.isEmpty());
    EXPECT_EQ(archiveChanges, 0);
    EXPECT_EQ(model->folderNames(), (QStringList { "Old", "Other" }));
}

TEST_F(FolderManagerModel, ARenameMovesEverythingOfTheFolder)
{
    setProfile("Old", "💼", { "alpha" });
    learn("Old", "chat gbt", "ChatGPT");
    learn("Other", "teh", "the");
    longSession().setRecordFolderNameStorage("Old");
    // The saved order is the reverse of the alphabetical one, so the renamed folder can be seen to
    // keep its place behind "Other" without the list being sorted again.
    longSession().setFolderOrderData(orderData({ "Other", "Old" }));
    const auto model = makeModel({ u"Old"_qs, { "Old", "Other" }, { { "Old", 4 }, { "Other", 1 } }, false });
    int settingsChanges = 0;
    // Connected after the setup writes and the model's construction, so only changes made from
    // here on are counted.
    QObject::connect(settings.get(), &AppSettings::objectWillChange, [&] { ++settingsChanges; });

    // The icon is picked under the old name just before the rename, so it must travel with the
    // profile to the new name.
    model->applyFolderIcon("🚀");
    model->setFolderNameDraft("Renamed   one");
    // Choosing another folder is what starts the commit. The selection moves on only after the
    // rename has succeeded.
    model->selectManagerFolder("Other");
    waitForChange(*model);

    // The run of three blanks inside the name is reduced to one before the archive sees it.
    EXPECT_EQ(archive.calls(), QStringList { "rename:Old>Renamed one" });
    EXPECT_EQ(model->folderNames(), (QStringList { "Other", "Renamed one" }));
    EXPECT_EQ(longSession().folderOrder(), model->folderNames());
    EXPECT_EQ(model->documentCount("Renamed one"), 4);
    EXPECT_FALSE(model->documentCounts().contains("Old"));
    EXPECT_EQ(profileOf("Renamed one").iconName, "🚀");
    EXPECT_EQ(profileOf("Renamed one").keywords.size(), 1);
    // The profile is moved, not copied: an entry left under "Old" would be picked up by a later
    // folder of that name.
    EXPECT_FALSE(longSessionFolderProfiles(*settings).contains("Old"));
    EXPECT_EQ(corrections.activeRuleGroups("Renamed one").size(), 1);
    EXPECT_TRUE(corrections.activeRuleGroups("Old").isEmpty());
    // Corrections belong to one folder, so those of "Other" must come through the rename
    // untouched.
    EXPECT_EQ(corrections.activeRuleGroups("Other").size(), 1);
    EXPECT_EQ(longSession().recordFolderNameStorage(), "Renamed one");
    EXPECT_GT(settingsChanges, 0);
    EXPECT_EQ(renames, QStringList { "Old>Renamed one" });
    EXPECT_EQ(archiveChanges, 1);
    // The switch the commit was for went on.
    EXPECT_EQ(model->selectedFolder(), "Other");
    EXPECT_EQ(model->correctionGroups().front().replacement, "the");
}

TEST_F(FolderManagerModel, AFailedRenameChangesNothing)
{
    setProfile("Old", "💼");
    learn("Old", "chat gbt", "ChatGPT");
    longSession().setRecordFolderNameStorage("Old");
    const auto model = makeModel({ u"Old"_qs, { "Old", "Other" }, { { "Old", 4 } }, false });
    // Taken after the model is built, so that only the effect of the failed rename is compared.
    const QByteArray orderBefore = longSession().folderOrderData();
    // This error is not one of the archive's own. Its text "disk full" must not reach the window,
    // which shows a general message for the failed action instead.
    archive.failWith(Error(QStringLiteral("Test.Disk"), 5, LocalizedText::same(u"disk full"_qs)));
    model->setFolderNameDraft("New");
    model->commitFolderName();
    waitForChange(*model);

    EXPECT_EQ(model->operationError(), "Could not save folder changes.") << "a foreign error shows the fallback";
    EXPECT_EQ(model->folderNames(), (QStringList { "Old", "Other" }));
    EXPECT_EQ(model->documentCount("Old"), 4);
    EXPECT_EQ(profileOf("Old").iconName, "💼");
    EXPECT_EQ(corrections.activeRuleGroups("Old").size(), 1);
    // The stored choice for new records must still name the folder that exists, since the rename
    // did not happen.
    EXPECT_EQ(longSession().recordFolderNameStorage(), "Old");
    EXPECT_EQ(longSession().folderOrderData(), orderBefore);
    EXPECT_TRUE(renames.isEmpty());
    EXPECT_EQ(archiveChanges, 0);
}

// What a commit sends to the archive for each kind of pending edit.
TEST_F(FolderManagerModel, CommitSavesOnlyWhatChanged)
{
    struct Case {
        const char* name;
        QString selected;
        QString draft;
        std::optional<QString> icon;
        QString expectedDraft;
        QString expectedIcon;
        int expectedArchiveChanges;
    };
    // Outer blanks alone count as no edit, so "  Work\n" stays in the field as typed. "Two
    // words" does differ after trimming, so it goes through a save: it normalises to the same
    // name, tidies the field and is announced once, yet asks for no rename. A cleared name falls
    // back to "Work" while the icon is still saved.
    const std::vector<Case> cases {
        { "nothing changed", "Work", "Work", std::nullopt, "Work", "💼", 0 },
        { "blanks around the same name", "Work", "  Work\n", std::nullopt, "  Work\n", "💼", 0 },
        { "cleared name keeps the folder, saves the icon", "Work", "   ", u"🚀"_qs, "Work", "🚀", 0 },
        { "icon alone: no rename, still announced", "Work", "Work", u"🚀"_qs, "Work", "🚀", 1 },
        { "longer inner blanks normalise to the same name", "Two words", "Two    words", std::nullopt,
            "Two words", "💼", 1 },
        { "default folder: only its icon", "", "", u"🚀"_qs, "", "🚀", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setProfile(c.selected, "💼");
        const auto model = makeModel({ c.selected, { "Work", "Two words" }, {}, false });
        // The fixture is shared by all cases, so the counter starts again for each one, while the
        // archive's log keeps growing and is compared with a copy.
        archiveChanges = 0;
        const QStringList before = archive.calls();
        model->setFolderNameDraft(c.draft);
        if (c.icon) {
            // Stands in for an icon draft that differs from the stored one.
            model->applyFolderIcon(*c.icon);
            // Picking an icon stores it at once. Writing the briefcase back leaves the rocket only
            // in the draft, where the commit has to find it.
            setProfile(c.selected, "💼");
        }
        bool result = false;
        model->commitPendingFolderEditsIfNeeded([&](bool ok) { result = ok; });
        waitForChange(*model);
        EXPECT_TRUE(result);
        EXPECT_EQ(archive.calls(), before) << "an unchanged normalised name is no rename";
        EXPECT_EQ(model->folderNameDraft(), c.expectedDraft);
        EXPECT_EQ(profileOf(c.selected).iconName, c.expectedIcon);
        EXPECT_EQ(archiveChanges, c.expectedArchiveChanges);
    }
}

TEST_F(FolderManagerModel, CreateAddsTheNormalisedFolderWithItsDrafts)
{
    // A profile already stored under the coming name shows how the two are merged: the icon and
    // summary mode come from the drafts, the stored hotwords stay.
    setProfile("New folder", "🧪", { "kept" });
    const auto model = makeModel({ u"Work"_qs, { "Work" }, {}, true });
    model->setFolderNameDraft("  New   folder ");
    model->applyFolderIcon("🚀");
    model->setDefaultPromptPurpose(LongSessionPromptPurpose::personal);
    EXPECT_TRUE(model->canCreateFolder());
    model->createFolder();
    // Return again while the first create runs starts nothing beside it.
    model->createFolder();
    EXPECT_FALSE(model->canCreateFolder());
    waitForChange(*model);

    // The archive receives the name with its ends trimmed but its inner blanks as typed. The
    // single blank appears in the resulting folder name below.
    EXPECT_EQ(archive.calls(), QStringList { "create:New   folder" });
    EXPECT_FALSE(model->operationError());
    // The new folder goes to the end of the list. Sorting would have put it before "Work".
    EXPECT_EQ(model->folderNames(), (QStringList { "Work", "New folder" }));
    EXPECT_EQ(longSession().folderOrder(), model->folderNames());
    EXPECT_EQ(model->selectedFolder(), "New folder");
    EXPECT_FALSE(model->isCreatingFolder());
    const LongSessionFolderProfile profile = profileOf("New folder");
    EXPECT_EQ(profile.iconName, "🚀");
    EXPECT_EQ(profile.defaultPromptPurpose, LongSessionPromptPurpose::personal);
    ASSERT_EQ(profile.keywords.size(), 1);
    EXPECT_EQ(model->keywordDraft(), "kept");
    EXPECT_EQ(archiveChanges, 1);
}

TEST_F(FolderManagerModel, ARefusedOrBlankCreateKeepsTheNewFolderPage)
{
    const auto model = makeModel({ u"Work"_qs, { "Work" }, {}, true }, AppLanguage::zhTW);
    model->setFolderNameDraft(" \n ");
    EXPECT_FALSE(model->canCreateFolder());
    // A name of blanks only is refused before any change starts, so there is nothing to wait for
    // and the archive hears nothing.
    model->createFolder();
    EXPECT_FALSE(model->isMutatingFolder());
    EXPECT_TRUE(archive.calls().isEmpty());

    struct Case {
        Error error;
        QString message;
    };
    // The archive's own error is shown in the model's language. The foreign one gives way to the
    // general message for a failed creation, which differs from the one for a failed rename.
    const std::vector<Case> cases {
        { Error(ArchiveError::folderAlreadyExists), u"已有同名記錄夾。"_qs },
        { Error(QStringLiteral("Test.Disk"), 5, LocalizedText::same(u"disk full"_qs)),
            u"無法建立記錄夾。"_qs },
    };
    for (const Case& c : cases) {
        archive.failWith(c.error);
        model->setFolderNameDraft("Work");
        model->createFolder();
        waitForChange(*model);
        EXPECT_EQ(model->operationError(), c.message);
        // The page stays open with the typed name, so the user can correct it and try again.
        EXPECT_TRUE(model->isCreatingFolder());
        EXPECT_EQ(model->folderNameDraft(), "Work");
        EXPECT_EQ(model->folderNames(), QStringList { "Work" });
        model->clearOperationError();
    }
}

// Which folders may go and where their documents may go.
TEST_F(FolderManagerModel, DeleteRulesFollowTheListedFolders)
{
    struct Case {
        const char* name;
        QStringList names;
        bool showsDefault;
        std::vector<std::pair<QString, bool>> deletable;
        QString excluding;
        QStringList destinations;
    };
    // A folder can be deleted only if it is listed and another listed folder can take its
    // documents. With "A" alone and the default hidden there is nowhere to go, so the answer is
    // no. "Z" is not in the list and is refused too. Destinations put the default folder, written
    // as the empty name, first and leave out the folder being deleted.
    const std::vector<Case> cases {
        { "only the default folder", {}, false, { { "", false } }, "", {} },
        { "one named, default hidden", { "A" }, false, { { "A", false }, { "", false } }, "A", {} },
        { "one named, default listed", { "A" }, true, { { "A", true }, { "", true } }, "A", { "" } },
        { "two named, default hidden", { "A", "B" }, false, { { "A", true }, { "", false }, { "Z", false } }, "A",
            { "B" } },
        { "default folder into a named one", { "A", "B" }, true, { { "", true } }, "", { "A", "B" } },
        { "named folder with the default listed", { "A", "B" }, true, { { "B", true } }, "B", { "", "A" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        longSession().setShowsDefaultRecordFolder(c.showsDefault);
        const auto model = makeModel({ QString(), c.names, {}, false });
        for (const auto& [folder, expected] : c.deletable)
            EXPECT_EQ(model->canDeleteFolder(folder), expected) << folder.toStdString();
        EXPECT_EQ(model->deleteDestinationOptions(c.excluding), c.destinations);
    }
}

TEST_F(FolderManagerModel, DeletingANamedFolderMovesItsDocumentsAndReportsARename)
{
    longSession().setShowsDefaultRecordFolder(true);
    longSession().setRecordFolderNameStorage("Gone");
    setProfile("Gone", "🗑️");
    learn("Gone", "chat gbt", "ChatGPT");
    // The number of documents the archive reports as moved, which the model adds to the
    // destination's count.
    archive.moved = 2;
    const auto model = makeModel({ u"Keep"_qs, { "Keep", "Gone" }, { { "Gone", 2 }, { "", 5 } }, false });

    // Deleting from the menu works on a folder that is not selected: it first switches to "Gone",
    // loads its drafts and then opens the controls.
    model->beginDeletingFolder("Gone");
    EXPECT_EQ(model->selectedFolder(), "Gone");
    EXPECT_TRUE(model->showsDeleteFolderControls());
    EXPECT_EQ(model->deleteDestination(), "") << "the default folder comes first";
    EXPECT_EQ(model->folderIconDraft(), "🗑️");
    EXPECT_TRUE(model->canConfirmDelete());
    model->deleteFolder();
    // A second press while the delete runs is ignored, so the log below holds a single call.
    model->deleteFolder();
    waitForChange(*model);

    EXPECT_EQ(archive.calls(), QStringList { "delete:Gone>(default)" });
    EXPECT_EQ(model->folderNames(), QStringList { "Keep" });
    EXPECT_EQ(longSession().folderOrder(), QStringList { "Keep" });
    EXPECT_FALSE(model->documentCounts().contains("Gone"));
    // 5 documents were there already and 2 were moved in.
    EXPECT_EQ(model->documentCount(""), 7);
    EXPECT_FALSE(longSessionFolderProfiles(*settings).contains("Gone"));
    EXPECT_TRUE(corrections.activeRuleGroups("Gone").isEmpty());
    EXPECT_EQ(longSession().recordFolderNameStorage(), "");
    EXPECT_EQ(model->selectedFolder(), "");
    EXPECT_FALSE(model->showsDeleteFolderControls());
    // The host is told of a rename from "Gone" to the empty name, so whatever followed the old
    // folder can follow its documents to the default one.
    EXPECT_EQ(renames, QStringList { "Gone>" });
    EXPECT_EQ(archiveChanges, 1);
}

TEST_F(FolderManagerModel, TheDefaultFolderGoesOnlyIntoANamedFolderAndIsHiddenAfterwards)
{
    longSession().setShowsDefaultRecordFolder(true);
    longSession().setRecordFolderNameStorage("");
    archive.moved = 3;
    const auto model = makeModel({ QString(), { "A", "B" }, { { "", 3 }, { "B", 1 } }, false });
    model->openDeleteControls();
    // The default folder cannot receive its own documents, so the first named folder is
    // preselected here.
    EXPECT_EQ(model->deleteDestination(), "A");
    // Source and destination are now the same folder. Confirming is disabled, and calling
    // deleteFolder directly starts nothing either.
    model->setDeleteDestination("");
    EXPECT_FALSE(model->canConfirmDelete());
    model->deleteFolder();
    EXPECT_FALSE(model->isMutatingFolder());

    model->setDeleteDestination("B");
    model->deleteFolder();
    waitForChange(*model);
    EXPECT_EQ(archive.calls(), QStringList { "deleteDefault:B" });
    // The default folder has no name that could be taken off the list, so deleting it means
    // switching its listing off.
    EXPECT_FALSE(longSession().showsDefaultRecordFolder());
    EXPECT_FALSE(model->isDefaultFolderListed());
    // The 1 document already in "B" plus the 3 that were moved.
    EXPECT_EQ(model->documentCount("B"), 4);
    EXPECT_FALSE(model->documentCounts().contains(""));
    EXPECT_EQ(longSession().recordFolderNameStorage(), "B");
    EXPECT_EQ(model->selectedFolder(), "B");
    EXPECT_EQ(renames, QStringList { ">B" });
}

TEST_F(FolderManagerModel, DeletingTheLastNamedFolderListsTheDefaultFolder)
{
    longSession().setShowsDefaultRecordFolder(true);
    const auto model = makeModel({ u"Only"_qs, { "Only" }, {}, false });
    model->openDeleteControls();
    // With a single named folder the preselected destination is the default one, so no choice is
    // needed first.
    model->deleteFolder();
    waitForChange(*model);
    EXPECT_TRUE(model->folderNames().isEmpty());
    EXPECT_TRUE(longSession().showsDefaultRecordFolder());
    EXPECT_EQ(model->visibleFolderCount(), 1);
    // It is now the last row left, and its documents would have nowhere to go.
    EXPECT_FALSE(model->canDeleteFolder(""));
}

TEST_F(FolderManagerModel, AFailedDeleteLeavesTheControlsOpen)
{
    archive.failWith(Error(QStringLiteral("Test.Disk"), 5, LocalizedText::same(u"disk full"_qs)));
    const auto model = makeModel({ u"A"_qs, { "A", "B", "C" }, {}, false });
    model->openDeleteControls();
    // "C" is not the first choice offered, so finding it again after the failure proves that the
    // selection was kept and not reset.
    model->setDeleteDestination("C");
    model->deleteFolder();
    waitForChange(*model);
    EXPECT_EQ(model->operationError(), "Could not delete folder.");
    EXPECT_TRUE(model->showsDeleteFolderControls());
    EXPECT_EQ(model->deleteDestination(), "C");
    EXPECT_EQ(model->folderNames(), (QStringList { "A", "B", "C" }));
}

// Leaving a folder stores its hotword draft only when it differs from the
// stored terms once both are normalised.
TEST_F(FolderManagerModel, LeavingAFolderSavesAChangedHotwordDraft)
{
    struct Case {
        QString draft;
        bool saved;
        QString stored;
    };
    // The stored terms are a and b. "a；b；a" splits at the full-width semicolon and loses the
    // repeat, so nothing differs. "A, b" does count as a change, because the spelling of a term is
    // compared with its letter case.
    const std::vector<Case> cases {
        { "a,b", false, "a, b" },
        { "a；b；a", false, "a, b" },
        { "A, b", true, "A, b" },
        { "a, b, c", true, "a, b, c" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draft.toStdString());
        setProfile("Work", "💼", { "a", "b" });
        const QList<LongSessionFolderProfile::Keyword> before = profileOf("Work").keywords;
        const auto model = makeModel({ u"Work"_qs, { "Work", "Home" }, {}, false });
        model->setKeywordDraft(c.draft);
        model->selectManagerFolder("Home");
        const QList<LongSessionFolderProfile::Keyword> after = profileOf("Work").keywords;
        EXPECT_EQ(LongSessionFolderLibrary::joinedKeywordsText(after), c.stored);
        if (!c.saved) {
            // Compares whole keywords, not just their text, so a needless rewrite that gave out
            // new ids would be caught.
            EXPECT_EQ(after, before);
        }
        // Even in the "A, b" case the first term matches the stored "a" without regard to case, so
        // it takes the new spelling and keeps the old id.
        EXPECT_EQ(after.front().id, before.front().id) << "a matching term keeps its identity";
    }
}

TEST_F(FolderManagerModel, SaveAndConfirmedClearOfTheHotwords)
{
    setProfile("Work", "💼", { "OpenAI" });
    {
        LongSessionFolderProfile profile = profileOf("Work");
        // The text field cannot show that a term is switched off, nor the summary mode. Both are
        // set here to prove that saving from the text does not reset them.
        profile.keywords.front().isEnabled = false;
        profile.defaultPromptPurpose = LongSessionPromptPurpose::meeting;
        ASSERT_TRUE(setLongSessionFolderProfile(*settings, store.folders, profile, "Work"));
    }
    const QUuid id = profileOf("Work").keywords.front().id;
    const auto model = makeModel({ u"Work"_qs, { "Work" }, {}, false });

    model->setKeywordDraft("openai，b；openai");
    // Full-width commas and semicolons separate terms as well, and the second "openai" is a
    // repeat, so two terms are left.
    EXPECT_EQ(model->keywordTermCount(), 2);
    model->saveKeywordsPressed();
    EXPECT_EQ(model->keywordDraft(), "openai, b");
    EXPECT_EQ(model->keywordSaveState(), Model::KeywordSaveState::saved);
    ASSERT_EQ(profileOf("Work").keywords.size(), 2);
    // "openai" is matched to the stored "OpenAI" despite the letter case, so the id and the
    // switched-off state are carried over.
    EXPECT_EQ(profileOf("Work").keywords.front().id, id);
    EXPECT_FALSE(profileOf("Work").keywords.front().isEnabled);
    model->setKeywordDraft("openai, b, c");
    EXPECT_EQ(model->keywordSaveState(), Model::KeywordSaveState::idle) << "typing removes the note";

    EXPECT_TRUE(model->canClearKeywords());
    model->clearKeywordsConfirmed();
    EXPECT_EQ(model->keywordDraft(), "");
    EXPECT_EQ(model->keywordSaveState(), Model::KeywordSaveState::cleared);
    EXPECT_TRUE(profileOf("Work").keywords.isEmpty());
    // Clearing removes the hotwords and nothing else from the profile.
    EXPECT_EQ(profileOf("Work").iconName, "💼");
    EXPECT_EQ(profileOf("Work").defaultPromptPurpose, LongSessionPromptPurpose::meeting);
    EXPECT_FALSE(model->canClearKeywords());
    model->setKeywordDraft("  ");
    // Two blanks hold no term, yet the field is not empty, so it can still be cleared.
    EXPECT_TRUE(model->canClearKeywords());
    EXPECT_EQ(model->keywordTermCount(), 0);
}

TEST_F(FolderManagerModel, AnAppliedLexiconReloadsTheCardsUnlessTheEditorIsInUse)
{
    setProfile("Work", "💼", { "alpha" });
    const auto model = makeModel({ u"Work"_qs, { "Work" }, {}, false });
    model->setKeywordDraft("typing");
    // Changes the stored profile and corrections behind the model's back, as an applied lexicon
    // would. The model learns of it only through the notification.
    setProfile("Work", "💼", { "alpha", "beta" });
    learn("Work", "chat gbt", "ChatGPT");

    model->setKeywordEditorFocused(true);
    notifications.post(Model::kLexiconDidApplyNotification);
    // While the editor has the focus, a reload would overwrite what is being typed.
    EXPECT_EQ(model->keywordDraft(), "typing");
    EXPECT_EQ(model->correctionGroups().size(), 1) << "the corrections reload in any case";

    model->setKeywordEditorFocused(false);
    notifications.post(Model::kLexiconDidApplyNotification);
    // Without the focus the stored terms win, and the unsaved "typing" is replaced.
    EXPECT_EQ(model->keywordDraft(), "alpha, beta");
}

TEST_F(FolderManagerModel, LearnedCorrectionsCanBeDeletedOneByOneOrCleared)
{
    learn("Work", "chat gbt", "ChatGPT");
    learn("Work", "chat g p t", "ChatGPT", 10);
    learn("Work", "teh", "the");
    learn("Home", "teh", "the");
    setProfile("Work", "💼", { "alpha" });
    const auto model = makeModel({ u"Work"_qs, { "Work", "Home" }, {}, false });
    // The two misspellings of ChatGPT share one group, since corrections are grouped by their
    // replacement. The entry for "Home" is not counted.
    ASSERT_EQ(model->correctionGroups().size(), 2);

    // Takes away one source only. The group stays as long as another source leads to the same
    // replacement.
    model->removeCorrection("chat gbt", "ChatGPT");
    QStringList sources;
    for (const auto& group : model->correctionGroups())
        for (const auto& source : group.sources)
            sources.append(source.source);
    // Sorted because the order of groups and sources is not what this test checks.
    sources.sort();
    EXPECT_EQ(sources, (QStringList { "chat g p t", "teh" }));

    model->clearCorrectionsConfirmed();
    EXPECT_TRUE(model->correctionGroups().isEmpty());
    EXPECT_EQ(corrections.activeRuleGroups("Home").size(), 1);
    EXPECT_EQ(profileOf("Work").keywords.size(), 1);
}

TEST_F(FolderManagerModel, GroupStatusNeedsMoreConfirmationsForShortReplacements)
{
    const auto model = makeModel({ u"Work"_qs, { "Work" }, {}, false });
    using Group = LearnedCorrectionStore::RuleGroup;
    struct Case {
        Group group;
        AppLanguage language;
        QString expected;
    };
    // The number needed falls with the length of the replacement: 9 for one character, 5 for two,
    // 3 for three, and a single Chinese character also needs 9. Counts of 2 and 1 show 2, not
    // their sum 3. A group without sources shows 0, and one active source makes the whole group
    // active.
    const std::vector<Case> cases {
        { Group { "x", { { "a", 2, false } } }, AppLanguage::en, "Learning 2/9" },
        { Group { "xy", { { "a", 2, false } } }, AppLanguage::en, "Learning 2/5" },
        { Group { "xyz", { { "a", 2, false }, { "b", 1, false } } }, AppLanguage::en, "Learning 2/3" },
        { Group { "好", { { "a", 2, false } } }, AppLanguage::zhCN, "学习中 2/9" },
        { Group { "xyz", {} }, AppLanguage::en, "Learning 0/3" },
        { Group { "x", { { "a", 1, false }, { "b", 5, true } } }, AppLanguage::en, "Active" },
    };
    for (const Case& c : cases) {
        const auto localized = makeModel({ u"Work"_qs, { "Work" }, {}, false }, c.language);
        EXPECT_EQ(localized->correctionGroupStatus(c.group), c.expected);
    }
}

TEST_F(FolderManagerModel, APickedIconIsSavedAtOnceAndRemembered)
{
    const auto model = makeModel({ QString(), { "Work" }, {}, false });
    longSession().setShowsDefaultRecordFolder(true);
    model->setShowsIconPicker(true);
    EXPECT_EQ(model->emojiGroup(), FolderEmojiCatalog::Group::smileys);
    // Nothing has been picked yet, so there is no tab for recent icons and the picker opens on the
    // first regular group.
    EXPECT_FALSE(model->emojiTabs().contains(FolderEmojiCatalog::Group::recent));

    model->setEmojiSearch("rocket");
    EXPECT_TRUE(model->showsIconPicker()) << "a word only searches";
    EXPECT_FALSE(model->emojiItems().isEmpty());
    // An emoji in the search field is taken as the choice itself: the blanks around it are
    // dropped, the icon is saved and the picker closes.
    model->setEmojiSearch(" 🚀 ");
    EXPECT_FALSE(model->showsIconPicker());
    EXPECT_EQ(model->folderIconDraft(), "🚀");
    EXPECT_EQ(profileOf("").iconName, "🚀") << "the default folder's profile is the empty name's";

    model->setShowsIconPicker(true);
    EXPECT_EQ(model->emojiSearch(), "");
    // After the first pick the picker reopens on the recent icons, with the search text gone.
    EXPECT_EQ(model->emojiGroup(), FolderEmojiCatalog::Group::recent);
    EXPECT_EQ(model->emojiItems().front(), "🚀");
    model->applyFolderIcon("not an emoji");
    // Text that is no emoji sets the standard folder icon. It does not leave the rocket in place.
    EXPECT_EQ(model->folderIconDraft(), "📁");
}

TEST_F(FolderManagerModel, ChoosingASummaryModeSavesItOnAFolderPageOnly)
{
    setProfile("Work", "💼");
    const auto model = makeModel({ u"Work"_qs, { "Work" }, {}, false });
    model->setDefaultPromptPurpose(LongSessionPromptPurpose::meeting);
    EXPECT_EQ(profileOf("Work").defaultPromptPurpose, LongSessionPromptPurpose::meeting);
    // An empty value is a valid choice and must remove the stored mode, not be skipped as no
    // change.
    model->setDefaultPromptPurpose(std::nullopt);
    EXPECT_FALSE(profileOf("Work").defaultPromptPurpose);

    model->beginCreatingFolder();
    model->setDefaultPromptPurpose(LongSessionPromptPurpose::personal);
    EXPECT_EQ(model->defaultPromptPurposeDraft(), LongSessionPromptPurpose::personal);
    // On the new folder page the choice stays in the draft, so the folder selected before must not
    // receive it.
    EXPECT_FALSE(profileOf("Work").defaultPromptPurpose);
}

TEST_F(FolderManagerModel, CloseCommitsOnAFolderPageAndIsRefusedWhileAChangeRuns)
{
    setProfile("Work", "💼", { "a" });
    const auto model = makeModel({ u"Work"_qs, { "Work", "Home" }, {}, false });
    model->setKeywordDraft("a, b");
    model->setFolderNameDraft("Works");
    model->requestClose();
    EXPECT_TRUE(model->isMutatingFolder());
    // Closing again during the rename is refused and not queued, so only one close is counted once
    // it ends.
    model->requestClose();
    waitForChange(*model);
    EXPECT_EQ(closes, 1);
    // The hotwords were typed while the folder was still "Work" and have to be found under the new
    // name.
    EXPECT_EQ(profileOf("Works").keywords.size(), 2) << "the hotword draft is committed before closing";

    model->beginCreatingFolder();
    model->setFolderNameDraft("Typed");
    model->requestClose();
    // On the new folder page closing needs no commit, so it happens at once and the typed name is
    // dropped without a create call.
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(archive.calls(), QStringList { "rename:Work>Works" });
}

TEST_F(FolderManagerModel, ShowOnHomeCommitsTheNameButDropsTheHotwordDraft)
{
    setProfile("Work", "💼", { "a" });
    const auto model = makeModel({ u"Work"_qs, { "Work" }, {}, false });
    model->setKeywordDraft("a, b");
    // The name is unchanged, so no archive call is needed and the results can be checked without
    // waiting.
    model->showOnHome();
    EXPECT_EQ(homeSelections, QStringList { "Work" });
    EXPECT_EQ(closes, 1);
    // Still only the stored "a": unlike closing or choosing another folder, this way out does not
    // save the typed "b".
    EXPECT_EQ(profileOf("Work").keywords.size(), 1);
}

} // namespace
} // namespace velmora::test
