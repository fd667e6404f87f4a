// History cards over sessions the store wrote: their texts, their
// metadata, their menus, select mode, and what a click opens.

#include "HistoryTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/workbench/LongSessionHistorySelectionBar.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionBusyPulse.h"

#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QPainter>
#include <QTextLayout>
#include <QToolButton>

#include <cmath>

namespace velmora::test {
namespace {

using Manifest = LongSessionTranscriptStore::Manifest;

// The helpers turn a card into values that can be compared: menus into lists of texts, drawn
// labels into pixel rows and line heights. The tests that need stored records write them with
// addSession and then call loadHistory, which fills the list that onlyCard and homeList read.
// Other tests build a card straight from a row and need no record on disk.
class HistoryCardTest : public HistoryFixture {
protected:
    // A separator becomes "—", so the grouping of the entries is compared along with their order.
    // A separator counts as enabled, so a menu whose actions are all disabled still gives a "—"
    // for each separator with enabledOnly.
    QStringList entries(QMenu* menu, bool enabledOnly = false)
    {
        QStringList texts;
        for (const QAction* action : menu->actions()) {
            if (enabledOnly && !action->isEnabled())
                continue;
            texts.append(action->isSeparator() ? QStringLiteral("—") : action->text());
        }
        return texts;
    }
    QStringList actionEntries(LongSessionHistoryCard* card, bool enabledOnly = false)
    {
        // Opening the menu would send this signal; sending it by hand brings the entries up to
        // date without a popup on screen.
        Q_EMIT card->actionsMenu()->aboutToShow();
        return entries(card->actionsMenu(), enabledOnly);
    }
    // The lowest row of ink of a label's text drawn unclipped, from the
    // label's top, in an image three times the label's height; -1 with none.
    static int lowestInkRow(const QLabel* label)
    {
        // The extra height catches ink that runs past the label's bottom, which the label itself
        // would clip. The text is drawn into the whole image, so for top-aligned text a row of the
        // image is the same row of the label.
        QImage image(label->width(), 3 * label->height(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The painter lives in a block of its own so that it has finished before the pixels
            // are read.
            QPainter painter(&image);
            painter.setFont(label->font());
            painter.setPen(Qt::black);
            painter.drawText(image.rect(), int(label->alignment()) | Qt::TextDontClip, label->text());
        }
        // The search goes from the bottom up, so the first row with any ink is the lowest. Faint
        // edge pixels count as well, since any alpha above zero is enough.
        for (int y = image.height() - 1; y >= 0; --y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(row[x]) > 0)
                    return y;
            }
        }
        return -1;
    }
    // The heights of the label's lines laid out in its font: each line as
    // high as the ascent and descent of the faces it is drawn in.
    static QList<qreal> laidOutHeights(const QLabel* label)
    {
        QList<qreal> heights;
        // The labels carry their line breaks in their text, so each piece between breaks is one
        // drawn line.
        for (const QString& text : label->text().split(u'\n')) {
            QTextLayout layout(text, label->font());
            layout.beginLayout();
            QTextLine line = layout.createLine();
            // The width is far beyond any label, so the piece is not wrapped a second time and one
            // QTextLine covers it whole.
            line.setLineWidth(1e6);
            layout.endLayout();
            // The ascent and descent of a laid-out line take in the fallback faces used for its
            // characters, which the metrics of the label's font alone do not.
            heights.append(line.ascent() + line.descent());
        }
        return heights;
    }
    // A copy of the session's folder made beside it by hand; empty when a
    // file could not be copied.
    static QString copiedByHand(const Store& original)
    {
        // The copy lies next to the original, so the store finds both, and its folder name is no
        // longer that of the session.
        const QString copy = original.directory() + QStringLiteral(" copy");
        if (!QDir().mkpath(copy))
            return {};
        // Files whose names begin with a dot are listed only with QDir::Hidden. Subfolders are
        // left out. QFile::copy does not overwrite, so a second copy of the same session returns
        // an empty path.
        for (const QFileInfo& file : QDir(original.directory()).entryInfoList(QDir::Files | QDir::Hidden))
            if (!QFile::copy(file.filePath(), copy + u'/' + file.fileName()))
                return {};
        return copy;
    }
    LongSessionHistoryCard* onlyCard()
    {
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. With no
        // card, value(0) gives null, so callers check the pointer before using it.
        const QList<LongSessionHistoryCard*> cards = homeList().cards();
        EXPECT_EQ(cards.size(), 1);
        return cards.value(0);
    }
};

// Each case writes one session, reloads the list and reads the single card. The character count
// comes from the manifest, not from the text: the first case stores "x" but shows 120 chars.
TEST_F(HistoryCardTest, TheMetadataLineShowsWhatTheManifestHolds)
{
    struct Case {
        const char* name;
        QString raw;
        std::function<void(Manifest&)> adjust;
        QString preview;
        QString meta;
    };
    const QList<Case> cases {
        { "no duration under one second", QStringLiteral("x"),
            [](Manifest& m) {
                // 0.6 seconds is under one second, so the line goes from the time straight to the
                // count, without "0:00".
                m.durationSeconds = 0.6;
                m.rawCharacterCount = 120;
            },
            QStringLiteral("x"), QStringLiteral("11:00 · 120 chars") },
        { "one minute and two", QStringLiteral("y"),
            [](Manifest& m) {
                // The part of a second is dropped, not rounded: 61.9 seconds are 1 minute and 1
                // second, shown as "1:01" and not "1:02".
                m.durationSeconds = 61.9;
                m.rawCharacterCount = 3;
            },
            QStringLiteral("y"), QStringLiteral("11:00 · 1:01 · 3 chars") },
        { "continued later the same day", QStringLiteral("z"),
            [this](Manifest& m) {
                // Minutes run on past sixty and no hours appear: 3725 seconds are 62 times 60 plus
                // 5, shown as "62:05".
                m.durationSeconds = 3725;
                m.rawCharacterCount = 9;
                // 15:00 plus 30 times 60 seconds is 15:30. The line shows this time in place of
                // the 11:00 start.
                m.lastRecordedAt = today(15).addSecs(30 * 60);
            },
            QStringLiteral("z"), QStringLiteral("15:30 · 62:05 · 9 chars") },
    };
    showView();
    for (const Case& c : cases) {
        const Store store = addSession(today(11), c.raw, c.adjust);
        loadHistory();
        // The error of the history read is added to the message, so a failed read can be told from
        // an empty list.
        ASSERT_EQ(viewModel.history().historyItems().size(), 1)
            << c.name << " " << viewModel.historyError().value_or(QString()).toStdString();
        LongSessionHistoryCard* card = onlyCard();
        ASSERT_NE(card, nullptr) << c.name;
        EXPECT_EQ(card->previewLabel()->text(), c.preview) << c.name;
        EXPECT_EQ(card->metaLabel()->text(), c.meta) << c.name;
        EXPECT_FALSE(card->badge()->isVisibleTo(card)) << c.name;
        // The session is removed before the next case, since onlyCard expects a list with one
        // card.
        ASSERT_TRUE(QDir(store.directory()).removeRecursively());
    }
}

TEST_F(HistoryCardTest, ARecordWithoutTextCannotBeExtractedAndACloudRunShowsExtracting)
{
    // A row with no text at all, as a recovering session lists it.
    LongSessionTranscriptStore::HistoryItem silent;
    silent.id = QUuid::createUuid();
    // The test does not create this folder: the card is built from the row alone.
    silent.directory = base() + QStringLiteral("/silent");
    silent.manifest.startedAt = today(11);
    silent.manifest.rawCharacterCount = 0;
    showView();
    {
        LongSessionHistoryCard card(*view->historyEnvironment(), LongSessionHistoryRow::listed(silent), false,
            HistoryListContext::home);
        EXPECT_EQ(card.previewLabel()->text(), QStringLiteral("No text"));
        EXPECT_FALSE(card.values().hasRaw);
        // The extract entry keeps its place in the full list and is missing from the enabled one,
        // so it is shown but cannot be chosen.
        EXPECT_EQ(actionEntries(&card),
            QStringList({ QStringLiteral("Continue recording"), QStringLiteral("Extract insights"), QStringLiteral("—"),
                QStringLiteral("Move to Folder…"), QStringLiteral("Delete") }));
        EXPECT_FALSE(actionEntries(&card, true).contains(QStringLiteral("Extract insights")));
    }

    const Store spoken = addSession(today(11), QStringLiteral("spoken words"));
    loadHistory();
    LongSessionHistoryCard* card = onlyCard();
    ASSERT_NE(card, nullptr);
    // The counterpart to the silent row: with spoken text the entry can be chosen, so it is the
    // missing text that disabled it above.
    EXPECT_TRUE(actionEntries(card, true).contains(QStringLiteral("Extract insights")));
    // A cloud run covers the record, though it is not the open one.
    test::owners(viewModel).insights().cloudJobRegistered(spoken.directory());
    settle();
    // The card is fetched again because the refresh may have put another one in its place.
    card = onlyCard();
    // The extract entry is renamed while the run lasts, so the check for a disabled entry has to
    // look for the new title.
    EXPECT_EQ(card->values().extractTitle, QStringLiteral("Extracting"));
    EXPECT_FALSE(actionEntries(card, true).contains(QStringLiteral("Extracting")));
    EXPECT_TRUE(card->busyPulse()->isVisibleTo(card));
    EXPECT_EQ(card->badge()->text(), LongSessionL10n::historyBackgroundActivityLabel(
                                          AppLanguage::en, LongSessionHistoryBackgroundActivity::extracting()));
    // The context menu repeats the actions without the extract entry.
    std::unique_ptr<QMenu> context(card->buildContextMenu(nullptr));
    EXPECT_EQ(entries(context.get()),
        QStringList({ QStringLiteral("Continue recording"), QStringLiteral("—"), QStringLiteral("Move to Folder…"),
            QStringLiteral("Delete") }));
    // The job is ended so that no run is left on the record when the fixture is taken down.
    test::owners(viewModel).insights().cloudJobEnded(spoken.directory(), false);
}

// A card made before it joins its window (a page of cards is built hidden)
// takes the inks of the window it shows in.
TEST_F(HistoryCardTest, ACardMadeApartTakesTheInksOfTheWindowItShowsIn)
{
    LongSessionTranscriptStore::HistoryItem item;
    item.id = QUuid::createUuid();
    item.directory = base() + QStringLiteral("/apart");
    item.manifest.startedAt = today(11);
    item.manifest.rawCharacterCount = 12;
    item.manifest.displayTitle = QStringLiteral("Team sync");
    showView();
    for (const VLAppearance appearance : { VLAppearance::dark, VLAppearance::light }) {
        SCOPED_TRACE(appearance == VLAppearance::dark ? "dark" : "light");
        QWidget window;
        // The window gets its look before the card joins it, so the card sees no change of look
        // while it is inside and must take the inks on joining.
        VLAppKitTheme::setWindowAppearance(&window, appearance);
        // The card is made without a parent, as a page built ahead of its window would make it.
        // setParent then hands it to the window, which deletes it at the end of the round.
        auto* card = new LongSessionHistoryCard(*view->historyEnvironment(),
            LongSessionHistoryRow::listed(item), false, HistoryListContext::home);
        card->setParent(&window);
        window.resize(480, 200);
        window.show();
        settle();
        // The expected ink is resolved for the look under test, so a card that kept the inks of
        // the other look fails in one of the two rounds.
        EXPECT_EQ(card->titleLabel()->palette().color(QPalette::WindowText),
            VLColor::vlTextPrimary().resolve(appearance));
        EXPECT_EQ(card->previewLabel()->palette().color(QPalette::WindowText),
            VLColor::vlTextSecondary().resolve(appearance));
    }
}

// A shown card takes the inks of each new look of its window: dark to light
// leaves no light title on the light card.
TEST_F(HistoryCardTest, AShownCardFollowsItsWindowsLookBothWays)
{
    LongSessionTranscriptStore::HistoryItem item;
    item.id = QUuid::createUuid();
    item.directory = base() + QStringLiteral("/shown");
    item.manifest.startedAt = today(11);
    item.manifest.rawCharacterCount = 12;
    item.manifest.displayTitle = QStringLiteral("Team sync");
    showView();
    QWidget window;
    // The card starts out dark, so the first round of the loop below is already a change.
    VLAppKitTheme::setWindowAppearance(&window, VLAppearance::dark);
    auto* card = new LongSessionHistoryCard(
        *view->historyEnvironment(), LongSessionHistoryRow::listed(item), false, HistoryListContext::home);
    card->setParent(&window);
    window.resize(480, 200);
    window.show();
    settle();
    // Each look differs from the one before it: dark at the start, then light, dark and light. No
    // round sets the look the window already has, so each one tests a real change, and light is
    // reached twice.
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark, VLAppearance::light }) {
        SCOPED_TRACE(appearance == VLAppearance::dark ? "dark" : "light");
        VLAppKitTheme::setWindowAppearance(&window, appearance);
        settle();
        EXPECT_EQ(card->titleLabel()->palette().color(QPalette::WindowText),
            VLColor::vlTextPrimary().resolve(appearance));
        EXPECT_EQ(card->previewLabel()->palette().color(QPalette::WindowText),
            VLColor::vlTextSecondary().resolve(appearance));
        EXPECT_EQ(card->metaLabel()->palette().color(QPalette::WindowText),
            VLColor::vlNotebookMetadata().resolve(appearance));
    }
}

// The same click is sent twice: the first adds the card's id to the selection, the second takes it
// out. The page must stay on home throughout, since outside select mode a click opens the record.
TEST_F(HistoryCardTest, SelectModeShowsACheckboxAndAClickOnlyTogglesTheSelection)
{
    addSession(today(11), QStringLiteral("words"));
    showView();
    loadHistory();
    LongSessionHistoryCard* card = onlyCard();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->actionsButton()->isVisibleTo(card));
    EXPECT_FALSE(card->checkbox()->isVisibleTo(card));
    // Select mode is switched on through the shared state, and the card follows it after settle;
    // the test keeps using the same card pointer.
    view->state().update([](LongSessionWorkbenchState::Fields& f) { f.isHistorySelecting = true; });
    settle();
    EXPECT_FALSE(card->actionsButton()->isVisibleTo(card)) << "no action row, no placeholder";
    EXPECT_TRUE(card->checkbox()->isVisibleTo(card));
    // The menu is built without a parent, so the test owns it and frees it. In select mode it must
    // hold nothing, not even a separator.
    std::unique_ptr<QMenu> context(card->buildContextMenu(nullptr));
    EXPECT_TRUE(context->isEmpty());
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, 20));
    settle();
    EXPECT_TRUE(view->state().fields().selectedHistoryIDs.contains(card->item().id));
    EXPECT_EQ(navigation.page(), WorkbenchPage::home) << "nothing opened";
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, 20));
    settle();
    EXPECT_TRUE(view->state().fields().selectedHistoryIDs.isEmpty());
}

// The callback stands for saving the open work before the screen leaves it. While it answers
// false, a click must change neither the page, nor the anchor, nor the active session.
TEST_F(HistoryCardTest, ARefusedSaveOpensNothingAndKeepsTheAnchorWhileASavedOneOpensTheRecord)
{
    bool saved = false;
    // The lambda reads saved by reference, so the test can turn a refusal into a success later
    // without making the view again.
    persistBeforeLeaving = [&] { return saved; };
    // The view is made again after the callback was set, so that it is built with this callback.
    // The old view is dropped first, so the two do not exist side by side.
    view.reset();
    view = makeView(AppLanguage::en);
    const Store store = addSession(today(11), QStringLiteral("the spoken text"));
    showView();
    loadHistory();
    // The id belongs to no card. If the refused click had stored an anchor of its own, the
    // comparison below would show it.
    const QUuid kept = QUuid::createUuid();
    view->state().update([&](LongSessionWorkbenchState::Fields& f) { f.pendingHistoryAnchorID = kept; });
    settle();
    LongSessionHistoryCard* card = onlyCard();
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, 20));
    settle();
    EXPECT_EQ(navigation.page(), WorkbenchPage::home);
    // The anchor has to be the very id set above; checking that some anchor exists would not
    // notice a replaced one.
    EXPECT_EQ(view->state().fields().pendingHistoryAnchorID, std::optional(kept));
    EXPECT_FALSE(viewModel.activeSessionDirectory().has_value());

    saved = true;
    QTest::mouseClick(onlyCard(), Qt::LeftButton, {}, QPoint(40, 20));
    // Opening goes on after the click returns. Both the directory and the text are waited for,
    // because the directory alone does not show that the transcript has been read.
    ASSERT_TRUE(waitUntil([&] {
        return viewModel.activeSessionDirectory() == std::optional(store.directory())
            && viewModel.rawText() == QStringLiteral("the spoken text");
    }));
}

// A session folder copied by hand beside its own (the copy not named by the
// session's identity) is a card of its own that says what it is; a click
// opens what the copy holds, read-only, and the original's files stay as
// they were.
TEST_F(HistoryCardTest, AFolderCopiedByHandIsACardOfItsOwnThatOpensItsTranscriptReadOnly)
{
    const Store original = addSession(today(11), QStringLiteral("the original words"), [](Manifest& m) {
        m.displayTitle = QStringLiteral("Budget review");
        m.displayTitleSource = LongSessionDisplayTitleSource::user;
    });
    const QString copy = copiedByHand(original);
    ASSERT_FALSE(copy.isEmpty());
    // The copy gets words of its own, so the text on screen later tells which of the two folders
    // was opened.
    ASSERT_TRUE(storeAt(copy).replaceTextFile(storeAt(copy).rawURL(), QStringLiteral("the copy's words")));
    // The bytes of each file of the original are kept from before the list is loaded, so a write
    // by the listing or by either opening would show at the end.
    QHash<QString, QByteArray> originalFiles;
    for (const QFileInfo& file : QDir(original.directory()).entryInfoList(QDir::Files | QDir::Hidden))
        originalFiles.insert(file.fileName(), *PosixFile::readFile(file.filePath()));

    showView();
    loadHistory();
    const QList<LongSessionHistoryCard*> cards = homeList().cards();
    ASSERT_EQ(cards.size(), 2);
    // The copied manifest has the same content as the original's, yet the ids must differ: the
    // selection is kept by id, and a shared one would tick both cards.
    ASSERT_NE(cards[0]->item().id, cards[1]->item().id);
    // The order of the two cards is not assumed; the directory tells which is the copy.
    LongSessionHistoryCard* copyCard = cards[0]->item().directory == copy ? cards[0] : cards[1];
    LongSessionHistoryCard* originalCard = copyCard == cards[0] ? cards[1] : cards[0];
    ASSERT_EQ(originalCard->item().directory, original.directory());
    EXPECT_FALSE(copyCard->geometry().intersects(originalCard->geometry())) << "each card has a place of its own";
    EXPECT_EQ(copyCard->values().archiveNotice, LongSessionL10n::historyCopiedFolder(AppLanguage::en));
    // The copy keeps the title of the original, so the notice is what tells the two cards apart
    // for the user.
    EXPECT_EQ(copyCard->values().title, QStringLiteral("Budget review"));
    EXPECT_FALSE(originalCard->values().archiveNotice);
    const auto notice = copyCard->findChild<QLabel*>(QStringLiteral("history.card.archiveNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    // The copy's state names the original's record file: no action writes,
    // moves or deletes through it.
    EXPECT_EQ(actionEntries(copyCard, true), QStringList({ u"—"_qs }));
    // More than one entry means at least one real action beside the separator.
    EXPECT_GT(actionEntries(originalCard, true).size(), 1);

    QTest::mouseClick(copyCard, Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_TRUE(waitUntil([&] {
        return viewModel.activeSessionDirectory() == std::optional(copy)
            && viewModel.rawText() == QStringLiteral("the copy's words");
    }));
    EXPECT_FALSE(viewModel.rawEditingAllowed());
    // The opened copy gives its reason in the same words as the notice on its card.
    EXPECT_EQ(viewModel.errorMessage(), std::optional(LongSessionL10n::historyCopiedFolder(AppLanguage::en)));

    navigation.setPage(WorkbenchPage::home);
    settle();
    // The cards are looked up again by directory, because the pointers from before the page change
    // may no longer be those in the list.
    LongSessionHistoryCard* again = nullptr;
    for (LongSessionHistoryCard* card : homeList().cards())
        if (card->item().directory == original.directory())
            again = card;
    ASSERT_NE(again, nullptr);
    QTest::mouseClick(again, Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_TRUE(waitUntil([&] {
        return viewModel.activeSessionDirectory() == std::optional(original.directory())
            && viewModel.rawText() == QStringLiteral("the original words");
    }));
    // Editing is allowed again, so the read-only state belonged to the copy and did not stay
    // behind on the screen.
    EXPECT_TRUE(viewModel.rawEditingAllowed());
    // The names kept at the start drive the comparison: each of those files must still exist with
    // the same bytes, while a file added since is not looked at.
    for (const auto& [name, bytes] : originalFiles.asKeyValueRange())
        EXPECT_EQ(*PosixFile::readFile(original.directory() + u'/' + name), bytes) << name.toStdString();
}

// In select mode a folder copied by hand cannot be ticked, as its menu
// cannot move it: a click leaves it out, its box is drawn faded and the
// card says why, and the bar moves the records that were ticked beside it.
// Out of select mode the card says again what it is.
TEST_F(HistoryCardTest, InSelectModeAFolderCopiedByHandCannotBeTickedAndSaysWhy)
{
    const Store original = addSession(today(11), QStringLiteral("the original words"));
    const QString copy = copiedByHand(original);
    ASSERT_FALSE(copy.isEmpty());
    showView();
    loadHistory();
    const QList<LongSessionHistoryCard*> cards = homeList().cards();
    ASSERT_EQ(cards.size(), 2);
    LongSessionHistoryCard* copyCard = cards[0]->item().directory == copy ? cards[0] : cards[1];
    LongSessionHistoryCard* originalCard = copyCard == cards[0] ? cards[1] : cards[0];
    // This flag on the row is what marks the copy. It is checked first, so that a later failure
    // points at the select mode and not at the listing.
    ASSERT_TRUE(copyCard->item().copiedFolder);

    view->state().update([](LongSessionWorkbenchState::Fields& f) { f.isHistorySelecting = true; });
    settle();
    const QString why = LongSessionHistoryTexts::copiedFolderNotSelectable(AppLanguage::en);
    // The notice changes with the mode: in select mode it gives the reason why the card cannot be
    // ticked, in place of saying what the folder is.
    EXPECT_EQ(copyCard->values().archiveNotice, std::optional(why));
    const auto notice = copyCard->findChild<QLabel*>(QStringLiteral("history.card.archiveNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    // The reason must reach assistive tools as well: as the name of the notice and as the
    // description of the box.
    EXPECT_EQ(notice->accessibleName(), why);
    EXPECT_EQ(copyCard->checkbox()->accessibleDescription(), why);
    EXPECT_FALSE(originalCard->values().archiveNotice);
    // The box of the copy is fainter than the original's.
    const auto ink = [](const QLabel* box) {
        // The strongest alpha in the pixmap stands for how dark the box is drawn, whatever its
        // shape or colour.
        const QImage image = box->pixmap().toImage();
        int alpha = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                alpha = std::max(alpha, qAlpha(image.pixel(x, y)));
        return alpha;
    };
    // The copy must stay under half of the original's strength. With an original at 255, half is
    // 127 in whole numbers, so the copy may reach 126.
    EXPECT_LT(ink(copyCard->checkbox()), ink(originalCard->checkbox()) / 2);

    QTest::mouseClick(copyCard, Qt::LeftButton, {}, QPoint(40, 20));
    settle();
    EXPECT_TRUE(view->state().fields().selectedHistoryIDs.isEmpty()) << "the copy was ticked";
    EXPECT_EQ(navigation.page(), WorkbenchPage::home) << "nothing opened";
    QTest::mouseClick(originalCard, Qt::LeftButton, {}, QPoint(40, 20));
    settle();
    // The set is compared whole, so the copy's id cannot have slipped in next to the original's.
    EXPECT_EQ(view->state().fields().selectedHistoryIDs, QSet<QUuid>({ originalCard->item().id }));
    view->selectionBar()->moveButton()->click();
    // The move is waited for, as the records to be moved are not ready at the moment the button is
    // clicked.
    ASSERT_TRUE(waitUntil([&] { return view->state().fields().pendingMoveItems != nullptr; }));
    const auto moving = view->state().fields().pendingMoveItems;
    ASSERT_EQ(moving->size(), 1);
    EXPECT_EQ(moving->first().directory, original.directory());

    view->state().update([](LongSessionWorkbenchState::Fields& f) {
        // The pending move, the mode and the selection are cleared in one update, so the card goes
        // from select mode straight back to its normal state.
        f.pendingMoveItems.reset();
        f.isHistorySelecting = false;
        f.selectedHistoryIDs.clear();
    });
    settle();
    EXPECT_EQ(copyCard->values().archiveNotice, std::optional(LongSessionL10n::historyCopiedFolder(AppLanguage::en)));
}

// The list keeps a row of what it shows; the card's actions start from the
// record as the store holds it when they are chosen, and a record gone from
// the store starts nothing.
TEST_F(HistoryCardTest, AnActionStartsFromTheRecordTheStoreHoldsNotFromTheListedRow)
{
    Store store = addSession(today(11), QStringLiteral("the spoken text"));
    showView();
    loadHistory();
    LongSessionHistoryCard* card = onlyCard();
    ASSERT_NE(card, nullptr);
    // Renamed in the store since it was listed.
    Manifest renamed = loaded(store);
    // The new title is written to the store and the list is not loaded again, so the row and the
    // store now disagree on purpose.
    renamed.displayTitle = QStringLiteral("Renamed since");
    renamed.displayTitleSource = LongSessionDisplayTitleSource::user;
    ASSERT_TRUE(store.writeManifest(renamed));
    // Triggers the first entry with the given text and returns. Reaching the end of the loop means
    // that the menu has no such entry, which is reported as a failure instead of being passed
    // over.
    const auto choose = [&](const QString& entry) {
        Q_EMIT card->actionsMenu()->aboutToShow();
        for (QAction* action : card->actionsMenu()->actions()) {
            if (action->text() == entry)
                return action->trigger();
        }
        ADD_FAILURE() << "no entry " << entry.toStdString();
    };
    // The conditions and the entry names below are paired by index: the first waits for the
    // delete, the second for the move.
    const std::function<bool()> asked[] = {
        [&] { return view->state().fields().pendingDelete != nullptr; },
        [&] { return view->state().fields().pendingMoveItems != nullptr; },
    };
    const QString entries[] = { QStringLiteral("Delete"), QStringLiteral("Move to Folder…") };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(entries[i].toStdString());
        choose(entries[i]);
        ASSERT_TRUE(waitUntil(asked[i]));
        // The record is copied out, so it stays valid after the state is reset below. If the move
        // list were empty, value(0) would give a default record and the id check would fail.
        const LongSessionTranscriptStore::HistoryItem record = i == 0
            ? *view->state().fields().pendingDelete
            : view->state().fields().pendingMoveItems->value(0);
        EXPECT_EQ(record.id, card->item().id);
        EXPECT_EQ(record.manifest.displayTitle, std::optional(QStringLiteral("Renamed since")));
        // The text comes with the record too, so the action has more to work on than the title and
        // the id.
        EXPECT_EQ(record.rawText, QStringLiteral("the spoken text"));
        EXPECT_NE(card->item().displayTitle, record.manifest.displayTitle) << "the row is as it was listed";
        // Both fields are cleared, so the second round waits for its own answer and does not find
        // the one left by the first.
        view->state().update([](LongSessionWorkbenchState::Fields& f) {
            f.pendingDelete.reset();
            f.pendingMoveItems.reset();
        });
        settle();
    }

    // Gone from the store: the action finds no record and starts nothing.
    ASSERT_TRUE(QDir(store.directory()).removeRecursively());
    // The list was not loaded again, so the card is still there and its entry can still be chosen,
    // although its record is gone.
    choose(QStringLiteral("Delete"));
    settle();
    // The order matters: the first settle lets the action begin its read, this wait lets the read
    // end, and the next settle lets the result arrive. A check made earlier would find null merely
    // because nothing had happened yet.
    EXPECT_TRUE(viewModel.history().waitForHistoryReadsToEnd(std::chrono::seconds(30)));
    settle();
    EXPECT_EQ(view->state().fields().pendingDelete, nullptr);
}

// A long note opened again after a restart: its card counts the record's
// characters, whatever part of it the screen holds, and follows the live
// text only while that runs ahead of the record.
TEST_F(HistoryCardTest, TheCountOfTheOpenRecordIsTheRecordsUnlessTheLiveTextRunsAhead)
{
    QString raw;
    // Each turn adds 6 characters, so 21683 turns give 130098 exactly. The truncate keeps the
    // length right should the repeated text be replaced by one that does not divide it.
    while (raw.size() < 130098)
        raw += QStringLiteral("会议纪要记录");
    raw.truncate(130098);
    const Store store = addSession(today(11), raw, [](Manifest& m) { m.isManualNote = true; });
    showView();
    loadHistory();
    ASSERT_NE(onlyCard(), nullptr);
    const QString head = onlyCard()->item().rawHead;
    ASSERT_LT(head.size(), 1000) << "a list row holds the head of the transcript only";
    QTest::mouseClick(onlyCard(), Qt::LeftButton, {}, QPoint(40, 20));
    // The size is compared as well, so the test goes on once the whole transcript is on screen and
    // not a first part of it.
    ASSERT_TRUE(waitUntil([&] {
        return viewModel.activeSessionDirectory() == std::optional(store.directory())
            && viewModel.rawText().size() == raw.size();
    }));
    navigation.setPage(WorkbenchPage::home);
    settle();

    struct Case {
        const char* name;
        LongSessionPhase phase;
        // Whether an extraction runs on the record.
        bool extracting;
        QString live;
        QString count;
    };
    // The record holds 130098 characters. Live text that is shorter, such as the head, leaves that
    // count alone; three more characters raise it to 130101. The last case has three characters
    // live, but as white space they do not count.
    const QList<Case> cases {
        { "the whole transcript on screen", LongSessionPhase::completed, true, raw,
            QStringLiteral("130098 chars") },
        { "only the row's head on screen while insights are extracted", LongSessionPhase::completed, true,
            head, QStringLiteral("130098 chars") },
        { "recording on, the live text ahead", LongSessionPhase::recording, false, raw + QStringLiteral("新的话"),
            QStringLiteral("130101 chars") },
        { "recording on, only white space live", LongSessionPhase::recording, false, QStringLiteral(" \n "),
            QStringLiteral("130098 chars") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.extracting)
            test::owners(viewModel).insights().cloudJobRegistered(store.directory());
        // The phase is set before the live text is handed over, so the card is judged with both in
        // place after settle.
        test::drivePhase(viewModel, c.phase);
        test::owners(viewModel).transcript().transcriptRead(LongSessionRawPresentation(c.live, true));
        settle();
        LongSessionHistoryCard* card = onlyCard();
        ASSERT_NE(card, nullptr);
        // The card must show an activity in each case. Without one it would count like any closed
        // record, and the check of the count would prove little.
        ASSERT_TRUE(card->values().activity.has_value());
        EXPECT_TRUE(card->metaLabel()->text().endsWith(c.count)) << card->metaLabel()->text().toStdString();
        // Ending the job in each round keeps an extraction from carrying over into the recording
        // cases. For those no job was registered in this round.
        test::owners(viewModel).insights().cloudJobEnded(store.directory(), false);
    }
    // The screen is brought out of the recording phase before the fixture is taken down.
    test::drivePhase(viewModel, LongSessionPhase::completed);
}

// Two cards are built from the same row and differ in their list context alone, so a tag that
// appears on one and not on the other comes from the context.
TEST_F(HistoryCardTest, AFolderPageShowsThePurposeTagAndOtherPagesNoTagForTheDefaultFolder)
{
    showView();
    const auto row = [this](const std::function<void(Manifest&)>& adjust) {
        LongSessionTranscriptStore::HistoryItem item;
        item.id = QUuid::createUuid();
        item.directory = base() + u'/' + item.id.toString(QUuid::WithoutBraces);
        item.manifest.startedAt = today(10);
        item.manifest.rawCharacterCount = 4;
        item.preview = QStringLiteral("text");
        // The adjustment comes last, so a case may override what was filled in above.
        adjust(item.manifest);
        return item;
    };
    LongSessionInsightState meeting;
    meeting.promptPurpose = LongSessionPromptPurpose::meeting;
    LongSessionInsightState personal;
    personal.promptPurpose = LongSessionPromptPurpose::personal;
    struct Case {
        const char* name;
        std::function<void(Manifest&)> adjust;
        std::optional<QString> tag;
    };
    // An insights state without a purpose gives no tag, just like no state at all. For a manual
    // note the note decides: its insights say meeting, yet the tag reads Personal.
    const QList<Case> cases {
        { "no insights state", [](Manifest&) { }, std::nullopt },
        { "insights without a purpose", [](Manifest& m) { m.insights = LongSessionInsightState {}; }, std::nullopt },
        { "a meeting", [&](Manifest& m) { m.insights = meeting; }, QStringLiteral("Meeting") },
        { "personal", [&](Manifest& m) { m.insights = personal; }, QStringLiteral("Personal") },
        { "a note, whatever its insights say", [&](Manifest& m) {
             m.isManualNote = true;
             m.insights = meeting;
         },
            QStringLiteral("Personal") },
    };
    for (const Case& c : cases) {
        const LongSessionHistoryRow item = LongSessionHistoryRow::listed(row(c.adjust));
        LongSessionHistoryCard onFolder(*view->historyEnvironment(), item, false, HistoryListContext::folder);
        // Both sides are optional, so this also checks that a case without a tag has none, not an
        // empty one.
        EXPECT_EQ(onFolder.values().purposeTag, c.tag) << c.name;
        EXPECT_FALSE(onFolder.values().folder.has_value()) << c.name;
        LongSessionHistoryCard onHome(*view->historyEnvironment(), item, false, HistoryListContext::home);
        EXPECT_FALSE(onHome.values().purposeTag.has_value()) << c.name;
        // The session is filed nowhere the screen knows: no folder tag.
        EXPECT_FALSE(onHome.values().folder.has_value()) << c.name;
    }
}

// The cases pair a text with a width and say whether it has to be cut. The loop then checks the
// number of lines, their width, the label's height and the ending.
TEST_F(HistoryCardTest, ACutTitleOrPreviewEndsWithAnEllipsisAndAWholeOneShowsWhole)
{
    showView();
    const QString longTitle = QStringLiteral("Quarterly planning with the design, research and platform teams, "
                                             "the hiring plan, the launch dates and every open question of the spring");
    const QString longWords = QStringLiteral("Kenji said the time work too, and then the whole group went over the "
                                             "budget, the MP4 and other exports, the schedule and the open questions");
    // The text is exactly 100 characters long. Its case expects an ellipsis for that length alone,
    // since a preview this long was already cut before it reached the card.
    const QString hundred = QString(100, u'字');
    struct Case {
        const char* name;
        HistoryListContext context;
        QString title;
        QString preview;
        int width;
        bool titleCut;
        bool previewCut;
    };
    const QList<Case> cases {
        { "a short title and preview on the home list", HistoryListContext::home,
            QStringLiteral("Recording 12/31 18:45"), QStringLiteral("Hello there"), 600, false, false },
        { "a title that wraps to two lines is all there", HistoryListContext::home,
            QStringLiteral("Recording 12/31 18:45"), QStringLiteral("Hello there"), 150, false, false },
        { "a long title over two lines", HistoryListContext::home, longTitle, QStringLiteral("x"), 260, true,
            false },
        { "a long preview over three lines", HistoryListContext::home, QStringLiteral("t"), longWords, 200, false,
            true },
        { "one line each on a folder page", HistoryListContext::folder, longTitle, longWords, 400, true, true },
        { "a preview at the stored cap was cut there", HistoryListContext::home, QStringLiteral("t"), hundred,
            600, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongSessionTranscriptStore::HistoryItem item;
        item.id = QUuid::createUuid();
        item.directory = base() + u'/' + item.id.toString(QUuid::WithoutBraces);
        item.manifest.startedAt = today(10);
        item.manifest.displayTitle = c.title;
        item.manifest.displayTitleSource = LongSessionDisplayTitleSource::user;
        item.manifest.rawCharacterCount = 4;
        item.preview = c.preview;
        LongSessionHistoryCard card(*view->historyEnvironment(), LongSessionHistoryRow::listed(item), false, c.context);
        card.resize(c.width + 40, 400);
        card.show();
        // The texts are fitted to the width of their labels, so nothing is measured before the
        // title label has one.
        ASSERT_TRUE(waitUntil([&] { return card.isVisible() && card.titleLabel()->width() > 0; }));
        // A folder page gives the title and the preview one line each; elsewhere the title may
        // take two and the preview three.
        const int lines = c.context == HistoryListContext::folder ? 1 : 2;
        for (const auto& [label, full, cut, limit] :
            { std::tuple { card.titleLabel(), c.title, c.titleCut, lines },
                std::tuple { card.previewLabel(), c.preview, c.previewCut, lines == 1 ? 1 : 3 } }) {
            const QString shown = label->text();
            // The card puts the line breaks into the text itself, so splitting the text gives the
            // lines as they are drawn.
            const QStringList shownLines = shown.split(u'\n');
            EXPECT_LE(shownLines.size(), limit) << shown.toStdString();
            const QFontMetrics metrics(label->font());
            // Each line must fit by its own width; a line that is too long would be clipped at the
            // edge without an ellipsis.
            for (const QString& line : shownLines)
                EXPECT_LE(metrics.horizontalAdvance(line), label->width()) << line.toStdString();
            // The label is as high as its lines: none clipped away.
            EXPECT_GE(label->height(), int(shownLines.size()) * metrics.lineSpacing()) << shown.toStdString();
            if (cut) {
                // The ending must be the single character U+2026, not three full stops.
                EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            } else {
                // A wrap takes the place of the space between two words, so joining the lines with
                // spaces gives the text back. A break inside a word would leave an extra space
                // there and fail the comparison.
                QString joined = shownLines.join(u' ');
                EXPECT_EQ(joined.simplified(), full.simplified());
            }
        }
    }
}

// Chinese characters may be drawn in a fallback face that is taller than the label's own font. A
// label sized by its font alone would then cut them off at the bottom, so the height is checked
// both against the layout and against the drawn pixels.
TEST_F(HistoryCardTest, ALineOfChineseOrOfChineseAndLatinIsAsHighAsTheFacesItIsDrawnIn)
{
    showView();
    const QString mixed = QStringLiteral("會議室的麥克風壞了。The budget meeting moved to Friday.");
    const QString chinese = QStringLiteral("會議室的麥克風壞了。預算會議改到星期五。");
    const QString latin = QStringLiteral("The budget meeting moved to Friday, bring your laptop.");
    const QString longMixed = QStringLiteral("會議室的麥克風壞了。The budget meeting moved to Friday, and "
                                             "預算會議改到星期五 with the design and research groups joining.");
    struct Case {
        const char* name;
        HistoryListContext context;
        QString title;
        QString preview;
        int width;
    };
    // The Latin case is there for comparison: its label must not grow for faces that it does not
    // use.
    const QList<Case> cases {
        { "a mixed preview on one line of the home list", HistoryListContext::home, QStringLiteral("New note"),
            mixed, 600 },
        { "a Traditional Chinese preview on the home list", HistoryListContext::home, QStringLiteral("New note"),
            chinese, 600 },
        { "a mixed preview over three lines, cut", HistoryListContext::home, QStringLiteral("New note"),
            longMixed, 220 },
        { "a mixed title over two lines and a Latin preview over two", HistoryListContext::home, mixed, latin,
            240 },
        { "one mixed line each on a folder page", HistoryListContext::folder, mixed, longMixed, 400 },
        { "a Latin preview on one line", HistoryListContext::home, QStringLiteral("New note"), latin, 600 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongSessionTranscriptStore::HistoryItem item;
        item.id = QUuid::createUuid();
        item.directory = base() + u'/' + item.id.toString(QUuid::WithoutBraces);
        item.manifest.startedAt = today(10);
        item.manifest.displayTitle = c.title;
        item.manifest.displayTitleSource = LongSessionDisplayTitleSource::user;
        item.manifest.rawCharacterCount = int(c.preview.size());
        item.preview = c.preview;
        LongSessionHistoryCard card(*view->historyEnvironment(), LongSessionHistoryRow::listed(item), false, c.context);
        card.resize(c.width + 40, 400);
        card.show();
        ASSERT_TRUE(waitUntil([&] { return card.isVisible() && card.previewLabel()->width() > 0; }));
        // The title and the preview go through the same checks, so a title with tall characters is
        // covered as well as a preview.
        for (const QLabel* label : { card.titleLabel(), card.previewLabel() }) {
            const std::string shown = label->text().toStdString();
            qreal needed = 0;
            int room = 0;
            for (const qreal line : laidOutHeights(label)) {
                needed += line;
                // needed adds up the exact line heights, while room takes for each line the larger
                // of the font's spacing and the height rounded up. Two lines of 18.4 with a
                // spacing of 17 need 36.8, so the label must be at least 37 high, and at most 19
                // plus 19, which is 38.
                room += std::max(label->fontMetrics().lineSpacing(), int(std::ceil(line)));
            }
            EXPECT_GE(label->height(), int(std::ceil(needed))) << shown;
            const int lowest = lowestInkRow(label);
            // A result of -1 means that nothing was drawn, which would pass the next check
            // unnoticed.
            EXPECT_GE(lowest, 0) << shown;
            // Rows count from zero, so the last row inside a label of height 37 is row 36.
            EXPECT_LT(lowest, label->height()) << shown;
            // No more room than the font's spacing or the line's faces take.
            EXPECT_LE(label->height(), room) << shown;
            // The layout gives the label the height it holds for its width.
            EXPECT_EQ(label->heightForWidth(label->width()), label->height()) << shown;
        }
    }

    // On the home list, a record written with the mixed line: its card is
    // given the room its preview takes, and the preview stays inside it.
    const Store store = addSession(today(11), mixed);
    loadHistory();
    LongSessionHistoryCard* listed = onlyCard();
    ASSERT_NE(listed, nullptr);
    const QLabel* preview = listed->previewLabel();
    ASSERT_TRUE(waitUntil([&] { return preview->isVisible() && preview->width() > 0; }));
    // The text is the whole line with no break in it, so the first laid-out height below is that
    // of the entire preview.
    EXPECT_EQ(preview->text(), mixed);
    EXPECT_GE(preview->height(), int(std::ceil(laidOutHeights(preview).value(0))));
    EXPECT_LT(lowestInkRow(preview), preview->height());
    // The label's position is turned into the card's coordinates, as the label need not be a
    // direct child of the card. The card's rectangle must hold all of it, or the list gave the
    // card too little height.
    const QRect inCard(preview->mapTo(listed, QPoint(0, 0)), preview->size());
    EXPECT_TRUE(listed->rect().contains(inCard)) << inCard.y() << "+" << inCard.height() << " in " << listed->height();
}

} // namespace
} // namespace velmora::test
