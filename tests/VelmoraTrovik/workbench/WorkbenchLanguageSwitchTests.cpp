#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"
#include "LanguageLookSweep.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settingsui/SettingsBindings.h"
#include "VelmoraTrovik/workbench/LongSessionDroppedItems.h"
#include "support/Gallery.h"
#include "support/LongSessionOwnersFixture.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <functional>

namespace velmora::test {

namespace {

// The workbench over the coordinator fixture in English, with an alert
// presenter that holds the first alert until the test lets it go.
class WorkbenchLanguageSwitchTest : public WorkbenchViewTest {
protected:
    WorkbenchLanguageSwitchTest()
    {
        confirmAlert = [this](QWidget*, LongSessionWorkbenchAlerts::Alert alert) -> QCoro::Task<bool> {
            asked.push_back(alert);
            if (asked.size() == 1)
                co_return co_await held.wait();
            co_return false;
        };
    }

    std::vector<LongSessionWorkbenchAlerts::Alert> asked;
    OneShot<bool> held;
};

} // namespace

// A text written in one language and read after a switch is worded in the
// new one: what the views keep is the message, not its English words.
TEST_F(WorkbenchLanguageSwitchTest, TextsWrittenBeforeALanguageSwitchShowInTheNewLanguage)
{
    const struct {
        const char* name;
        // Writes the text while the interface is in English.
        std::function<void()> write;
        // What the window shows of it now.
        std::function<QString()> shown;
        QString (*text)(AppLanguage);
        // Whether `shown` can be asked before the switch too (an alert is
        // shown once).
        bool shownTwice = true;
    } cases[] = {
        { "a failed drop on the recorder, on the screen",
            [this] {
                LongSessionDroppedItems items(
                    LongSessionDroppedItems::Environment { view->state(), *coordinator, {} });
                items.itemLoaded(QVariant(), true);
            },
            [this] { return viewModel.errorMessage().value_or(QString()); },
            &LongSessionDroppedItems::dropFailedMessage },
        { "the move notice",
            [this] {
                view->state().update([](Fields& f) {
                    f.moveCompletedToast = LocalizedMessage::of<&LongSessionL10n::moveToRecordFolderDone>(
                        QStringLiteral("Clients"));
                });
            },
            [this] { return view->moveNotice()->text(); },
            [](AppLanguage language) {
                return LongSessionL10n::moveToRecordFolderDone(language, QStringLiteral("Clients"));
            } },
        { "a refused deletion's alert, waiting behind another alert",
            [this] {
                view->state().update([](Fields& f) { f.pendingDiscardCurrent = true; });
                ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }));
                failJournalWrites = true;
                view->recordPage()->dialogs()->deleteHistoricalSessionWithPendingSubmission(
                    itemOf(finishedSession()));
                failJournalWrites = false;
            },
            [this] {
                held.fulfil(false);
                EXPECT_TRUE(waitUntil([&] { return asked.size() == 2; }));
                return asked.back().message;
            },
            &LongSessionL10n::transcriptNotYetSavable, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsBindings::setAppLanguage(*settings, toString(AppLanguage::en));
        asked.clear();
        held = {};
        shownView();
        c.write();
        settle();
        if (c.shownTwice) {
            ASSERT_EQ(c.shown(), c.text(AppLanguage::en));
        }
        SettingsBindings::setAppLanguage(*settings, toString(AppLanguage::zhTW));
        settle();
        EXPECT_EQ(c.shown(), c.text(AppLanguage::zhTW));
        view.reset();
        test::owners(viewModel).binding().errorCleared();
    }
}

// An open record and an open note after each switch of the language: no
// text of another language is shown or read out, and every control of the
// page, its header and its text areas has a name.
TEST_F(WorkbenchLanguageSwitchTest, AnOpenRecordOrNoteIsShownAndNamedInEachLanguageSwitchedTo)
{
    const Store record = finishedSession(QStringLiteral("We agreed to ship the first version next Wednesday."));
    Store note = finishedSession(QStringLiteral("Ideas for the trip."));
    Store::Manifest manifest = loaded(note);
    manifest.isManualNote = true;
    ASSERT_TRUE(note.writeManifest(manifest));
    const QStringList content { QStringLiteral("We agreed to ship the first version next Wednesday."),
        QStringLiteral("Ideas for the trip."), QStringLiteral("Velmora"), QStringLiteral("English"),
        // Key names are the same in every language.
        QStringLiteral("Ctrl") };
    const std::pair<const char*, const Store*> opened[] = { { "record", &record }, { "note", &note } };
    for (const auto& [name, store] : opened) {
        SCOPED_TRACE(name);
        SettingsBindings::setAppLanguage(*settings, toString(AppLanguage::zhCN));
        shownView();
        bindToView(*store);
        navigation.setPage(WorkbenchPage::workspace);
        settle();
        const QString directory = store->directory();
        ASSERT_TRUE(waitUntil([&] { return viewModel.activeSessionDirectory() == directory; }));
        std::vector<Shown> before = shownTexts(view.get());
        std::vector<Spoken> spokenBefore = spokenTexts(view.get());
        for (const AppLanguage language : { AppLanguage::en, AppLanguage::zhTW, AppLanguage::zhCN, AppLanguage::en }) {
            SCOPED_TRACE(toString(language).toStdString());
            SettingsBindings::setAppLanguage(*settings, toString(language));
            settle();
            QStringList found = faults(view.get(), view.get(), before, language, content);
            found.append(spokenFaults(view.get(), language, content, spokenBefore));
            EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
            EXPECT_TRUE(view->grab().save(galleryFolder(QStringLiteral("workbench")) + u'/'
                + QStringLiteral("sweep-%1-%2.png").arg(QLatin1String(name), toString(language))));
            before = shownTexts(view.get());
            spokenBefore = spokenTexts(view.get());
        }
        view.reset();
    }
}

} // namespace velmora::test
