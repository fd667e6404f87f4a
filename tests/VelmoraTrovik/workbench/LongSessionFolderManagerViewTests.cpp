/*
 * Drives the folder manager in shown windows: most tests open it over a bare host widget through a
 * shared fixture, one mounts it through the workbench, and one checks only the placement
 * arithmetic. Input goes in through the model or as widget events, and results are read back from
 * child widgets found by object name, from the model and from what the base fixture records.
 * Because the window reacts partly in later event-loop turns, checks on fades, rows, alerts and
 * the picker poll with waitUntil.
 */
#include "FolderManagerTestSupport.h"
#include "LanguageLookSweep.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLBorderedButton.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLNotebookScroller.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerOverlay.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerView.h"

#include "support/Gallery.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace velmora::test {
namespace {

// Owns the host window and, through it, the overlay and its view. Opening again replaces both
// members, so pointers from an earlier open must not be used afterwards.
class FolderManagerWindow : public FolderManagerTest {
protected:
    // The window over a plain host of the workbench's usual size.
    LongSessionFolderManagerView* open(LongSessionFolderManagerModel::Start start, AppLanguage language,
        VLAppearance appearance = VLAppearance::light)
    {
        host = std::make_unique<QWidget>();
        host->resize(900, 700);
        VLAppKitTheme::setWindowAppearance(host.get(), appearance);
        // The host is the parent and deletes the overlay, which is why the plain pointer is not
        // deleted here.
        overlay = new LongSessionFolderManagerOverlay(makeModel(std::move(start), language), host.get());
        host->show();
        // These checks are EXPECT because gtest's ASSERT macros need a function returning void. A
        // failed wait is recorded and the view is still returned.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        // The fade ends with the opacity effect removed.
        EXPECT_TRUE(waitUntil([&] { return overlay->graphicsEffect() == nullptr; }));
        return overlay->view();
    }

    std::unique_ptr<QWidget> host;
    // Not cleared when the overlay is dismissed or the host is reset; a test that asks whether the
    // overlay still exists keeps a QPointer.
    LongSessionFolderManagerOverlay* overlay = nullptr;
};

// The card fades in and out with its shadow and no second painter on the
// same device.
TEST_F(FolderManagerWindow, FadingInAndOutLogsNoPainterWarning)
{
    // Created before open, since the fade-in already runs there and its messages must be captured
    // too.
    LogCapture log;
    open({}, AppLanguage::en);
    // Turns null once the overlay is destroyed, so the wait covers the whole fade-out while the
    // host lives on.
    QPointer<LongSessionFolderManagerOverlay> shown(overlay);
    overlay->dismiss();
    EXPECT_TRUE(waitUntil([&] { return shown.isNull(); }));
    EXPECT_FALSE(log.contains(QStringLiteral("QPainter::begin"))) << log.messages().join(u'\n').toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Painter not active")));
}

TEST_F(FolderManagerWindow, SitsCentredOnTheHostWithinItsSizeLimits)
{
    struct Case {
        QSize host;
        QRect frame;
    };
    // The frame is centred: 900 - 760 leaves 140, so x is 70, and 700 - 556 leaves 144, so y is
    // 72. The small host is narrower than the 620 the card keeps, so the card overhangs by 10 on
    // each side and x is -10. On the large host it stops at 760 by 560, with (1000 - 560) / 2 =
    // 220 above.
    const std::vector<Case> cases {
        { { 900, 700 }, { 70, 72, 760, 556 } },
        { { 600, 500 }, { -10, 0, 620, 500 } },
        { { 1400, 1000 }, { 320, 220, 760, 560 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LongSessionFolderManagerOverlay::managerGeometry(c.host), c.frame);
}

// The window in both appearances and the three languages: a folder page, the
// new-folder page, the delete area open and the icon picker, saved for
// people to look at.
TEST_F(FolderManagerWindow, GalleryOfEveryPageInEveryLanguageAndAppearance)
{
    setProfile("Clients", "💼", { "SO", "RO Number", "Project List" });
    setProfile("Ideas", "💡");
    // Two spellings share one correction, yet three chips are expected below: there is one chip
    // for each learned spelling.
    learn("Clients", "chat gbt", "ChatGPT");
    learn("Clients", "chat g p t", "ChatGPT", 9);
    learn("Clients", "teh", "the");
    longSession().setShowsDefaultRecordFolder(true);
    const QString folder = galleryFolder(QStringLiteral("workbench"));
    struct Language {
        AppLanguage language;
        const char* name;
    };
    const std::vector<Language> languages { { AppLanguage::zhCN, "zh-Hans" }, { AppLanguage::zhTW, "zh-Hant" },
        { AppLanguage::en, "en" } };
    // Two appearances, three languages and four scenes give 24 images.
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        const char* theme = appearance == VLAppearance::dark ? "dark" : "light";
        for (const Language& l : languages) {
            SCOPED_TRACE(std::string(theme) + " " + l.name);
            const auto save = [&](QWidget* widget, const char* scene) {
                // Lets pending layout and show events run; otherwise the image could hold the
                // state from before the model changed.
                QApplication::processEvents();
                const QImage image = widget->grab().toImage();
                EXPECT_FALSE(image.isNull());
                // For example folder-manager-delete-dark-en.png. Scene, theme and language are all
                // in the name, so no image of a run overwrites another.
                const QString path
                    = folder + QStringLiteral("/folder-manager-%1-%2-%3.png").arg(scene, theme, l.name);
                EXPECT_TRUE(image.save(path)) << path.toStdString();
            };
            LongSessionFolderManagerView* view = open({ u"Clients"_qs, { "Clients", "Ideas", "Archive" },
                                                          { { "Clients", 12 }, { "", 3 } }, false },
                l.language, appearance);
            EXPECT_EQ(view->findChildren<QWidget*>(QStringLiteral("correctionChip")).size(), 3);
            // Every control is named, and names, descriptions and tooltips
            // are plain words of the language (the folders' own words aside).
            const QStringList spoken = spokenFaults(host.get(), l.language,
                { u"Clients"_qs, u"Ideas"_qs, u"Archive"_qs, u"ChatGPT"_qs, u"chat g"_qs, u"teh"_qs, u"the"_qs,
                    u"SO"_qs, u"RO Number"_qs, u"Project List"_qs });
            EXPECT_TRUE(spoken.isEmpty()) << spoken.join(u'\n').toStdString();
            save(host.get(), "folder");

            view->model().openDeleteControls();
            for (QScrollArea* scroll : view->findChildren<QScrollArea*>()) {
                if (scroll->widget() && scroll->widget()->objectName() == QStringLiteral("folderPage")) {
                    // The scroll range grows only when the page is laid out again with the delete
                    // area, so events must run before maximum is read.
                    QApplication::processEvents();
                    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                }
            }
            save(host.get(), "delete");

            view->model().setShowsIconPicker(true);
            // The picker may not exist right after the model changes, so its existence is polled
            // as well as its visibility.
            ASSERT_TRUE(waitUntil([&] { return view->iconPicker() && view->iconPicker()->isVisible(); }));
            save(view->iconPicker(), "icon-picker");
            view->model().setShowsIconPicker(false);

            view->model().beginCreatingFolder();
            save(host.get(), "new-folder");
            // Deletes this round's window and view before the next combination is opened.
            host.reset();
        }
    }
}

// Emoji are drawn from the colour emoji face (text faces hold outline glyphs
// of many of them), the picker hangs in the window's dark appearance, the
// scroll areas float the kit's scroller, and no push button is left in the
// platform's bevel.
TEST_F(FolderManagerWindow, ControlsAreTheKitsInADarkWindow)
{
    setProfile("A", "💼");
    learn("A", "teh", "the");
    LongSessionFolderManagerView* view
        = open({ u"A"_qs, { "A", "B" }, {}, false }, AppLanguage::en, VLAppearance::dark);
    view->model().openDeleteControls();
    view->model().setShowsIconPicker(true);
    ASSERT_TRUE(waitUntil([&] { return view->iconPicker() && view->iconPicker()->isVisible(); }));
    QWidget* picker = view->iconPicker();
    EXPECT_EQ(VLAppKitTheme::effectiveAppearance(picker), VLAppearance::dark);

    QList<QAbstractButton*> emojiButtons;
    for (QAbstractButton* button : view->findChildren<QAbstractButton*>()) {
        if (LongSessionFolderLibrary::isEmojiIcon(button->text()))
            emojiButtons.append(button);
    }
    // Keeps the loop below from passing on an empty or nearly empty list.
    ASSERT_GT(emojiButtons.size(), 20) << "the icon button, the tabs and the grid";
    // The first family is the one that matters: Qt tries the families in order, so a text face
    // ahead of the emoji face could supply the glyph.
    for (QAbstractButton* button : emojiButtons)
        EXPECT_EQ(button->font().families().value(0), VLFont::emojiFamily()) << button->text().toStdString();

    // The picker is the view's child; what it adds while shown shows a turn later.
    const auto scrollers = [&] {
        QList<QAbstractScrollArea*> shown;
        for (QAbstractScrollArea* scroll : view->findChildren<QAbstractScrollArea*>()) {
            if (scroll->isVisible() && scroll->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
                shown.append(scroll);
        }
        return shown;
    };
    // The count is exact, so another visible scroll area with a vertical bar changes it even if it
    // uses the right scroller.
    ASSERT_TRUE(waitUntil([&] { return scrollers().size() == 4; })) << "the folder list, the page, the hotword editor and the emoji grid";
    for (QAbstractScrollArea* scroll : scrollers())
        EXPECT_TRUE(qobject_cast<VLNotebookScroller*>(scroll->verticalScrollBar()));

    // Names are collected so that the failure message lists every such button. One without an
    // object name still adds an empty entry, which is enough to fail the check.
    QStringList bevelled;
    for (QPushButton* button : view->findChildren<QPushButton*>()) {
        if (!button->isFlat() && !qobject_cast<VLBorderedButton*>(button))
            bevelled.append(button->objectName());
    }
    EXPECT_TRUE(bevelled.isEmpty()) << bevelled.join(u',').toStdString();
    auto* save = view->findChild<VLBorderedButton*>(QStringLiteral("saveKeywords"));
    ASSERT_TRUE(save);
    EXPECT_EQ(save->prominence(), VLBorderedButton::Prominence::prominent);
    auto* confirm = view->findChild<VLBorderedButton*>(QStringLiteral("confirmDelete"));
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->role(), VLBorderedButton::Role::destructive);
}

TEST_F(FolderManagerWindow, DraggingOneRowOntoAnotherSavesTheOrder)
{
    LongSessionFolderManagerView* view = open({ u"A"_qs, { "A", "B", "C" }, {}, false }, AppLanguage::en);
    QWidget* a = view->folderRow("A");
    QWidget* c = view->folderRow("C");
    ASSERT_TRUE(a && c);
    // A press and a move past the drag distance starts the drag; the offscreen
    // platform ends it at once, and the drop is delivered as a desktop would.
    QTest::mousePress(a, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    // With a drag distance of 10, the pointer goes from x 20 to x 50, well past the threshold.
    QTest::mouseMove(a, QPoint(20 + 3 * QApplication::startDragDistance(), 20));
    QTest::mouseRelease(a, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_TRUE(reorders.isEmpty());

    // The events only borrow this data, so it has to outlive the accepted enter, the drop and the
    // refused enter at the end.
    const std::unique_ptr<QMimeData> mime(RecordFolderReorder::dragMimeData("A"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(c, &enter);
    // Qt creates drag events as ignored, so acceptance shows that a handler took this one. The
    // drop follows only then, as in a real drag.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(6, 6), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(c, &drop);
    ASSERT_TRUE(waitUntil([&] { return !reorders.isEmpty(); }));
    // A is dropped on a row below it and lands behind that row: A, B, C becomes B, C, A. The model
    // and longSession() must report the same order.
    EXPECT_EQ(view->model().folderNames(), (QStringList { "B", "C", "A" }));
    EXPECT_EQ(longSession().folderOrder(), (QStringList { "B", "C", "A" }));
    // The row is looked up again instead of reusing the earlier pointer, and may be missing for a
    // moment after the reorder.
    ASSERT_TRUE(waitUntil([&] { return view->folderRow("A") != nullptr; }));

    // While the search holds text the rows cannot be dragged onto.
    view->model().setFolderQuery("a");
    QWidget* filtered = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (filtered = view->folderRow("A")) != nullptr; }));
    QDragEnterEvent refused(QPoint(5, 5), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    // The payload is the one accepted earlier and the query still matches A, so only the active
    // search can explain the refusal.
    QCoreApplication::sendEvent(filtered, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(FolderManagerWindow, AFailedChangeShowsTheAlertAndItsButtonClearsTheMessage)
{
    LongSessionFolderManagerView* view = open({ u"A"_qs, { "A", "B" }, {}, false }, AppLanguage::en);
    // Planted before the close request, because closing first tries to apply the pending name
    // draft.
    archive.failWith(Error(LongSessionRecordArchive::ArchiveError::folderAlreadyExists));
    view->model().setFolderNameDraft("B");
    view->model().requestClose();
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        alert = view->findChild<QMessageBox*>(QStringLiteral("operationErrorAlert"));
        return alert && alert->isVisible();
    }));
    EXPECT_EQ(alert->text(), "A folder with this name already exists.");
    // The failed rename also stops the close, so the window stays open with its alert.
    EXPECT_EQ(closes, 0);
    ASSERT_EQ(alert->buttons().size(), 1);
    alert->buttons().front()->click();
    // The error is held by the model, so dismissing the alert has to clear it there, not just hide
    // the box.
    ASSERT_TRUE(waitUntil([&] { return !view->model().operationError(); }));
}

TEST_F(FolderManagerWindow, TheWorkbenchMountsOneManagerAndRemovesItOnClose)
{
    LongSessionWorkbenchView::Dependencies dependencies { .language = LanguageProvider::fixed(AppLanguage::zhCN) };
    dependencies.settings = settings.get();
    // The workbench gets a factory, not a finished model. The lambda captures the fixture, which
    // outlives the workbench because that is a local of the test body.
    dependencies.makeFolderManager = [this](LongSessionFolderManagerModel::Start start) {
        return makeModel(std::move(start));
    };
    LongSessionWorkbenchView workbench(std::move(dependencies));
    workbench.resize(1000, 760);
    workbench.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&workbench));
    QStringList hostRenames;
    int hostCloses = 0;
    LongSessionWorkbenchView::FolderManagerCallbacks callbacks;
    callbacks.onFolderRenamed = [&](const QString& from, const QString& to) { hostRenames.append(from + u'>' + to); };
    callbacks.onRequestClose = [&] { ++hostCloses; };
    workbench.showEmbeddedFolderManagerOverlay({ u"A"_qs, { "A", "B" }, {}, false }, callbacks);
    LongSessionFolderManagerView* view = workbench.embeddedFolderManagerOverlay();
    ASSERT_NE(view, nullptr);
    // Asks for B while the manager for A is open. The call must change nothing: the view is the
    // same object and A stays selected.
    workbench.showEmbeddedFolderManagerOverlay({ u"B"_qs, { "A", "B" }, {}, false }, callbacks);
    EXPECT_EQ(workbench.embeddedFolderManagerOverlay(), view) << "one manager at a time";
    EXPECT_EQ(view->model().selectedFolder(), "A");

    view->model().setFolderNameDraft("C");
    // Closing applies the draft C, so this one request yields both a rename, recorded as A>C, and
    // a close. Afterwards the workbench must report no manager.
    view->model().requestClose();
    ASSERT_TRUE(waitUntil([&] { return hostCloses == 1; }));
    EXPECT_EQ(hostRenames, QStringList { "A>C" });
    EXPECT_EQ(workbench.embeddedFolderManagerOverlay(), nullptr);
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

// The page follows its model: what is enabled, shown and counted.
TEST_F(FolderManagerWindow, ThePageShowsWhatItsModelHolds)
{
    setProfile("A", "💼", { "x", "y" });
    LongSessionFolderManagerView* view = open({ u"A"_qs, { "A", "B" }, {}, false }, AppLanguage::en);
    // Gives null when no child has the name, so a false result means that the widget does not
    // exist, not merely that it is hidden.
    const auto child = [&](const char* name) { return view->findChild<QWidget*>(QString::fromLatin1(name)); };
    EXPECT_TRUE(child("noCorrections")) << "a folder without learned rules";
    EXPECT_FALSE(child("clearCorrections"));
    EXPECT_EQ(static_cast<QLabel*>(child("termCount"))->text(), "2 terms");
    auto* editor = static_cast<QPlainTextEdit*>(child("keywordEditor"));
    // Setting the text emits the change signal at once, so the draft and the count are read
    // without waiting. The stored x and y make 2 terms; adding z makes 3 before the save button is
    // pressed.
    editor->setPlainText("x, y, z");
    EXPECT_EQ(view->model().keywordDraft(), "x, y, z");
    EXPECT_EQ(static_cast<QLabel*>(child("termCount"))->text(), "3 terms");
    static_cast<QPushButton*>(child("saveKeywords"))->click();
    EXPECT_EQ(static_cast<QLabel*>(child("keywordSaveState"))->text(), "Saved");
    // Reads the profile instead of the page, so the Saved label is checked against what was
    // stored.
    EXPECT_EQ(profileOf("A").keywords.size(), 3);

    learn("A", "chat gbt", "ChatGPT");
    // The rule was learned outside the page, so the test posts the notification that makes the
    // page catch up. The chip and the clear button must be there when post returns.
    notifications.post(LearnedCorrectionStore::kDidChangeNotification);
    EXPECT_EQ(view->findChildren<QWidget*>(QStringLiteral("correctionChip")).size(), 1);
    EXPECT_TRUE(child("clearCorrections"));

    view->model().beginCreatingFolder();
    ASSERT_TRUE(child("createFolder"));
    // Spaces and a line break count as blank, so the button follows the trimmed name and not its
    // raw length.
    view->model().setFolderNameDraft("  \n");
    EXPECT_FALSE(child("createFolder")->isEnabled()) << "a blank name creates nothing";
    view->model().setFolderNameDraft("C");
    EXPECT_TRUE(child("createFolder")->isEnabled());
}

} // namespace
} // namespace velmora::test
