#include "VelmoraTrovik/applive/AccessibleLiveSupport.h"
#include "VelmoraTrovik/applive/MuseumLiveSupport.h"

#include "VelmoraTrovik/museum/text/MuseumL10n.h"
#include "support/ScopedTestHome.h"

#include <csignal>

// The idea museum's chrome and panels in the built application, used as a
// person would with the pointer and the keyboard: search, filter, zoom,
// the Delete key and its undo banner, the way back; the keyword library
// with its editor and merge picker, the record panel and the unorganized
// records sheet. What the pointer clicks is found through the
// application's accessibility tree, by the names a screen reader reads;
// menus and the filter popover, which that tree does not list, are walked
// with the keys, following what the bus announces as focused.

namespace velmora {
namespace {

using test::PrivateX11Desktop;
using test::RunningApplication;
using test::waitUntil;
using test::xdotool;

constexpr AppLanguage kEnglish = AppLanguage::en;
const QString kButton = QStringLiteral("push button");
const QString kText = QStringLiteral("text");

QString en(MuseumL10n::Key key, const QStringList& arguments = {})
{
    return MuseumL10n::format(key, kEnglish, arguments);
}

QString keywordNode(const QString& name) { return en(MuseumL10n::Key::keywordNode) + name; }
QString fileNode(const QString& title) { return en(MuseumL10n::Key::fileNode) + title; }

// The text of "Design notes": longer than the record panel's preview, its
// last words only in the full text.
const QString kLongEnding = QStringLiteral("the last line of the design notes.");
QString longNote()
{
    return QStringLiteral("design review of the alpha screens. ") + QString(4990, u'x') + u' ' + kLongEnding;
}

class VelmoraMuseumPanels : public test::MuseumLiveHome {
protected:
    // Each case starts from a home of its own.
    test::ScopedTestHome home;
    RunningApplication app;
    std::optional<test::FocusAnnouncements> focus;

    void SetUp() override
    {
        MuseumLiveHome::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(PrivateX11Desktop::enableAccessibility()) << "the accessibility bus launcher answers";
        ASSERT_TRUE(AtspiAccessibility::isEnabled());
        AtspiAccessibility::setTimeout(std::chrono::seconds(3));
        focus.emplace();
        ASSERT_TRUE(focus->registered());

        ASSERT_NO_FATAL_FAILURE(writeRules({ QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma") }));
        // Zeta first: the folder page the museum opens from. Zulu holds the
        // one record that names gamma beside alpha.
        ASSERT_NO_FATAL_FAILURE(writeFolder(QStringLiteral("Zeta")));
        ASSERT_NO_FATAL_FAILURE(writeFolder(QStringLiteral("Zulu")));
        ASSERT_NO_FATAL_FAILURE(writeNotes(QStringLiteral("Zeta"),
            { { QStringLiteral("Cache planning"), QStringLiteral("alpha and beta meet here.") },
                { QStringLiteral("Tenant review"), QStringLiteral("beta decides how alpha is cached.") },
                { QStringLiteral("Design notes"), longNote() } }));
        ASSERT_NO_FATAL_FAILURE(writeNotes(
            QStringLiteral("Zulu"), { { QStringLiteral("Gamma log"), QStringLiteral("gamma written beside alpha.") } }));
        // A finished session whose transcript no one has organized yet.
        ASSERT_NO_FATAL_FAILURE(test::writeSession(
            QStringLiteral("Weekly call"), QStringLiteral("a raw transcript of the weekly call on beta."), 30));
        ASSERT_NO_FATAL_FAILURE(openMuseum(app));
        ASSERT_TRUE(shown(keywordNode(QStringLiteral("alpha"))));
    }

    void TearDown() override
    {
        if (app.process().state() != QProcess::NotRunning) {
            ::kill(pid_t(app.process().processId()), SIGTERM);
            if (!app.process().waitForFinished(15000))
                ADD_FAILURE() << "the application did not end on SIGTERM";
        }
        MuseumLiveHome::TearDown();
    }

    qint64 pid() { return app.process().processId(); }

    QString showingTree()
    {
        QString tree;
        test::describeShowing(test::application(pid()), tree);
        return tree;
    }

    AtspiElementRef shown(const QString& name, const QString& role = {}, AtspiElementRef root = nullptr)
    {
        return shownIn(pid(), name, role, root, QStringLiteral("museum-panels-missing.png"));
    }

    bool showing(const QString& name, const QString& role = {})
    {
        return test::showingNamed(pid(), name, role) != nullptr;
    }

    // Waits for the element and clicks its middle.
    void click(const QString& name, const QString& role = kButton, AtspiElementRef root = nullptr)
    {
        const AtspiElementRef found = shown(name, role, root);
        ASSERT_TRUE(found);
        ASSERT_TRUE(test::clickOn(found)) << name.toStdString();
    }

    // Clicks a node of the network once it has come to rest: a node that
    // the canvas still moves would be missed.
    void clickNode(const QString& name)
    {
        const AtspiElementRef node = shown(name, kButton);
        ASSERT_TRUE(node);
        ASSERT_TRUE(test::clickOnceAtRest(node)) << name.toStdString() << " keeps moving or cannot be clicked";
    }

    // The `index`th showing text field of the dialog whose title label
    // reads `title`.
    AtspiElementRef dialogField(const QString& title, int index)
    {
        AtspiElementRef found;
        waitUntil([&] {
            const AtspiElementRef heading = test::showingNamed(pid(), title, QStringLiteral("label"));
            const AtspiElementRef window = heading ? heading->window() : nullptr;
            int seen = 0;
            found = window ? test::findShowing(window,
                                 [&](const AtspiElement& element) {
                                     return element.roleName() == kText && seen++ == index;
                                 })
                           : nullptr;
            return found != nullptr;
        });
        if (!found)
            ADD_FAILURE() << "no field " << index << " in \"" << title.toStdString() << "\":\n"
                          << showingTree().toStdString();
        return found;
    }

    // Presses `keys` until the application's element that takes the focus
    // matches, at most `presses` times; a key that moves the focus nowhere
    // counts too.
    AtspiElementRef moveFocus(const QString& keys, const std::function<bool(const AtspiElement&)>& matches,
        int presses = 12)
    {
        for (int press = 0; press < presses; ++press) {
            const qsizetype before = focus->count();
            if (!key(keys))
                return nullptr;
            if (!waitUntil([&] { return focus->count() > before; }, 10000))
                continue;
            const AtspiElementRef now = focus->last();
            if (now && now->processIdentifier() == qint32(pid()) && matches(*now))
                return now;
        }
        ADD_FAILURE() << keys.toStdString() << " never reached the element looked for; last focused: "
                      << (focus->last() ? focus->last()->name().value_or(QString()).toStdString() : "none");
        return nullptr;
    }

    static std::function<bool(const AtspiElement&)> named(const QString& name)
    {
        return [name](const AtspiElement& element) { return element.name() == name; };
    }

    // Opens the "…" menu of the library row of `name` with the pointer and
    // picks `item` with the arrow keys and Return.
    void manage(const QString& name, MuseumL10n::Key item)
    {
        ASSERT_NO_FATAL_FAILURE(click(en(MuseumL10n::Key::manageKeyword, { name })));
        ASSERT_TRUE(moveFocus(QStringLiteral("Down"), named(en(item))));
        ASSERT_TRUE(key(QStringLiteral("Return")));
    }

    static bool type(const QString& text) { return xdotool({ QStringLiteral("type"), text }).has_value(); }

    // How often the store has written the rules so far.
    int rulesWrites()
    {
        return int(app.output().count(QStringLiteral("DiziRedizoStore: rules updated")));
    }

    static QString rulesPath()
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
            .filePath(QStringLiteral("Velmora/DiziRedizo/") + MuseumRulesFile::kFileName.toString());
    }

    // The keywords of the rules file, by name.
    static std::map<QString, MuseumKeyword> storedKeywords()
    {
        QFile file(rulesPath());
        std::map<QString, MuseumKeyword> names;
        if (!file.open(QIODevice::ReadOnly))
            return names;
        const auto rules = MuseumRulesFile::decode(file.readAll());
        if (!rules)
            return names;
        for (const MuseumKeyword& keyword : rules->keywords)
            names[keyword.name] = keyword;
        return names;
    }
};

TEST_F(VelmoraMuseumPanels, SearchRevealsFilterNarrowsZoomGrowsDeleteUndoesAndBackLeaves)
{
    // Ctrl+F and a keyword: the search panel lists it; Return reveals it on
    // the canvas, selected.
    const QString search = en(MuseumL10n::Key::searchPlaceholder);
    ASSERT_TRUE(key(QStringLiteral("ctrl+f")));
    ASSERT_TRUE(waitUntil([&] {
        const AtspiElementRef field = test::showingNamed(pid(), search, kText);
        return field && field->isFocused();
    })) << showingTree().toStdString();
    ASSERT_TRUE(type(QStringLiteral("gamma")));
    ASSERT_TRUE(shown(QStringLiteral("gamma"), kButton));
    EXPECT_TRUE(app.waitForState(states::searchListsNodes)) << app.story();
    saveScreenshot(QStringLiteral("museum-panels-search.png"));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] {
        const AtspiElementRef node = test::showingNamed(pid(), keywordNode(QStringLiteral("gamma")), kButton);
        return node && node->isFocused() && !showing(QStringLiteral("gamma"), kButton);
    })) << showingTree().toStdString();
    saveScreenshot(QStringLiteral("museum-panels-revealed.png"));

    // Ctrl+Shift+F opens the filter. "All records" off, Zeta and Zulu on:
    // Zulu's record stays; Zulu switched off takes it out of the network.
    ASSERT_TRUE(shown(fileNode(QStringLiteral("Gamma log")), kButton));
    ASSERT_TRUE(key(QStringLiteral("ctrl+shift+f")));
    const AtspiElementRef all = moveFocus(QStringLiteral("Tab"), named(en(MuseumL10n::Key::allRecords)));
    ASSERT_TRUE(all);
    const AtspiElementRef panel = all->parent();
    ASSERT_TRUE(panel);
    const auto folderBox = [&](const QString& folder) {
        const AtspiElementRef box = test::findShowing(panel, [&](const AtspiElement& element) {
            return element.roleName() == QStringLiteral("check box")
                && element.name().value_or(QString()).endsWith(u' ' + folder);
        });
        EXPECT_TRUE(box) << folder.toStdString() << " has no row in the filter";
        return box;
    };
    ASSERT_TRUE(test::clickOn(all, QPoint(10, all->screenExtents()->height() / 2)));
    ASSERT_TRUE(waitUntil([&] { return !showing(fileNode(QStringLiteral("Gamma log")), kButton); }));
    for (const QString& folder : { QStringLiteral("Zeta"), QStringLiteral("Zulu") }) {
        const AtspiElementRef box = folderBox(folder);
        ASSERT_TRUE(box);
        ASSERT_TRUE(test::clickOn(box, QPoint(10, box->screenExtents()->height() / 2)));
    }
    ASSERT_TRUE(shown(fileNode(QStringLiteral("Gamma log")), kButton));
    const AtspiElementRef zulu = folderBox(QStringLiteral("Zulu"));
    ASSERT_TRUE(zulu);
    ASSERT_TRUE(test::clickOn(zulu, QPoint(10, zulu->screenExtents()->height() / 2)));
    ASSERT_TRUE(waitUntil([&] { return !showing(fileNode(QStringLiteral("Gamma log")), kButton); }))
        << showingTree().toStdString();
    EXPECT_TRUE(shown(fileNode(QStringLiteral("Cache planning")), kButton));
    saveScreenshot(QStringLiteral("museum-panels-filter.png"));
    ASSERT_TRUE(key(QStringLiteral("Escape")));

    // Ctrl+= twice raises the zoom text, which a screen reader reads as the
    // zoom level's value.
    const auto zoomPercent = [&]() -> std::optional<int> {
        const AtspiElementRef label = test::showingNamed(pid(), en(MuseumL10n::Key::zoomLevel));
        const QString text = label ? test::description(*label) : QString();
        bool number = false;
        const int percent = QString(text).remove(u'%').trimmed().toInt(&number);
        return number ? std::optional<int>(percent) : std::nullopt;
    };
    std::optional<int> before;
    ASSERT_TRUE(waitUntil([&] { return (before = zoomPercent()).has_value(); })) << showingTree().toStdString();
    ASSERT_TRUE(key(QStringLiteral("ctrl+equal")));
    ASSERT_TRUE(key(QStringLiteral("ctrl+equal")));
    ASSERT_TRUE(waitUntil([&] { return zoomPercent().value_or(0) > *before; }))
        << "from " << *before << "% to " << zoomPercent().value_or(-1) << '%';
    saveScreenshot(QStringLiteral("museum-panels-zoomed.png"));

    // A keyword clicked and Delete pressed: it goes, and the banner offers
    // to bring it back.
    int writes = rulesWrites();
    ASSERT_NO_FATAL_FAILURE(clickNode(keywordNode(QStringLiteral("alpha"))));
    ASSERT_TRUE(waitUntil([&] {
        const AtspiElementRef node = test::showingNamed(pid(), keywordNode(QStringLiteral("alpha")), kButton);
        return node && node->isFocused();
    }));
    ASSERT_TRUE(key(QStringLiteral("Delete")));
    const QString deleted = en(MuseumL10n::Key::keywordDeleted, { QStringLiteral("alpha") });
    ASSERT_TRUE(shown(deleted));
    ASSERT_TRUE(waitUntil([&] { return rulesWrites() == writes + 1; })) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !showing(keywordNode(QStringLiteral("alpha")), kButton); }));
    EXPECT_FALSE(storedKeywords().contains(QStringLiteral("alpha")));
    saveScreenshot(QStringLiteral("museum-panels-deleted.png"));
    ASSERT_NO_FATAL_FAILURE(click(en(MuseumL10n::Key::undoDelete)));
    ASSERT_TRUE(waitUntil([&] { return rulesWrites() == writes + 2; })) << app.output().toStdString();
    ASSERT_TRUE(shown(keywordNode(QStringLiteral("alpha")), kButton));
    EXPECT_FALSE(showing(deleted));
    EXPECT_TRUE(storedKeywords().contains(QStringLiteral("alpha")));

    // With alpha selected again, Backspace typed in the search field only
    // deletes text.
    ASSERT_NO_FATAL_FAILURE(clickNode(keywordNode(QStringLiteral("alpha"))));
    ASSERT_TRUE(waitUntil([&] {
        const AtspiElementRef node = test::showingNamed(pid(), keywordNode(QStringLiteral("alpha")), kButton);
        return node && node->isFocused();
    }));
    writes = rulesWrites();
    ASSERT_TRUE(key(QStringLiteral("ctrl+f")));
    AtspiElementRef field;
    ASSERT_TRUE(waitUntil([&] {
        field = test::showingNamed(pid(), search, kText);
        return field && field->isFocused();
    }));
    ASSERT_TRUE(type(QStringLiteral("ab")));
    ASSERT_TRUE(waitUntil([&] { return field->text() == QStringLiteral("ab"); }));
    ASSERT_TRUE(key(QStringLiteral("BackSpace")));
    ASSERT_TRUE(waitUntil([&] { return field->text() == QStringLiteral("a"); }));
    ASSERT_TRUE(key(QStringLiteral("Escape")));

    // The back button leaves the museum for the folder page it came from.
    ASSERT_NO_FATAL_FAILURE(click(en(MuseumL10n::Key::backToRecords)));
    ASSERT_TRUE(app.waitForState(states::museumClosed)) << app.story();
    ASSERT_TRUE(waitUntil([&] { return !showing(search, kText); }));
    saveScreenshot(QStringLiteral("museum-panels-back.png"));
    // Nothing was deleted by the Backspace, before or after the museum went.
    EXPECT_EQ(rulesWrites(), writes);
    EXPECT_TRUE(storedKeywords().contains(QStringLiteral("alpha")));
    EXPECT_FALSE(showing(deleted));
}

TEST_F(VelmoraMuseumPanels, TheLibraryAddsRenamesMergesDisablesAndUndoesAndTheRecordAndQueueSheetsShow)
{
    // Ctrl+Shift+K opens the library.
    ASSERT_TRUE(key(QStringLiteral("ctrl+shift+k")));
    ASSERT_TRUE(app.waitForState(states::keywordLibraryShown(true))) << app.story();
    ASSERT_TRUE(shown(QStringLiteral("gamma"), kButton));
    saveScreenshot(QStringLiteral("museum-panels-library.png"));

    // "Add keyword": the name "design" and the alias "review".
    const QString addTitle = en(MuseumL10n::Key::addKeyword);
    ASSERT_NO_FATAL_FAILURE(click(addTitle));
    AtspiElementRef name = dialogField(addTitle, 0);
    ASSERT_TRUE(name);
    ASSERT_TRUE(test::clickOn(name));
    ASSERT_TRUE(waitUntil([&] { return name->isFocused(); }));
    ASSERT_TRUE(type(QStringLiteral("design")));
    AtspiElementRef aliases = dialogField(addTitle, 1);
    ASSERT_TRUE(aliases);
    ASSERT_TRUE(test::clickOn(aliases));
    ASSERT_TRUE(waitUntil([&] { return aliases->isFocused(); }));
    ASSERT_TRUE(type(QStringLiteral("review")));
    ASSERT_TRUE(waitUntil([&] { return aliases->text() == QStringLiteral("review"); }));
    saveScreenshot(QStringLiteral("museum-panels-editor.png"));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return storedKeywords().contains(QStringLiteral("design")); }));
    EXPECT_EQ(storedKeywords()[QStringLiteral("design")].aliases, QStringList { QStringLiteral("review") });
    // A fresh identifier, as an upper-case UUID.
    const QString designID = storedKeywords()[QStringLiteral("design")].id;
    EXPECT_FALSE(QUuid::fromString(designID).isNull()) << designID.toStdString();
    EXPECT_EQ(designID, designID.toUpper());
    ASSERT_TRUE(shown(QStringLiteral("design"), kButton));
    // Its node shows in the network after the rebuild.
    ASSERT_TRUE(shown(keywordNode(QStringLiteral("design")), kButton));

    // The editor renames it.
    ASSERT_NO_FATAL_FAILURE(manage(QStringLiteral("design"), MuseumL10n::Key::editNameAliases));
    const QString editTitle = en(MuseumL10n::Key::editKeyword);
    name = dialogField(editTitle, 0);
    ASSERT_TRUE(name);
    ASSERT_TRUE(test::clickOn(name));
    ASSERT_TRUE(waitUntil([&] { return name->isFocused(); }));
    ASSERT_TRUE(key(QStringLiteral("End")));
    ASSERT_TRUE(type(QStringLiteral(" work")));
    ASSERT_TRUE(waitUntil([&] { return name->text() == QStringLiteral("design work"); }));
    ASSERT_NO_FATAL_FAILURE(click(en(MuseumL10n::Key::save)));
    ASSERT_TRUE(shown(QStringLiteral("design work"), kButton));
    EXPECT_EQ(storedKeywords()[QStringLiteral("design work")].id, designID);
    EXPECT_FALSE(storedKeywords().contains(QStringLiteral("design")));

    // The merge picker folds gamma into it.
    ASSERT_NO_FATAL_FAILURE(manage(QStringLiteral("gamma"), MuseumL10n::Key::mergeInto));
    const QString mergeTitle = en(MuseumL10n::Key::mergeKeyword, { QStringLiteral("gamma") });
    AtspiElementRef filter = dialogField(mergeTitle, 0);
    ASSERT_TRUE(filter);
    ASSERT_TRUE(test::clickOn(filter));
    ASSERT_TRUE(waitUntil([&] { return filter->isFocused(); }));
    ASSERT_TRUE(type(QStringLiteral("design")));
    const AtspiElementRef heading = shown(mergeTitle, QStringLiteral("label"));
    ASSERT_TRUE(heading);
    saveScreenshot(QStringLiteral("museum-panels-merge.png"));
    // The picker's targets are the rows of a list, each named by its keyword.
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("design work"), QStringLiteral("list item"), heading->window()));
    ASSERT_TRUE(waitUntil([&] { return !storedKeywords().contains(QStringLiteral("gamma")); }));
    EXPECT_TRUE(storedKeywords()[QStringLiteral("design work")].aliases.contains(QStringLiteral("gamma")));
    ASSERT_TRUE(waitUntil([&] { return !showing(QStringLiteral("gamma"), kButton); })) << showingTree().toStdString();
    // Once the sheets are gone, the rows show their counts again: alpha's
    // are those it opened with.
    EXPECT_TRUE(shown(QStringLiteral("4 / 4"), QStringLiteral("label")));
    saveScreenshot(QStringLiteral("museum-panels-library-merged.png"));

    // "Disable" moves it to the disabled tab; Undo brings it back.
    ASSERT_NO_FATAL_FAILURE(manage(QStringLiteral("design work"), MuseumL10n::Key::disable));
    ASSERT_TRUE(waitUntil([&] { return !storedKeywords()[QStringLiteral("design work")].enabled; }));
    ASSERT_TRUE(waitUntil([&] { return !showing(QStringLiteral("design work"), kButton); }));
    ASSERT_NO_FATAL_FAILURE(click(en(MuseumL10n::Key::disabled), {}));
    ASSERT_TRUE(shown(QStringLiteral("design work"), kButton));
    saveScreenshot(QStringLiteral("museum-panels-library-disabled.png"));
    ASSERT_NO_FATAL_FAILURE(click(en(MuseumL10n::Key::undoVocabulary)));
    ASSERT_TRUE(waitUntil([&] { return storedKeywords()[QStringLiteral("design work")].enabled; }));
    ASSERT_TRUE(waitUntil([&] { return !showing(QStringLiteral("design work"), kButton); }));
    ASSERT_NO_FATAL_FAILURE(click(en(MuseumL10n::Key::enabled), {}));
    ASSERT_TRUE(shown(QStringLiteral("design work"), kButton));
    ASSERT_NO_FATAL_FAILURE(click(en(MuseumL10n::Key::closeVocabulary)));
    ASSERT_TRUE(app.waitForState(states::keywordLibraryShown(false)));

    // A record node clicked shows its panel, the text cut short until
    // "Full source text".
    ASSERT_NO_FATAL_FAILURE(clickNode(fileNode(QStringLiteral("Design notes"))));
    const QString fullSource = en(MuseumL10n::Key::fullSource);
    ASSERT_TRUE(shown(fullSource, kButton));
    const auto recordText = [&] {
        const AtspiElementRef text = test::findShowing(test::application(pid()), [](const AtspiElement& element) {
            return element.roleName() == kText
                && element.text().value_or(QString()).startsWith(QStringLiteral("design review"));
        });
        return text ? text->text().value_or(QString()) : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return !recordText().isEmpty(); })) << showingTree().toStdString();
    EXPECT_LT(recordText().size(), longNote().size());
    EXPECT_FALSE(recordText().contains(kLongEnding));
    ASSERT_NO_FATAL_FAILURE(click(fullSource));
    ASSERT_TRUE(waitUntil([&] { return recordText().contains(kLongEnding); }));
    EXPECT_TRUE(shown(en(MuseumL10n::Key::collapseSource), kButton));
    saveScreenshot(QStringLiteral("museum-panels-record.png"));

    // The unorganized records sheet lists the session's raw transcript.
    AtspiElementRef queue;
    ASSERT_TRUE(waitUntil([&] {
        queue = test::findShowing(test::application(pid()), [](const AtspiElement& element) {
            return element.roleName() == kButton
                && element.name().value_or(QString()).startsWith(en(MuseumL10n::Key::unorganizedQueueButton, { {} })
                                                                      .section(u'(', 0, 0));
        });
        return queue != nullptr;
    })) << showingTree().toStdString();
    ASSERT_TRUE(test::clickOn(queue));
    const AtspiElementRef sheetTitle = shown(en(MuseumL10n::Key::unorganizedQueueTitle), QStringLiteral("label"));
    ASSERT_TRUE(sheetTitle);
    EXPECT_TRUE(shown(QStringLiteral("Weekly call"), QStringLiteral("label"), sheetTitle->window()));
    saveScreenshot(QStringLiteral("museum-panels-unorganized.png"));
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitUntil([&] { return !showing(en(MuseumL10n::Key::unorganizedQueueTitle), QStringLiteral("label")); }));
}

TEST(VelmoraMuseumPanelsRun, TheMuseumsChromeAndPanelsOnAPrivateX11Desktop)
{
    for (const char* tool : { "trayer", "xdotool" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("VelmoraMuseumPanels.*"), 2, 300000);
}

} // namespace
} // namespace velmora
