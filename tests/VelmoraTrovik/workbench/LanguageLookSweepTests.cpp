// Every page and dialog of the window as a person switches the language
// and the look with it open: after each switch no text of the old language
// is left, every text stands out from what lies behind it, and every
// control has a name a screen reader reads in the language chosen, as are
// its description and tooltip. Each state is also kept as a picture in the
// gallery.

#include "HistoryTestSupport.h"
#include "LanguageLookSweep.h"

#include "support/Gallery.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The records' own words, shown as written in every language.
const QStringList kContent { QStringLiteral("Weekly sync"), QStringLiteral("Budget review"),
    QStringLiteral("We agreed to ship the first version next Wednesday."), QStringLiteral("Velmora"),
    // A recording's content language is named in its own words.
    QStringLiteral("English") };

auto titled(const QString& title)
{
    return [title](LongSessionTranscriptStore::Manifest& m) {
        m.displayTitle = title;
        m.displayTitleSource = LongSessionDisplayTitleSource::user;
    };
}

class LanguageLookSweepGallery : public HistoryFixture {
protected:
    LanguageLookSweepGallery()
    {
        view.reset();
        completeDependencies = [this](LongSessionWorkbenchView::Dependencies& d) {
            d.language = [this] { return language; };
            d.commands = coordinator.get();
        };
        view = makeView(language);
        VLAppKitTheme::setWindowAppearance(view.get(), VLAppearance::light);
    }

    void switchTo(AppLanguage next, VLAppearance look)
    {
        language = next;
        settings->setAppLanguageRaw(next == AppLanguage::en ? QStringLiteral("en")
                : next == AppLanguage::zhTW                 ? QStringLiteral("zhTW")
                                                            : QStringLiteral("zhCN"));
        // As the settings' language picker does.
        Q_EMIT settings->objectWillChange();
        VLAppKitTheme::setWindowAppearance(view.get(), look);
        settle();
        EXPECT_TRUE(waitForAnimationsToEnd(view.get()));
        settle();
    }

    // The preparation card over the home page, where a dialog shows.
    QWidget* preparationCard()
    {
        settle();
        return view->findChild<QWidget*>(QStringLiteral("workbench.overlay.preparation"));
    }

    AppLanguage language = AppLanguage::zhCN;
};

struct Page {
    QString name;
    std::function<QWidget*()> open;
};

TEST_F(LanguageLookSweepGallery, EveryPageFollowsTheLanguageAndTheLookSwitchedTo)
{
    addSession(today(9), QStringLiteral("We agreed to ship the first version next Wednesday."),
        titled(QStringLiteral("Weekly sync")));
    addSession(today(10), QStringLiteral("We agreed to ship the first version next Wednesday."),
        titled(QStringLiteral("Budget review")));
    showView();
    loadHistory();

    std::vector<Page> pages {
        { QStringLiteral("home"),
            [this]() -> QWidget* {
                navigation.setPage(WorkbenchPage::home);
                navigation.setShowingHistory(false);
                return view.get();
            } },
        { QStringLiteral("history"),
            [this]() -> QWidget* {
                showHistoryPage();
                return view.get();
            } },
        { QStringLiteral("record-start"),
            [this]() -> QWidget* {
                navigation.setShowingHistory(false);
                navigation.setPage(WorkbenchPage::recordingConfirmation);
                return preparationCard();
            } },
        { QStringLiteral("import"),
            [this]() -> QWidget* {
                navigation.setShowingHistory(false);
                navigation.setPage(WorkbenchPage::importFile);
                return preparationCard();
            } },
    };
    // Each page of the settings over the home page.
    const QStringList sections { QStringLiteral("general"), QStringLiteral("appearance"),
        QStringLiteral("history"), QStringLiteral("recognition"), QStringLiteral("structure"),
        QStringLiteral("quality"), QStringLiteral("permissions"), QStringLiteral("privacy") };
    std::vector<Page> all = pages;
    for (const QString& section : sections) {
        all.push_back({ QStringLiteral("settings-") + section, [this, section]() -> QWidget* {
                           navigation.setPage(WorkbenchPage::home);
                           if (!view->embeddedSettingsCard() || !view->embeddedSettingsCard()->isVisible())
                               setRequest(SettingsOverlayRequest { QUuid::createUuid(), std::nullopt });
                           QWidget* card = view->embeddedSettingsCard();
                           auto* button = card ? card->findChild<QAbstractButton*>(
                                              QStringLiteral("settings.section.") + section)
                                               : nullptr;
                           if (!button)
                               return nullptr;
                           button->click();
                           settle();
                           return card;
                       } });
    }
    struct State {
        AppLanguage language;
        VLAppearance look;
        const char* name;
    };
    const State states[] = { { AppLanguage::en, VLAppearance::dark, "en-dark" },
        { AppLanguage::zhTW, VLAppearance::light, "zhTW-light" },
        { AppLanguage::zhCN, VLAppearance::dark, "zhCN-dark" },
        { AppLanguage::en, VLAppearance::light, "en-light" } };
    for (const Page& page : all) {
        SCOPED_TRACE(page.name.toStdString());
        switchTo(AppLanguage::zhCN, VLAppearance::light);
        QWidget* root = page.open();
        ASSERT_TRUE(root);
        settle();
        EXPECT_TRUE(waitForAnimationsToEnd(view.get()));
        EXPECT_TRUE(waitForAnimationsToEnd(root));
        std::vector<Shown> before = shownTexts(root);
        std::vector<Spoken> spokenBefore = spokenTexts(root);
        for (const State& state : states) {
            SCOPED_TRACE(state.name);
            switchTo(state.language, state.look);
            QStringList found = faults(view.get(), root, before, language, kContent);
            found.append(spokenFaults(root, language, kContent, spokenBefore));
            EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
            ASSERT_TRUE(view->grab().save(galleryFolder(QStringLiteral("workbench")) + u'/'
                + QStringLiteral("sweep-%1-%2.png").arg(page.name, QLatin1String(state.name))));
            before = shownTexts(root);
            spokenBefore = spokenTexts(root);
        }
    }
    setRequest(std::nullopt);
}

} // namespace
} // namespace velmora::test
