// Pictures of the insight panel for people to look at: the chooser, a
// running meeting result with its stage line, an organised result with its
// topics open and folded, a focused card with its passage outlined in the
// transcript, the filter, the failure card and the empty hints, in both
// appearances and the three languages.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/workbench/InsightsPanelTestSupport.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"

#include "support/Gallery.h"
#include "support/LongSessionOwnersFixture.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Fields = LongSessionWorkbenchState::Fields;

// Gives the language part of the picture file names. The switch names its enumerators and has no
// default, so the empty string after it is reached only by a value outside them.
const char* languageCode(AppLanguage language)
{
    switch (language) {
    case AppLanguage::en:
        return "en";
    case AppLanguage::zhCN:
        return "zh-Hans";
    case AppLanguage::zhTW:
        return "zh-Hant";
    }
    return "";
}

// Each pass builds its own session and window, drives them through eight panel states in a fixed
// order, and saves two PNGs: a sheet of all the states and a close-up of two. Two appearances by
// three languages make six passes and twelve files. The states build on one another, so moving a
// step changes the pictures after it.
TEST_F(InsightsPanelTest, InsightsPanelGallery)
{
    const QString text = kMeeting + QStringLiteral("下周再确认场地。");
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        for (const AppLanguage language : { AppLanguage::en, AppLanguage::zhCN, AppLanguage::zhTW }) {
            // The language is set before the session and the view are made, so both start out in
            // it.
            settings->setAppLanguageRaw(toString(language));
            const Store store = finishedSession(text);
            makeView();
            VLAppKitTheme::setWindowAppearance(view.get(), appearance);
            view->resize(1000, 720);
            view->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
            bindToView(store);
            navigation.setPage(WorkbenchPage::workspace);
            test::owners(viewModel).insights().liveInsightsSwitched(true);
            settle();
            // Later code picks pictures by position: 0 chooser, 1 organised result, 2 folded, 3
            // decisions, 4 running, 5 failed, 6 nothing yet, 7 blank note. A new shot put before
            // the fifth moves the two that the close-up takes.
            std::vector<QPixmap> shots;
            const auto shoot = [&] {
                // "Back to latest" has come or gone.
                ASSERT_TRUE(waitUntil([&] {
                    settle();
                    // The jump control must be visible exactly when the list no longer follows the
                    // latest card and there are cards to show. Its being hidden in the other cases
                    // is waited for too.
                    return cardsSettled()
                        && insights().latestJump()->isVisible()
                        == (!fields().insightFollowsLatest
                            && !viewModel.insights().displayedInsightItems().isEmpty());
                }));
                shots.push_back(view->sidePanel()->grab());
            };
            // The chooser.
            shoot();
            extractFromThePanel();
            ASSERT_FALSE(viewModel.insights().displayedInsightItems().isEmpty());
            // The organised result, opened at its top.
            shoot();
            // Its topics folded.
            view->state().update([&](Fields& f) {
                // The ids come from grouping the items on display at this moment, so the fold
                // covers the topics in view without naming them here.
                for (const auto& group : LongSessionPersonalInsightPresentation::groups(
                         viewModel.insights().displayedInsightItems()))
                    f.collapsedInsightTopics.insert(int(group.id()));
            });
            shoot();
            // Unfolding and filtering go in one update, so the decisions are not pictured inside
            // folded topics.
            view->state().update([](Fields& f) {
                f.collapsedInsightTopics.clear();
                f.meetingInsightFilter = LongSessionMeetingInsightFilter::decisionsOnly;
            });
            // The decisions alone.
            shoot();
            // The filter is lifted first, so that index 1 below counts cards of the whole list and
            // not of the decisions alone.
            view->state().update([](Fields& f) { f.meetingInsightFilter = LongSessionMeetingInsightFilter::allByTopic; });
            settle();
            // A focused card, with the transcript beside it.
            click(cards().value(1));
            settle();
            // The tint is compared with exactly 1.0, so a card still part of the way there keeps
            // the wait going. The cards are fetched anew on each try and no pointer is held across
            // settle().
            ASSERT_TRUE(waitUntil([&] {
                settle();
                const QList<QWidget*> shown = cards();
                return cardsSettled() && std::any_of(shown.begin(), shown.end(), [](QWidget* card) {
                    return card->property("tintLevel").toDouble() == 1.0;
                });
            }));
            // Taken from the workspace columns and not the side panel, and kept out of the shots
            // because its size differs from the grid's cells.
            const QPixmap focused = view->workspaceColumns()->grab();
            click(cards().value(1));
            // As a run shows it while it works: the stage line over the cards.
            // A run that keeps the cards on screen until its own arrive,
            // three windows of four done.
            {
                // The braces end the batch before the picture is taken.
                const LongSessionSessionModel::ChangeBatch batch(viewModel);
                LongSessionSessionOwners owners = test::owners(viewModel);
                LongSessionInsights& insightsState = owners.insights();
                insightsState.finalRunPresentationBegan(true);
                insightsState.finalizationStarted();
                LongSessionPostMeetingExtractionProgress progress;
                progress.completedWindowCount = 3;
                progress.totalWindowCount = 4;
                // The stage line is handed over as finished text, so the test picks the wording
                // for each language itself.
                insightsState.finalRunProgressed(progress, true,
                    language == AppLanguage::en         ? QStringLiteral("Writing topic 3 of 4")
                        : language == AppLanguage::zhTW ? QStringLiteral("正在撰寫第 3/4 個議題")
                                                        : QStringLiteral("正在撰写第 3/4 个议题"));
            }
            shoot();
            // A failed run with nothing to show: the record shown again
            // without insights, the meeting chosen, and its round failed.
            {
                const LongSessionSessionModel::ChangeBatch batch(viewModel);
                LongSessionSessionOwners owners = test::owners(viewModel);
                LongSessionInsights& insightsState = owners.insights();
                // No stored insights are passed, but the current raw text is, so the cards go
                // while the transcript stays.
                insightsState.storedInsightsShown(std::nullopt, viewModel.rawText(), false);
                insightsState.purposeAssigned(LongSessionPromptPurpose::meeting);
                insightsState.roundFailed(LongSessionMessage(QStringLiteral("HTTP 500: failed")));
            }
            shoot();
            // Nothing yet: the way to start.
            {
                // The same two steps as for the failed run, without the failed round.
                const LongSessionSessionModel::ChangeBatch batch(viewModel);
                LongSessionSessionOwners owners = test::owners(viewModel);
                LongSessionInsights& insightsState = owners.insights();
                insightsState.storedInsightsShown(std::nullopt, viewModel.rawText(), false);
                insightsState.purposeAssigned(LongSessionPromptPurpose::meeting);
            }
            shoot();
            // A blank manual note.
            {
                const LongSessionSessionModel::ChangeBatch batch(viewModel);
                test::owners(viewModel).transcript().manualNoteBound(true);
                test::owners(viewModel).transcript().transcriptRead(LongSessionRawPresentation(QString(), false));
            }
            // The edit draft is view state, apart from the session's transcript, so it is emptied
            // separately.
            view->state().update([](Fields& f) { f.rawEditDraft.clear(); });
            shoot();
            // Undone because the session model outlives the pass.
            test::owners(viewModel).transcript().manualNoteBound(false);

            const QSize cell = shots.front().deviceIndependentSize().toSize();
            const int columns = 4;
            // Rounds up: eight shots give (8 + 4 - 1) / 4 = 2 rows, and a ninth would open a
            // third.
            const int rows = int(shots.size() + columns - 1) / columns;
            const QSize focusedSize = focused.deviceIndependentSize().toSize();
            // The sheet is as wide as the wider of the grid and the focused picture. The 48 in the
            // height is the 32 above the focused picture and a 16 margin below it.
            const QSize size(std::max(columns * (cell.width() + 16) + 16, focusedSize.width() + 32),
                rows * (cell.height() + 16) + focusedSize.height() + 48);
            // Twice the pixels with a ratio of 2 keeps the painting below in logical units. The
            // ratio is set before the painter opens.
            QImage sheet(size * 2, QImage::Format_ARGB32_Premultiplied);
            sheet.setDevicePixelRatio(2);
            sheet.fill(VLColor::vlLongSessionNotebookCanvas().resolve(appearance));
            QPainter painter(&sheet);
            for (std::size_t i = 0; i < shots.size(); ++i)
                painter.drawPixmap(16 + int(i % columns) * (cell.width() + 16),
                    16 + int(i / columns) * (cell.height() + 16), shots[i]);
            painter.drawPixmap(16, rows * (cell.height() + 16) + 32, focused);
            painter.end();
            // For example, insights-panel-dark-zh-Hans.png.
            const QString name = QStringLiteral("insights-panel-%1-%2.png")
                                     .arg(appearance == VLAppearance::dark ? QStringLiteral("dark")
                                                                           : QStringLiteral("light"),
                                         QString::fromLatin1(languageCode(language)));
            ASSERT_TRUE(sheet.save(galleryFolder(QStringLiteral("workbench")) + u'/' + name));
            // The organised result and the running one, close up.
            const QString closeUp = QString(name).replace(u"insights-panel-"_qs, u"insights-panel-closeup-"_qs);
            // Two cells and three gaps of 16 make the width, so the second picture starts at cell
            // width + 32.
            QImage pair((QSize(2 * cell.width() + 48, cell.height() + 32)) * 2, QImage::Format_ARGB32_Premultiplied);
            pair.setDevicePixelRatio(2);
            pair.fill(VLColor::vlLongSessionNotebookCanvas().resolve(appearance));
            QPainter closePainter(&pair);
            closePainter.drawPixmap(16, 16, shots[1]);
            closePainter.drawPixmap(cell.width() + 32, 16, shots[4]);
            closePainter.end();
            ASSERT_TRUE(pair.save(galleryFolder(QStringLiteral("workbench")) + u'/' + closeUp));
            // The window and the probe's store are dropped before the next pass makes its own.
            view.reset();
            probe.setTranscriptStore(std::nullopt);
        }
    }
}

} // namespace
} // namespace velmora::test
