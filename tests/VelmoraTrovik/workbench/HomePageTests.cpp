// The home page, its cards, the record-start dialog and the window's card
// overlays, in a workbench window over the real coordinator.

#include "HomePageFixture.h"

#include "support/Gallery.h"
#include "support/HeldAnimationTime.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/WaitUntil.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/views/WindowTitlebarHost.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/settingsui/SettingsBindings.h"
#include "VelmoraTrovik/settingsui/SettingsView.h"
#include "VelmoraTrovik/values/SettingsOverlayRequest.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerOverlay.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeActions.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeCreationCards.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomePage.h"
#include "VelmoraTrovik/workbench/home/LongSessionRecordStartDialog.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFolderLabels.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"
#include "support/LongSessionOwnersFixture.h"

#include <QAbstractAnimation>
#include <QAction>
#include <QVBoxLayout>
#include <QComboBox>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

namespace velmora::test {
namespace {

// Checks the arithmetic alone, without widgets. The record card's chevron depends on the language
// as well as the width: the same unit that hides it in English keeps it in Chinese.
TEST(HomeCardLayout, TheRowSharesItsWidthAndDropsChevronsWhereTheyDoNotFit)
{
    struct Case {
        qreal width;
        AppLanguage language;
        qreal unit;
        bool recordCompact;
        bool importCompact;
        bool importTight;
    };
    // The unit is (width − 24) / 28, and 0 when the width is below 24. At 23.6 the record card is
    // 11 × 23.6 = 259.6 wide, under 260 and so compact in English; at 23.7 it is 260.7 and keeps
    // its chevron. For the import card 6 × 36 = 216 is compact but not tight, 6 × 26 = 156 is
    // both, and 6 × 37 = 222 is neither.
    const Case cases[] = {
        { 0, AppLanguage::en, 0, true, true, true },
        { 20, AppLanguage::zhCN, 0, false, true, true },
        // 11 × unit just under and at 260.
        { 24 + 28 * 23.6, AppLanguage::en, 23.6, true, true, true },
        { 24 + 28 * 23.7, AppLanguage::en, 23.7, false, true, true },
        { 24 + 28 * 23.6, AppLanguage::zhTW, 23.6, false, true, true },
        // 6 × unit around 220 and 160.
        { 24 + 28 * 36, AppLanguage::en, 36, false, true, false },
        { 24 + 28 * 26, AppLanguage::zhCN, 26, false, true, true },
        { 24 + 28 * 37, AppLanguage::en, 37, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const LongSessionHomeCardLayout layout = LongSessionHomeCardLayout::forWidth(c.width, c.language);
        // The unit comes from a floating point division, so it is compared with a tolerance.
        EXPECT_NEAR(layout.unit, c.unit, 1e-9);
        // Guards the narrow rows: a width of 0 or 20 is less than the 24 taken off first and must
        // not turn into a negative card width.
        EXPECT_GE(layout.importWidth(), 0);
        EXPECT_EQ(layout.recordCompact, c.recordCompact);
        EXPECT_EQ(layout.importCompact, c.importCompact);
        EXPECT_EQ(layout.importTight, c.importTight);
    }
}

// The chevron disc of a card whose title keeps its width never lies over
// the title, in any language, down to the narrowest card.
TEST(HomeCreationCard, TheChevronStaysClearOfATitleThatKeepsItsWidth)
{
    for (const AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
        for (const auto kind : { LongSessionHomeCreationCard::Kind::record, LongSessionHomeCreationCard::Kind::import }) {
            LongSessionHomeCreationCard card(kind, [language] { return language; });
            // Neither compact nor tight, the state in which the title keeps its full width. The
            // card is never shown; its geometry follows from resize() alone.
            card.setCompact(false, false);
            // Must be the font the card draws its title with, or the title's end is computed in
            // the wrong place.
            const QFontMetrics metrics(VLFont::system(15, VLFontWeight::medium, language));
            // Padding, icon tile and the space after it.
            const qreal titleEnd = 14 + 36 + 10 + metrics.horizontalAdvance(card.text());
            // The narrowest widths are smaller than the title needs: the padding and icon alone
            // take 60, so at 60 the chevron has to lie past the card's right edge instead of over
            // the text.
            for (const int width : { 320, 160, 110, 60 }) {
                SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(card.text()).arg(int(kind)).arg(width).toStdString());
                card.resize(width, 96);
                const QRectF chevron = card.chevronRect();
                ASSERT_FALSE(chevron.isEmpty());
                EXPECT_GE(chevron.left(), titleEnd + 4);
                // A title ending at 130 needs 130 + 8 + 24 + 14 = 176. At 320 the chevron must
                // then end at 306, while at 160 the gap of 4 after the title is all that is asked.
                if (titleEnd + 8 + 24 + 14 <= width) {
                    EXPECT_EQ(chevron.right(), width - 14) << "at the trailing edge while the title leaves room";
                }
            }
        }
    }
}

TEST(HomeCreationCard, HoverLooksEaseInAndOutAndSwitchAtOnceUnderReducedMotion)
{
    VLSystemAppearance appearance;
    VLAppKitTheme::setApplicationAppearance(&appearance);
    // Declared after the appearance and before the card, so on leaving the card goes first, then
    // the application lets go of the appearance, and the appearance itself goes last.
    const auto restore = qScopeGuard([] { VLAppKitTheme::setApplicationAppearance(nullptr); });
    LongSessionHomeCreationCard card(LongSessionHomeCreationCard::Kind::record, [] { return AppLanguage::en; });
    card.resize(300, 96);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    // Enter and leave are made and sent by hand, so the result does not hang on where the real
    // pointer is.
    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), card.mapToGlobal(QPointF(20, 20)));
    QEvent leave(QEvent::Leave);

    QCoreApplication::sendEvent(&card, &enter);
    EXPECT_TRUE(card.isHovered());
    EXPECT_LT(card.hoverProgress(), 1) << "eased, not switched";
    ASSERT_TRUE(waitUntil([&] { return card.hoverProgress() == 1; }));
    QCoreApplication::sendEvent(&card, &leave);
    // Checked right after the leave, before any event round, so a switch straight to 0 would be
    // caught.
    EXPECT_GT(card.hoverProgress(), 0);
    ASSERT_TRUE(waitUntil([&] { return card.hoverProgress() == 0; }));

    appearance.setReduceMotion(true);
    QCoreApplication::sendEvent(&card, &enter);
    EXPECT_EQ(card.hoverProgress(), 1);
    QCoreApplication::sendEvent(&card, &leave);
    EXPECT_EQ(card.hoverProgress(), 0);
    // A card that leaves the screen while hovered comes back at rest.
    appearance.setReduceMotion(false);
    // Motion is allowed again at this point, so a progress of 0 right after hide() must come from
    // a reset and not from the reduced motion shortcut.
    QCoreApplication::sendEvent(&card, &enter);
    card.hide();
    EXPECT_FALSE(card.isHovered());
    EXPECT_EQ(card.hoverProgress(), 0);
}

// A pure function of card, window size and content height, tested without a window.
TEST(HomeOverlayGeometry, CardsFollowTheWindow)
{
    using Card = LongSessionFolderManagerOverlay::Card;
    struct Case {
        Card card;
        QSize window;
        QSize expected;
    };
    // Cards leave a margin in a small window and stop growing in a large one: preparation is 400 −
    // 48 = 352 wide, but 480 at 1600; settings are 620 by 500 in 700 by 600, but 760 by 560 in
    // 1000 by 800.
    const Case cases[] = {
        { Card::preparation, { 400, 700 }, { 352, 300 } },
        { Card::preparation, { 1600, 900 }, { 480, 300 } },
        { Card::settings, { 700, 600 }, { 620, 500 } },
        { Card::settings, { 1000, 800 }, { 760, 560 } },
        { Card::folderManager, { 800, 680 }, { 688, 536 } },
    };
    for (const Case& c : cases) {
        // The last argument is a content height. It becomes the preparation card's height, while
        // the expected heights of the other two cards differ from it.
        const QRect frame = LongSessionFolderManagerOverlay::cardGeometry(c.card, c.window, 300);
        EXPECT_EQ(frame.size(), c.expected);
        // QRect::center() rounds to whole pixels. The sizes in the table are all even, so card and
        // window round the same way.
        EXPECT_EQ(frame.center(), QRect(QPoint(0, 0), c.window).center());
    }
}

class HomePageTest : public HomePageFixture {
protected:
    // The fixture makes the view and this shows it, so every test of this class starts with an
    // exposed, active window.
    HomePageTest() { showView(); }
};

// What shows in the window though neither a layout nor the code that made
// it ever gave it a size: it lies at its parent's top left at a widget's
// default size, over whatever is there.
QStringList unsizedWidgets(const QWidget& window)
{
    QStringList found;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        // Qt sets WA_Resized once a widget has been given a size, by a layout or by a direct call.
        // Comparing window() leaves out child dialogs and popups, which are windows of their own.
        if (widget->window() == &window && widget->isVisibleTo(&window) && !widget->testAttribute(Qt::WA_Resized)) {
            const QRect frame(widget->mapTo(&window, QPoint(0, 0)), widget->size());
            // Returned as readable text with class, names and place, so that a failed comparison
            // with the empty list tells which widget it was.
            found.append(QStringLiteral("%1 \"%2\" in %3 at %4,%5 %6×%7")
                    .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                        widget->parentWidget()->objectName())
                    .arg(frame.x())
                    .arg(frame.y())
                    .arg(frame.width())
                    .arg(frame.height()));
        }
    }
    return found;
}

TEST_F(HomePageTest, NothingShowsUnsizedOnTheHomeOrTheRecordBeingRecorded)
{
    // A window shown as soon as its home is in, its events run only as the
    // application's own turns run them.
    view = makeView(AppLanguage::en);
    // This view replaces the one the constructor showed, and goes without the waits for exposure
    // and activation that showView() adds.
    view->resize(1000, 760);
    view->show();
    settle();
    EXPECT_EQ(unsizedWidgets(*view), QStringList()) << "on the home page";
    startRecording();
    // The workspace is looked at first and then the home page again, because widgets that appear
    // with a recording can turn up on either.
    for (const WorkbenchPage shown : { WorkbenchPage::workspace, WorkbenchPage::home }) {
        navigation.setPage(shown);
        settle();
        EXPECT_EQ(unsizedWidgets(*view), QStringList()) << "while recording, page " << int(shown);
    }
    // Stopping is a coroutine; waiting for it here ends the recording before the fixture is taken
    // down.
    QCoro::waitFor(coordinator->stopLive());
}

TEST_F(HomePageTest, TheHomeShowsTheCardsAndAFolderPageItsTitleIconAndTools)
{
    EXPECT_TRUE(page().isVisible());
    EXPECT_EQ(page().rail()->width(), 66);
    EXPECT_TRUE(page().dashboardCards()->isVisible());
    EXPECT_FALSE(page().folderPage()->isVisible());
    EXPECT_NE(page().dashboardCards()->recordCoachmarkAnchor(), nullptr);
    EXPECT_EQ(page().dashboardCards()->noteCard()->objectName(), QStringLiteral("create-manual-note"));
    // The folder settings button without a folder does nothing.
    page().folderSettingsButton()->click();
    settle();
    EXPECT_FALSE(view->state().fields().isFolderManagerPresented);

    struct Case {
        QString folder;
        QString title;
        QString icon;
    };
    // An empty name is a folder too: it opens the default folder's page. Leaving folder pages for
    // the dashboard takes std::nullopt instead, as the gallery below does.
    const Case cases[] = {
        { QString(), QStringLiteral("Default record folder"),
            LongSessionFolderLabels::folderIcon(*settings, QString()) },
        { QStringLiteral("Garden club"), QStringLiteral("Garden club"), QStringLiteral("📁") },
    };
    for (const Case& c : cases) {
        test::owners(viewModel).history().folderReloadAsked(c.folder);
        settle();
        ASSERT_TRUE(page().folderPage()->isVisible());
        EXPECT_EQ(page().folderTitle()->text(), c.title);
        EXPECT_EQ(page().folderIcon()->text(), c.icon);
        EXPECT_EQ(page().folderCards()->folder(), c.folder);
        EXPECT_EQ(page().folderCards()->recordCoachmarkAnchor(), nullptr) << "no tour on a folder page";
        EXPECT_EQ(page().folderCards()->importCoachmarkAnchor(), nullptr);
        EXPECT_FALSE(page().dashboardCards()->isVisible());
    }

    // A long title shrinks to 0.88 of its size, then is cut to one line.
    test::owners(viewModel).history().folderReloadAsked(QString(58, u'W'));
    settle();
    // 22 × 0.88 = 19.36 points is the lower limit. Fifty-eight wide letters do not fit even then,
    // so the text ends in an ellipsis while the accessible name keeps the whole title.
    EXPECT_DOUBLE_EQ(page().folderTitlePointSize(), 22 * 0.88);
    EXPECT_TRUE(page().folderTitle()->text().endsWith(u'…'));
    EXPECT_EQ(page().folderTitle()->accessibleName(), QString(58, u'W'));

    // The folder settings button opens the manager on the folder.
    test::owners(viewModel).history().folderReloadAsked(QStringLiteral("Garden club"));
    settle();
    page().folderSettingsButton()->click();
    settle();
    // The manager has to start on the folder whose page is open, so the state must hold its name
    // along with the presented flag.
    EXPECT_EQ(view->state().fields().folderManagerInitialFolder, QStringLiteral("Garden club"));
    EXPECT_TRUE(view->state().fields().isFolderManagerPresented);
}

TEST_F(HomePageTest, TheCardsFollowTheSessionAndTheFolderPageRecordsInItsFolder)
{
    LongSessionHomeCreationCards& cards = *page().dashboardCards();
    EXPECT_TRUE(cards.noteCard()->isEnabled());
    // A session on its way: notes wait and the import is closed.
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::file);
    test::drivePhase(viewModel, LongSessionPhase::draining);
    settle();
    EXPECT_FALSE(cards.importCard()->isEnabled());
    EXPECT_TRUE(cards.recordCard()->isEnabled()) << "the record card stays during a file transcription";
    EXPECT_FALSE(cards.noteCard()->isEnabled());
    auto* faded = qobject_cast<QGraphicsOpacityEffect*>(cards.noteCard()->graphicsEffect());
    // The disabled look is an opacity effect that exists just while the card waits. Back at idle
    // the effect must be gone, not merely set to full opacity.
    ASSERT_NE(faded, nullptr);
    EXPECT_DOUBLE_EQ(faded->opacity(), 0.48);
    test::drivePhase(viewModel, LongSessionPhase::idle);
    settle();
    EXPECT_TRUE(cards.noteCard()->isEnabled());
    EXPECT_EQ(cards.noteCard()->graphicsEffect(), nullptr);

    // The cards' chevrons at three widths.
    for (const int width : { 900, 560, 300 }) {
        // Resizing the row by itself tests that the cards obey the layout. By the HomeCardLayout
        // rule 900 gives a unit of about 31.3, so the record card keeps its chevron and the import
        // card loses it without being tight; at 560 and 300 both are compact and the import card
        // is tight.
        cards.resize(width, 96);
        const LongSessionHomeCardLayout layout = cards.cardLayout();
        EXPECT_EQ(cards.recordCard()->showsChevron(), !layout.recordCompact);
        EXPECT_EQ(cards.importCard()->showsChevron(), !layout.importCompact);
        EXPECT_EQ(cards.importCard()->isTight(), layout.importTight);
        EXPECT_GE(cards.importCard()->width(), 0);
    }

    // The record card of a folder page remembers the folder, then opens the dialog.
    folders = { QStringLiteral("Team") };
    test::owners(viewModel).history().folderReloadAsked(QStringLiteral("Team"));
    settle();
    page().folderCards()->recordCard()->click();
    settle();
    // The folder is stored before the dialog opens, so the dialog's picker already shows Team and
    // the session will be filed there.
    EXPECT_EQ(longSession().recordFolderNameStorage(), QStringLiteral("Team"));
    EXPECT_EQ(navigation.page(), WorkbenchPage::recordingConfirmation);
    EXPECT_TRUE(dialog().isVisible());
    EXPECT_EQ(dialog().folderPicker()->text(), QStringLiteral("📁 Team"));
}

// Walks one dialog through several openings; what a step changes in folders, settings or monitor
// is read on the next opening.
TEST_F(HomePageTest, TheDialogOffersTheFoldersAndTheMicrophoneAloneWithoutAMonitor)
{
    // No named folders: the default item, a divider and the new folder item.
    page().dashboardCards()->recordCard()->click();
    settle();
    ASSERT_EQ(navigation.page(), WorkbenchPage::recordingConfirmation);
    const QString defaultItem
        = LongSessionFolderLabels::folderPickerTitle(*settings, QString(), AppLanguage::en);
    EXPECT_EQ(menuTitles(),
        (QStringList { defaultItem, QStringLiteral("—"), QStringLiteral("New record folder…") }));
    // The default folder hidden: the named folders first, without a leading divider.
    view->homeActions()->closePreparation();
    folders = { QStringLiteral("Team"), QStringLiteral("Ideas") };
    longSession().setShowsDefaultRecordFolder(false);
    page().dashboardCards()->recordCard()->click();
    settle();
    // Ideas comes first although `folders` lists Team first, so the order is the menu's own and
    // not that of the list it is given.
    EXPECT_EQ(menuTitles(),
        (QStringList { QStringLiteral("📁 Ideas"), QStringLiteral("📁 Team"), QStringLiteral("—"),
            QStringLiteral("New record folder…") }));
    // Choosing a folder stores it at once.
    Q_EMIT dialog().folderMenu()->aboutToShow();
    // Index 1 is Team in the list just checked. The signal is sent again so that the entries are
    // current when one of them is triggered.
    dialog().folderMenu()->actions().at(1)->trigger();
    EXPECT_EQ(longSession().recordFolderNameStorage(), QStringLiteral("Team"));
    dialog().folderMenu()->actions().last()->trigger();
    settle();
    EXPECT_TRUE(view->state().fields().isCreatingRecordFolder);
    // The new folder entry opens the small creation step, not the whole folder manager.
    EXPECT_FALSE(view->state().fields().isFolderManagerPresented);
    // Lowered by hand so that the creation step does not stay over the dialog during the rest of
    // the test.
    view->state().update([](LongSessionWorkbenchState::Fields& f) { f.isCreatingRecordFolder = false; });

    // Without a monitor of the default output the row names the microphone and why.
    ASSERT_TRUE(waitUntil([&] { return dialog().audioSourceNotice()->isVisible(); }));
    EXPECT_FALSE(dialog().audioSourcePicker()->isVisible());
    EXPECT_EQ(dialog().audioSourceNotice()->text(),
        QStringLiteral("Computer audio needs a sound server with a monitor of the default output."));
    // With one, both sources are offered; each opening starts on the microphone.
    view->homeActions()->closePreparation();
    monitor = true;
    page().dashboardCards()->recordCard()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog().audioSourcePicker()->isVisible(); }));
    EXPECT_EQ(dialog().audioSourcePicker()->count(), 2);
    EXPECT_EQ(dialog().audioSourcePicker()->currentText(), QStringLiteral("Microphone"));
    EXPECT_EQ(dialog().audioSourcePicker()->itemText(1), QStringLiteral("Microphone + computer audio"));

    // The viewpoint type and the content language are stored as chosen.
    Q_EMIT dialog().purposePicker()->valueChosen(QStringLiteral("personal"));
    Q_EMIT dialog().languagePicker()->valueChosen(QStringLiteral("en"));
    EXPECT_EQ(longSession().lastPromptPurposeStorage(), QStringLiteral("personal"));
    EXPECT_EQ(longSession().recognitionLanguageStorage(), QStringLiteral("en"));
    EXPECT_EQ(dialog().purposePicker()->currentValue(), QStringLiteral("personal"));
}

TEST_F(HomePageTest, ReturnStartsAndAMissingModelKeepsTheDialogWithItsCoachmark)
{
    page().dashboardCards()->recordCard()->click();
    settle();
    // Changed after the dialog has opened, so readiness must be asked when the start is pressed
    // and not when the dialog is built.
    engineReady = false;
    // Pressed twice, because a second Return must neither slip past the missing model nor make the
    // coachmark go away.
    for (int press = 0; press < 2; ++press) {
        QTest::keyClick(dialog().startButton(), Qt::Key_Return);
        settle();
        EXPECT_EQ(navigation.page(), WorkbenchPage::recordingConfirmation);
        ASSERT_NE(dialog().coachmarkCard(), nullptr);
        EXPECT_EQ(tour->activeCoachmark(), LongSessionCoachmark::speechModelDownload);
    }
    // The refusal has to come before any capture: the microphone was not started and then stopped,
    // it was never touched.
    EXPECT_EQ(microphone.startCount(), 0);
    // The card grows to hold the coachmark beside the button.
    QWidget* card = view->preparationOverlay()->card();
    // The card may reach its new height over time, so the wait is for the height that its content
    // asks for at the present width.
    ASSERT_TRUE(waitUntil([&] { return card->height() == card->heightForWidth(card->width()); }));
    EXPECT_GE(dialog().height(), dialog().sizeHint().height());

    engineReady = true;
    // Sent to the dialog this time, not to the button, since Return has to start from either.
    QTest::keyClick(&dialog(), Qt::Key_Return);
    settle();
    EXPECT_EQ(navigation.page(), WorkbenchPage::workspace);
    EXPECT_FALSE(view->preparationOverlay()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return microphone.isRunning(); }));
    microphone.speak(10);
    ASSERT_TRUE(waitUntil([&] {
        // The test clock moves when it is told to. Each poll pushes it on by 20 ms, so steps timed
        // by it can finish while the wait goes on.
        clock.advance(std::chrono::milliseconds(20));
        return viewModel.phase() == LongSessionPhase::recording;
    }));
    // The start is a task of its own and can still be running when the phase already says
    // recording. It is let finish before the session is stopped.
    ASSERT_TRUE(waitUntil([&] { return view->homeActions()->startTask()->isFinished(); }));
    QCoro::waitFor(coordinator->stopLive());
}

TEST_F(HomePageTest, TheRecordStartDialogSpeaksTheLanguageSwitchedTo)
{
    AppLanguage language = AppLanguage::en;
    view.reset();
    completeDependencies = [&language](LongSessionWorkbenchView::Dependencies& d) {
        // Replaces the fixed language that makeView puts in, so the `en` passed to makeView has no
        // effect on what the window speaks.
        d.language = [&language] { return language; };
    };
    view = makeView(AppLanguage::en);
    showView();
    view->homeActions()->showRecordingConfirmation();
    settle();
    EXPECT_EQ(dialog().startButton()->text(), LongSessionHomeTexts::startRecording(AppLanguage::en));

    // Switched while the dialog is open, and seen again after it reopens.
    language = AppLanguage::zhCN;
    // The language here is a local variable, so nothing announces its change. This signal is sent
    // by hand to make the open dialog reread its texts.
    Q_EMIT settings->objectWillChange();
    settle();
    const auto shown = [&](AppLanguage in) {
        EXPECT_EQ(dialog().startButton()->text(), LongSessionHomeTexts::startRecording(in));
        EXPECT_EQ(dialog().purposePicker()->segment(0)->text(),
            LongSessionHomeTexts::promptPurposeName(in, LongSessionPromptPurpose::meeting));
        EXPECT_EQ(dialog().purposePicker()->accessibleName(), LongSessionHomeTexts::viewpointType(in));
        EXPECT_EQ(dialog().languagePicker()->accessibleName(), LongSessionHomeTexts::contentLanguage(in));
    };
    shown(AppLanguage::zhCN);
    view->homeActions()->closePreparation();
    // This change comes with no signal at all: the dialog is closed, and opening it must be enough
    // to word it anew.
    language = AppLanguage::zhTW;
    view->homeActions()->showRecordingConfirmation();
    settle();
    shown(AppLanguage::zhTW);
    // Rewording the segments must not lose the choice, so the picker still has to agree with the
    // state.
    EXPECT_EQ(dialog().purposePicker()->currentValue(), toString(view->state().fields().recordingConfirmationPurpose));
}

// The home page with the settings card over it: every text, tooltip and
// accessible name they show is worded in the language switched to at once,
// with no page change in between.
TEST_F(HomePageTest, TheShownViewsSpeakTheLanguageSwitchedToAtOnce)
{
    view.reset();
    completeDependencies = [this](LongSessionWorkbenchView::Dependencies& d) {
        // Read from the settings at each call, so the window follows the switch that
        // SettingsBindings makes further down.
        d.language = [this] { return settings->appLanguage(); };
    };
    view = makeView(AppLanguage::en);
    showView();
    setRequest(SettingsOverlayRequest { QUuid::createUuid(), std::nullopt });
    ASSERT_NE(view->embeddedSettingsCard(), nullptr);
    // The two buttons are looked up once and used through every switch, so they have to be
    // reworded in place; a page that rebuilt them would leave these pointers behind.
    auto* batch = page().findChild<QToolButton*>(QStringLiteral("home.folderInsightBatch"));
    ASSERT_NE(batch, nullptr);
    auto* close = view->embeddedSettingsCard()->findChild<QToolButton*>(QStringLiteral("workbench.closeSettings"));
    ASSERT_NE(close, nullptr);
    // Makes a function that picks one of three wordings by language. Copying the pointers is
    // enough, because string literals live as long as the program.
    const auto words = [](const char* zhCN, const char* zhTW, const char* en) {
        return [=](AppLanguage language) {
            return QString::fromUtf8(
                language == AppLanguage::zhCN ? zhCN : language == AppLanguage::zhTW ? zhTW : en);
        };
    };
    const struct {
        const char* name;
        // A function, not a string, so that what is on screen is read again after each switch.
        std::function<QString()> shown;
        std::function<QString(AppLanguage)> text;
    } cases[] = {
        { "the batch button's tooltip", [&] { return batch->toolTip(); },
            words("批量整理：重新生成全部记录的观点", "批量整理：重新生成全部記錄的觀點",
                "Batch organize: regenerate viewpoints for all records") },
        { "the batch button's accessible name", [&] { return batch->accessibleName(); },
            words("批量整理", "批量整理", "Batch organize") },
        { "the settings card's close button's accessible name", [&] { return close->accessibleName(); },
            &LongSessionHomeTexts::closeSettings },
        { "the settings card's close button's tooltip", [&] { return close->toolTip(); },
            &LongSessionHomeTexts::closeSettings },
        { "the note card's title", [&] { return page().dashboardCards()->noteCard()->text(); },
            &LongSessionHomeTexts::noteCardTitle },
        { "the museum button", [&] { return page().museumButton()->text(); },
            &LongSessionHomeTexts::museumTitle },
    };
    // English stands at both ends: the last round proves that a view already worded in Chinese can
    // also be turned back.
    for (const AppLanguage language : { AppLanguage::en, AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
        SCOPED_TRACE(toString(language).toStdString());
        SettingsBindings::setAppLanguage(*settings, toString(language));
        settle();
        ASSERT_NE(view->embeddedSettingsCard(), nullptr) << "the settings stay open";
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.shown(), c.text(language));
        }
    }
}

// Follows the folder from the dialog into a real recording: what the picker shows must be what is
// stored once the session starts.
TEST_F(HomePageTest, TheSessionStartsInTheFolderTheDialogShows)
{
    folders = { QStringLiteral("Personal"), QStringLiteral("Work") };
    struct Case {
        const char* name;
        bool showsDefault;
        QString remembered;
        QString shown;
    };
    // An empty `shown` means the default folder. A remembered folder that is no longer in the list
    // falls back to the default if that is shown, and to the starter folder Work if it is hidden.
    const Case cases[] = {
        // The starter folder, not the first in the order.
        { "default hidden, nothing remembered", false, QString(), QStringLiteral("Work") },
        { "default hidden, a folder since deleted", false, QStringLiteral("Gone"), QStringLiteral("Work") },
        { "default shown, a folder since deleted", true, QStringLiteral("Gone"), QString() },
        { "a folder remembered", true, QStringLiteral("Personal"), QStringLiteral("Personal") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        longSession().setShowsDefaultRecordFolder(c.showsDefault);
        longSession().setRecordFolderNameStorage(c.remembered);
        page().dashboardCards()->recordCard()->click();
        settle();
        ASSERT_EQ(navigation.page(), WorkbenchPage::recordingConfirmation);
        EXPECT_EQ(dialog().folderPicker()->text(),
            LongSessionFolderLabels::folderPickerTitle(*settings, c.shown, AppLanguage::en));
        QTest::keyClick(&dialog(), Qt::Key_Return);
        settle();
        ASSERT_EQ(navigation.page(), WorkbenchPage::workspace);
        // What the coordinator files the new session under.
        EXPECT_EQ(longSession().recordFolderNameStorage(), c.shown);
        ASSERT_TRUE(waitUntil([&] { return microphone.isRunning(); }));
        microphone.speak(10);
        ASSERT_TRUE(waitUntil([&] {
            clock.advance(std::chrono::milliseconds(20));
            return viewModel.phase() == LongSessionPhase::recording;
        }));
        ASSERT_TRUE(waitUntil([&] { return view->homeActions()->startTask()->isFinished(); }));
        QCoro::waitFor(coordinator->stopLive());
        // The next round needs a fresh start: the record is let go, the phase put back to idle and
        // the home page shown, or the record card could not open the dialog for a new session.
        test::owners(viewModel).binding().sessionLetGo();
        test::drivePhase(viewModel, LongSessionPhase::idle);
        navigation.setPage(WorkbenchPage::home);
        settle();
    }
}

TEST_F(HomePageTest, SettingsLieOverTheDialogAndEscapeClosesTheTopCard)
{
    page().dashboardCards()->recordCard()->click();
    settle();
    ASSERT_TRUE(view->preparationOverlay()->isVisible());
    EXPECT_EQ(view->preparationOverlay()->card()->width(), 480);
    setRequest(SettingsOverlayRequest { QUuid::createUuid(), std::nullopt });
    ASSERT_NE(view->embeddedSettingsCard(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return view->embeddedSettingsCard()->size() == QSize(760, 560); }));
    // A widget's children are kept in stacking order, the later ones on top. A smaller index for
    // the preparation layer therefore means that the settings lie over it.
    const QObjectList& layers = view->children();
    EXPECT_LT(layers.indexOf(view->overlaySlot(LongSessionWorkbenchPredicates::Overlay::preparation)),
        layers.indexOf(view->embeddedSettingsCard()->parentWidget()));
    // While covered, the lower layer lets mouse events through, so the dialog cannot be clicked
    // from around the settings card.
    EXPECT_TRUE(view->overlaySlot(LongSessionWorkbenchPredicates::Overlay::preparation)
                    ->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Escape closes the settings, and only them.
    auto* closeSettings
        = view->embeddedSettingsCard()->findChild<QToolButton*>(QStringLiteral("workbench.closeSettings"));
    ASSERT_NE(closeSettings, nullptr);
    EXPECT_TRUE(closeSettings->isVisible());
    EXPECT_EQ(closeSettings->accessibleName(), QStringLiteral("Close Settings"));
    // Taken before the close, because the view stops naming the card at once. The QPointer becomes
    // null when the faded layer is deleted, which is what the wait below looks for.
    QPointer<QWidget> leaving = view->embeddedSettingsCard()->parentWidget();
    // Animation time stands still while the leaving card is looked at: on a
    // loaded machine the few event rounds below can outlast the whole fade.
    std::optional<HeldAnimationTime> held(std::in_place);
    QTest::keyClick(view->embeddedSettingsOverlay(), Qt::Key_Escape);
    settle();
    // Closing goes through withdrawSettingsOverlayRequest, so the fixture's own request must be
    // empty again; the page underneath has not changed.
    EXPECT_EQ(request, std::nullopt);
    EXPECT_EQ(navigation.page(), WorkbenchPage::recordingConfirmation);
    EXPECT_EQ(view->embeddedSettingsCard(), nullptr);
    // The card fades out over what lies below, taking no input, then goes.
    ASSERT_FALSE(leaving.isNull());
    EXPECT_TRUE(leaving->isVisible());
    EXPECT_TRUE(leaving->testAttribute(Qt::WA_TransparentForMouseEvents));
    held.reset();
    ASSERT_TRUE(waitUntil([&] { return leaving.isNull(); }));
    // Once the settings are gone the dialog must take the mouse again, or it would be visible but
    // dead.
    EXPECT_FALSE(view->overlaySlot(LongSessionWorkbenchPredicates::Overlay::preparation)
                     ->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Then Escape goes back home with the choices kept.
    view->homeActions()->setRecordingPurpose(LongSessionPromptPurpose::personal);
    // Sent to the start button, which must not keep Escape to itself but let it reach the overlay.
    QTest::keyClick(dialog().startButton(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(navigation.page(), WorkbenchPage::home);
    EXPECT_EQ(view->state().fields().recordingConfirmationPurpose, LongSessionPromptPurpose::personal);

    // In a narrow window the card is 352 wide; under reduced motion it only fades.
    appearance.setReduceMotion(true);
    // The same 400 by 700 window as in the geometry table, so the card has to come out 352 wide
    // here as well.
    view->resize(400, 700);
    page().dashboardCards()->importCard()->click();
    settle();
    ASSERT_EQ(navigation.page(), WorkbenchPage::importFile);
    EXPECT_EQ(view->preparationOverlay()->card()->width(), 352);
    EXPECT_FALSE(view->preparationOverlay()->scalesCard());
    appearance.setReduceMotion(false);
}

TEST_F(HomePageTest, TheMuseumCoversTheHomeAndKnowsOfTheLiveSession)
{
    test::owners(viewModel).history().folderReloadAsked(QStringLiteral("Team"));
    settle();
    ASSERT_TRUE(page().museumButton()->isVisibleTo(&page()));
    EXPECT_EQ(page().museumButton()->text(), QStringLiteral("Idea Network"));
    // The live session is set up before the museum opens, so the function it is given must answer
    // true from the start.
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
    test::drivePhase(viewModel, LongSessionPhase::recording);
    page().museumButton()->click();
    settle();
    ASSERT_NE(page().museum(), nullptr);
    EXPECT_TRUE(page().museum()->isVisible());
    // The home surface is disabled while covered, so that neither keys nor clicks reach the cards
    // under the museum.
    EXPECT_FALSE(page().homeRecordSurface()->isEnabled());
    ASSERT_TRUE(museumLive);
    EXPECT_TRUE(museumLive());
    test::drivePhase(viewModel, LongSessionPhase::idle);
    // The same function is asked a second time after the phase has changed, so it must look at the
    // session at each call and not keep the answer from when the page was made.
    EXPECT_FALSE(museumLive());
    museumClose();
    settle();
    EXPECT_EQ(page().museum(), nullptr);
    EXPECT_TRUE(page().homeRecordSurface()->isEnabled());
    EXPECT_TRUE(page().folderPage()->isVisible()) << "the page is as it was";
}

TEST_F(HomePageTest, AMuseumThatOffersItsTopBarHasItInTheWindowStripUntilItCloses)
{
    // makeMuseum reads this when the page is made, so it must be set before the museum button is
    // pressed.
    museumOffersStrip = true;
    // The window as the router builds it: the strip's slot above the content.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* slot = new QWidget(&window);
    // The titlebar host is found by this name, so the slot has to carry it before a strip can be
    // shown in the window.
    slot->setObjectName(QString::fromLatin1(WindowTitlebarHost::kSlotName));
    column->addWidget(slot);
    column->addWidget(view.get(), 1);
    window.resize(1000, 820);
    window.show();
    settle();
    // The host is looked up at each call and may not exist yet; a missing host counts as nothing
    // shown.
    const auto shown = [&]() -> QWidget* {
        const WindowTitlebarHost* host = WindowTitlebarHost::existingHost(&window);
        return host ? host->shownContent() : nullptr;
    };

    test::owners(viewModel).history().folderReloadAsked(QStringLiteral("Team"));
    settle();
    page().museumButton()->click();
    settle();
    ASSERT_NE(page().museum(), nullptr);
    ASSERT_TRUE(museumStrip);
    ASSERT_TRUE(waitUntil([&] { return shown() == museumStrip.data(); }));
    EXPECT_EQ(museumStrip->height(), 52);
    EXPECT_TRUE(museumStrip->isVisible());

    museumClose();
    settle();
    // Objects given to deleteLater() may still be waiting for an outer event loop. Sending the
    // deferred deletes here makes the page, and the strip with it, really go before they are
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
    EXPECT_EQ(page().museum(), nullptr);
    EXPECT_TRUE(museumStrip.isNull()) << "the strip goes with the page";
    EXPECT_TRUE(waitUntil([&] { return shown() == nullptr; })) << "nothing of the museum stays in the strip";
    // The fixture owns the view again.
    column->removeWidget(view.get());
    // The layout had made the local window the view's parent. Without this the window would delete
    // the view on leaving the test, and the fixture's unique_ptr would delete it a second time.
    view->setParent(nullptr);
}

TEST_F(HomePageTest, ARecordTheMuseumNamesOpensInTheDocumentPageOnceTheOpenRecordIsSaved)
{
    // A finished session on disk with one segment, so that opening it can be proved by its words
    // and not just by a page change.
    Store store = createdStore();
    ASSERT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("Words the museum points at.")) }));
    ASSERT_TRUE(store.markTerminal(utc(2026, 1, 2, 3, 10), 600, 14, QStringLiteral("complete")));
    const QUrl record = QUrl::fromLocalFile(store.directory());
    const QString empty = home.root() + QStringLiteral("/no-session");
    ASSERT_TRUE(QDir().mkpath(empty));
    bool saves = true;
    // Has to be set before the view is made, hence the rebuild below. It reads `saves` at each
    // call, so every case can choose its own answer.
    persistBeforeLeaving = [&] { return saves; };
    view.reset();
    view = makeView(AppLanguage::en);
    showView();
    page().museumButton()->click();
    settle();
    ASSERT_NE(page().museum(), nullptr);
    ASSERT_TRUE(museumOpenRecord);

    struct Case {
        const char* what;
        QUrl directory;
        bool saves;
    };
    // Each case has one reason to fail: the first two could save but name no session, and the last
    // names a good record but cannot save. All three must leave the museum open and no session
    // active.
    for (const Case& c : { Case { "a folder without a session", QUrl::fromLocalFile(empty), true },
             Case { "a web address", QUrl(QStringLiteral("https://127.0.0.1:1/session")), true },
             Case { "an open record that cannot be saved", record, false } }) {
        SCOPED_TRACE(c.what);
        saves = c.saves;
        museumOpenRecord(c.directory);
        settle();
        EXPECT_TRUE(view->state().fields().showsDiziRedizo);
        EXPECT_NE(page().museum(), nullptr);
        EXPECT_EQ(viewModel.activeSessionDirectory(), std::nullopt);
    }

    // The record is the one refused in the last case; a save that works is the sole difference, so
    // the refusal came from the save.
    saves = true;
    museumOpenRecord(record);
    settle();
    EXPECT_FALSE(view->state().fields().showsDiziRedizo);
    EXPECT_EQ(page().museum(), nullptr);
    // The page can change before the record has been loaded, so the active directory is waited for
    // before page and text are checked.
    ASSERT_TRUE(waitUntil([&] { return viewModel.activeSessionDirectory() == store.directory(); }));
    EXPECT_EQ(navigation.page(), WorkbenchPage::workspace);
    EXPECT_TRUE(viewModel.rawText().contains(QStringLiteral("Words the museum points at.")))
        << viewModel.rawText().toStdString();
}

// Home, a folder page, the dialog with each audio row and with the
// missing-model coachmark, the settings card, and the cards at three widths;
// light and dark in each language, one sheet each.
TEST_F(HomePageTest, GalleryOfTheHomePageAndItsCards)
{
    view.reset();
    folders = { QStringLiteral("Team"), QStringLiteral("Lectures") };
    for (const VLAppearance look : { VLAppearance::light, VLAppearance::dark }) {
        for (const AppLanguage language : { AppLanguage::en, AppLanguage::zhCN, AppLanguage::zhTW }) {
            // Set along with the view's own language, since some texts are worded from the
            // settings and not from the function that makeView is given.
            settings->setAppLanguageRaw(toString(language));
            view = makeView(language);
            VLAppKitTheme::setWindowAppearance(view.get(), look);
            view->resize(900, 620);
            view->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
            // Events are run before and after the animations, so that what starts late has started
            // and what they leave behind is drawn before the picture is taken.
            const auto shot = [&] {
                settle();
                EXPECT_TRUE(waitForAnimationsToEnd(view.get()));
                settle();
                return view->grab();
            };
            QList<QPixmap> shots;
            test::owners(viewModel).history().folderReloadAsked(std::nullopt);
            shots.append(shot());
            test::owners(viewModel).history().folderReloadAsked(QStringLiteral("Team"));
            shots.append(shot());
            // Back to the dashboard, so the dialogs in the next pictures lie over the home page
            // and not over the Team folder.
            test::owners(viewModel).history().folderReloadAsked(std::nullopt);
            monitor = false;
            view->homeActions()->showRecordingConfirmation();
            shots.append(shot());
            view->homeActions()->closePreparation();
            monitor = true;
            view->homeActions()->showRecordingConfirmation();
            ASSERT_TRUE(
                waitUntil([&] { return view->recordStartDialog()->audioSourcePicker()->isVisible(); }));
            shots.append(shot());
            // The press is refused for want of a model, which brings up the coachmark in the
            // dialog that is already open. No recording starts.
            engineReady = false;
            view->recordStartDialog()->startButton()->click();
            shots.append(shot());
            engineReady = true;
            // The coachmark is taken down and the engine made ready again, so that neither shows
            // in the settings picture or carries over into the next round.
            tour->setActiveCoachmark(std::nullopt, std::nullopt);
            setRequest(SettingsOverlayRequest { QUuid::createUuid(), std::nullopt });
            shots.append(shot());
            setRequest(std::nullopt);
            view->homeActions()->closePreparation();
            settle();

            // The cards at three widths.
            QWidget strip;
            VLAppKitTheme::setWindowAppearance(&strip, look);
            strip.resize(900, 3 * 112);
            strip.setAutoFillBackground(true);
            QPalette palette = strip.palette();
            palette.setColor(QPalette::Window, VLColor::vlNotebookPage().resolve(look));
            strip.setPalette(palette);
            int y = 8;
            for (const int width : { 860, 520, 300 }) {
                auto* cards = new LongSessionHomeCreationCards(
                    { [language] { return language; }, &appearance, &clock }, std::nullopt, &strip);
                cards->setGeometry(8, y, width, 96);
                // Each row takes 96 for the cards and 16 for the space below. The rows start at 8,
                // 120 and 232, and the last ends at 328, inside the strip's 336.
                y += 112;
            }
            strip.show();
            settle();
            const QPixmap cardsShot = strip.grab();

            // Six pictures of 900 by 620 in two columns and three rows, with the strip below them.
            // The pixel size is doubled and the device pixel ratio set to 2, so drawing still uses
            // the plain 1800 by 2196 coordinates; picture 5 lands at 900, 1240.
            QImage sheet(QSize(1800, 3 * 620 + 3 * 112) * 2, QImage::Format_ARGB32_Premultiplied);
            sheet.setDevicePixelRatio(2);
            sheet.fill(VLColor::vlLongSessionNotebookCanvas().resolve(look));
            QPainter painter(&sheet);
            for (int i = 0; i < shots.size(); ++i)
                painter.drawPixmap((i % 2) * 900, (i / 2) * 620, shots[i]);
            painter.drawPixmap(0, 3 * 620, cardsShot);
            // The painter must be finished before its image is saved.
            painter.end();
            const QString name
                = QStringLiteral("home-%1-%2.png")
                      .arg(look == VLAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light"),
                          toString(language));
            ASSERT_TRUE(sheet.save(galleryFolder(QStringLiteral("workbench")) + u'/' + name));
            // Dropped at the end of each round, so the next look and language start from a view
            // made for them.
            view.reset();
        }
    }
}

} // namespace
} // namespace velmora::test
