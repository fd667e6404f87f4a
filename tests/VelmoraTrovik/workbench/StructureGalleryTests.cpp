#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/workbench/StructureModelTestSupport.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/llm/LanguageModelTexts.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/home/LongSessionFolderInsightBatch.h"

#include "support/LongSessionOwnersFixture.h"
#include "support/Gallery.h"

#include <QPainter>

#include <gtest/gtest.h>
#include "support/LongSessionStructureDrive.h"

namespace velmora::test {

namespace {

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

// Lays the shots out two to a row on the notebook canvas.
QImage sheetOf(const std::vector<QPixmap>& shots, VLAppearance appearance)
{
    int width = 0;
    int height = 16;
    for (std::size_t i = 0; i < shots.size(); i += 2) {
        int rowWidth = 16;
        int rowHeight = 0;
        for (std::size_t j = i; j < std::min(i + 2, shots.size()); ++j) {
            rowWidth += int(shots[j].deviceIndependentSize().width()) + 16;
            rowHeight = std::max(rowHeight, int(shots[j].deviceIndependentSize().height()));
        }
        width = std::max(width, rowWidth);
        height += rowHeight + 16;
    }
    QImage sheet(QSize(width, height) * 2, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(2);
    sheet.fill(VLColor::vlLongSessionNotebookCanvas().resolve(appearance));
    QPainter painter(&sheet);
    int y = 16;
    for (std::size_t i = 0; i < shots.size(); i += 2) {
        int x = 16;
        int rowHeight = 0;
        for (std::size_t j = i; j < std::min(i + 2, shots.size()); ++j) {
            painter.drawPixmap(x, y, shots[j]);
            x += int(shots[j].deviceIndependentSize().width()) + 16;
            rowHeight = std::max(rowHeight, int(shots[j].deviceIndependentSize().height()));
        }
        y += rowHeight + 16;
    }
    return sheet;
}

} // namespace

// The AI draft streaming, editable, partial with its badge and failed; the
// structure control of the header and the title bar in each state; the
// folder insight batch running, stopped and finished. Both appearances and
// the three languages.
TEST_F(StructureModelTest, StructureDraftControlsAndBatchGallery)
{
    QString streamed;
    for (int i = 1; i <= 6; ++i)
        streamed += QStringLiteral("第%1项检查由第2组负责，今天下午确认结果。").arg(i);
    const QString draft = QStringLiteral("## Decisions\n\n- The first version ships **next Wednesday**.\n"
                                         "- <img src=\"file:///etc/hostname\"> stays text.\n\n"
                                         "The installer goes to testing by Friday.");
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        for (const AppLanguage language : { AppLanguage::en, AppLanguage::zhCN, AppLanguage::zhTW }) {
            settings->setAppLanguageRaw(toString(language));
            const Store store = finishedSession(QStringLiteral("Words of the record, as they were said."));
            makeView();
            VLAppKitTheme::setWindowAppearance(view.get(), appearance);
            navigation.setPage(WorkbenchPage::workspace);
            view->resize(1100, 720);
            view->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
            bindToView(store);
            LongSessionTranscriptPanel& pane = panel();
            pane.setFixedSize(560, 380);
            std::vector<QPixmap> shots;
            const auto shoot = [&](QWidget& widget) {
                settle();
                // The header's capsule is laid out by the header, which the
                // title bar replaces here: it takes its own size.
                if (&widget != &pane)
                    widget.adjustSize();
                shots.push_back(widget.grab());
            };
            const auto phase = [&](StructureUIPhase p, const QString& text, int current, int total) {
                if (p == StructureUIPhase::failed) {
                    // The failure as the language-model client words it, in
                    // the sheet's language.
                    viewModel.structure().startFailed(
                        LongSessionMessage::of<&LanguageModelTexts::malformedResponse>());
                    viewModel.structure().chunksDone(current, total);
                } else {
                    test::driveStructure(viewModel.structure(), p, text, current, total);
                }
                view->state().update(
                    [](Fields& f) { f.minimalDocumentTab = LongSessionWorkbenchState::MinimalDocumentTab::structured; });
                settle();
            };
            QWidget& headerActions = *view->workspaceHeader()->actions();
            QWidget& titlebarActions = *view->documentTitlebar()->actions();
            // The title bar lies in the window's strip, a window of its own here.
            VLAppKitTheme::setWindowAppearance(view->documentTitlebar(), appearance);
            // Streaming, with the header's controls: the cancel button.
            phase(StructureUIPhase::running, streamed, 1, 3);
            shoot(pane);
            shoot(headerActions);
            shoot(titlebarActions);
            // Editable, once the run completed; the controls offer a new run.
            phase(StructureUIPhase::completed, draft, 3, 3);
            shoot(pane);
            shoot(headerActions);
            shoot(titlebarActions);
            // Partial, with its badge beside Replace Original.
            phase(StructureUIPhase::partial, draft, 2, 3);
            shoot(pane);
            // Failed, with nothing drafted.
            phase(StructureUIPhase::failed, QString(), 0, 3);
            shoot(pane);
            // Before any run: the first-run control.
            phase(StructureUIPhase::idle, QString(), 0, 0);
            shoot(headerActions);
            shoot(titlebarActions);

            // The batch panel running, stopped and finished.
            LongSessionFolderInsightBatchPanel batch(
                { viewModel, *coordinator, [language] { return language; } });
            VLAppKitTheme::setWindowAppearance(&batch, appearance);
            batch.setFixedWidth(420);
            // Ten records of "Work": three analysed, one failed, the fifth
            // half way through its segments.
            LongSessionSessionOwners owners = test::owners(viewModel);
            LongSessionInsights& insightsState = owners.insights();
            const auto batchReached = [&](qint64 succeeded) {
                insightsState.folderBatchStarted(QStringLiteral("Work"), clock.wallNow(), language);
                QStringList directories;
                for (int i = 0; i < 10; ++i)
                    directories.append(QStringLiteral("/records/Work/session-%1").arg(i));
                insightsState.folderBatchListed(directories, QStringLiteral("build-1"));
                qsizetype index = 0;
                for (; index < succeeded; ++index) {
                    insightsState.folderRecordStarted(index, QStringLiteral("Record %1").arg(index + 1));
                    insightsState.folderRecordCompleted(index, std::nullopt);
                }
                insightsState.folderRecordStarted(index, QStringLiteral("Review"));
                insightsState.folderRecordFailed(index, QStringLiteral("Review"), QStringLiteral("timed out"));
                return index + 1;
            };
            const qsizetype current = batchReached(3);
            insightsState.folderRecordStarted(current, QStringLiteral("Weekly sync"));
            insightsState.folderRecordAnalysisProgressed(current, QUuid::createUuid(), 1, 2);
            batch.adjustSize();
            shoot(batch);
            // Stopped there.
            insightsState.folderBatchFinished(true, clock.wallNow());
            batch.adjustSize();
            shoot(batch);
            // A batch that went through every record.
            batchReached(9);
            insightsState.folderBatchFinished(false, clock.wallNow());
            batch.adjustSize();
            shoot(batch);
            insightsState.folderBatchDismissed();

            const QString name = QStringLiteral("structure-draft-%1-%2.png")
                                     .arg(appearance == VLAppearance::dark ? QStringLiteral("dark")
                                                                           : QStringLiteral("light"),
                                         QString::fromLatin1(languageCode(language)));
            ASSERT_TRUE(sheetOf(shots, appearance).save(galleryFolder(QStringLiteral("workbench")) + u'/' + name));
            view.reset();
            probe.setTranscriptStore(std::nullopt);
        }
    }
}

} // namespace velmora::test
