#include "VelmoraTrovik/llm/LocalHTTPEndpointPolicy.h"
#include "SettingsViewFixture.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <cmath>

namespace velmora {
namespace {

using Field = VelmoraIsolatedTextField;

const QString kDefaultLocalURL = QStringLiteral("http://127.0.0.1:11434/v1");

// The text cleanup page, shown and active, with "Connection & advanced" open.
class SettingsStructureFields : public test::SettingsViewFixture {
public:
    void openPage()
    {
        SettingsView& v = makeView();
        v.selectSection(SettingsSection::structure);
        v.setStructureAdvancedExpanded(true);
        show();
        // Made active directly: the offscreen platform may never report a
        // newly shown window as activated.
        QApplication::setActiveWindow(&v);
        // The key drafts are read on a worker when the view is shown.
        ASSERT_TRUE(test::waitUntil([&] { return v.runningStructureKeyWork() == 0; }));
        settle();
    }

    Field* field(const QString& name) const
    {
        Field* f = find<Field>(name);
        EXPECT_NE(f, nullptr) << name.toStdString();
        return f;
    }

    // Puts the focus into the field, as a click would.
    static void focus(Field* f)
    {
        // Leaving a field may leave the offscreen window inactive.
        if (!f->window()->isActiveWindow())
            QApplication::setActiveWindow(f->window());
        f->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(f->hasFocus());
    }

    // Replaces the whole text in one edit, as a paste over a selection does.
    static void paste(Field* f, const QString& text)
    {
        focus(f);
        f->selectAll();
        if (text.isEmpty())
            QTest::keyClick(f, Qt::Key_Backspace);
        else
            f->insert(text);
    }

    // The focus leaves the field; the held-back rebuild runs.
    void leave(Field* f)
    {
        f->clearFocus();
        settle();
    }

    void acknowledge(bool longScope, const QString& url)
    {
        if (longScope) {
            settings->setLongSessionStructureCloudBaseURL(url);
            ASSERT_TRUE(settings->acknowledgeLongSessionCloudPrivacyForCurrentBaseURL());
        } else {
            settings->setStructureCloudBaseURL(url);
            ASSERT_TRUE(settings->acknowledgeCloudPrivacyForCurrentBaseURL());
        }
    }

    void bothScopesOnline()
    {
        settings->setStructureProviderStorage(QStringLiteral("cloud"));
        settings->setUseSeparateLongSessionStructureAI(true);
        settings->setLongSessionStructureProviderStorage(QStringLiteral("cloud"));
    }
};

// ---- Time-outs and the skip length ----

TEST_F(SettingsStructureFields, TimeoutEntriesStoreTheWholeNumberAtLeastFiveElseNinety)
{
    struct Case {
        QString typed;
        double stored;
    };
    const Case cases[] = {
        { QStringLiteral("30"), 30 },
        { QStringLiteral("5"), 5 },
        { QStringLiteral("0"), 5 },
        { QStringLiteral("-3"), 5 },
        { QStringLiteral("600"), 600 },
        // No upper bound here: requests clamp what they are handed.
        { QStringLiteral("3000000"), 3'000'000 },
        { QStringLiteral("1.5"), 90 },
        { QStringLiteral("soon"), 90 },
        { QStringLiteral(" 30"), 90 },
        { QString(), 90 },
    };
    openPage();
    struct Scope {
        QString field;
        double (AppSettings::*read)() const;
        void (AppSettings::*write)(double);
    };
    const Scope scopes[] = {
        { QStringLiteral("settings.structureTimeout"), &AppSettings::structureTimeoutSeconds,
            &AppSettings::setStructureTimeoutSeconds },
        { QStringLiteral("settings.structureCloudTimeout"), &AppSettings::structureCloudTimeoutSeconds,
            &AppSettings::setStructureCloudTimeoutSeconds },
    };
    for (const Scope& scope : scopes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(scope.field.toStdString() + " <- '" + c.typed.toStdString() + "'");
            ((*settings).*scope.write)(42);
            Field* f = field(scope.field);
            focus(f);
            f->selectAll();
            QTest::keyClick(f, Qt::Key_Backspace);
            QTest::keyClicks(f, c.typed);
            EXPECT_EQ(((*settings).*scope.read)(), c.stored);
            leave(f);
        }
    }
}

TEST_F(SettingsStructureFields, SkipEntriesStoreTheWholeNumberNotBelowZeroElseTwentyFour)
{
    struct Case {
        QString typed;
        qint64 stored;
    };
    const Case cases[] = {
        { QStringLiteral("0"), 0 },
        { QStringLiteral("-1"), 0 },
        { QStringLiteral("12"), 12 },
        { QStringLiteral("x"), 24 },
        { QString(), 24 },
    };
    openPage();
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.typed.toStdString() + "'");
        settings->setStructureSkipBelowChars(7);
        Field* f = field(QStringLiteral("settings.structureSkipBelowChars"));
        paste(f, c.typed);
        EXPECT_EQ(settings->structureSkipBelowChars(), c.stored);
        leave(f);
    }
}

TEST_F(SettingsStructureFields, TimeoutFieldsShowTheStoredSecondsTruncated)
{
    struct Case {
        double stored;
        QString shown;
    };
    const Case cases[] = {
        { 90.7, QStringLiteral("90") },
        { 3'000'000, QStringLiteral("3000000") },
        // Beyond what a whole number can say: nothing to show.
        { 1e30, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        settings->setStructureTimeoutSeconds(c.stored);
        settings->setStructureCloudTimeoutSeconds(c.stored);
        openPage();
        EXPECT_EQ(field(QStringLiteral("settings.structureTimeout"))->text(), c.shown);
        EXPECT_EQ(field(QStringLiteral("settings.structureCloudTimeout"))->text(), c.shown);
        // Showing a value stores nothing.
        EXPECT_EQ(settings->structureTimeoutSeconds(), c.stored);
    }
}

// ---- The local server address ----

TEST_F(SettingsStructureFields, ALoopbackAddressCanBeTypedAndOnlyAUsableOneIsStored)
{
    openPage();
    Field* f = field(QStringLiteral("settings.structureLocalHTTPBaseURL"));
    auto* hint = find<SettingsText>(QStringLiteral("settings.loopbackHint"));
    ASSERT_NE(hint, nullptr);
    const auto ink = [&] { return hint->palette().color(QPalette::WindowText); };
    EXPECT_EQ(ink(), VLColor::vlTextMuted().resolve(hint));

    // Key by key: every prefix shows in the field ("http://127." included),
    // and the setting only ever holds an address a request accepts.
    paste(f, QString());
    EXPECT_EQ(settings->structureLocalHTTPBaseURL(), kDefaultLocalURL);
    const QString typed = QStringLiteral("http://127.0.0.1:18434/v1");
    for (qsizetype n = 1; n <= typed.size(); ++n) {
        QTest::keyClick(f, typed[n - 1].toLatin1());
        ASSERT_EQ(f->text(), typed.left(n));
        const QString stored = settings->structureLocalHTTPBaseURL();
        ASSERT_TRUE(stored == kDefaultLocalURL || typed.left(n).startsWith(stored)) << stored.toStdString();
        ASSERT_TRUE(LocalHTTPEndpointPolicy::requireLoopbackBaseURLString(stored).has_value());
    }
    EXPECT_EQ(settings->structureLocalHTTPBaseURL(), typed);
    QTest::keyClick(f, Qt::Key_Return);
    EXPECT_EQ(settings->structureLocalHTTPBaseURL(), typed);
    leave(f);
    EXPECT_EQ(field(QStringLiteral("settings.structureLocalHTTPBaseURL"))->text(), typed);

    // A remote address shows while it is typed, warns, and is never stored;
    // leaving the field shows the stored address again.
    f = field(QStringLiteral("settings.structureLocalHTTPBaseURL"));
    hint = find<SettingsText>(QStringLiteral("settings.loopbackHint"));
    paste(f, QString());
    for (const QChar c : QStringLiteral("http://192.168.1.20"))
        QTest::keyClick(f, c.toLatin1());
    EXPECT_EQ(f->text(), QStringLiteral("http://192.168.1.20"));
    EXPECT_EQ(settings->structureLocalHTTPBaseURL(), typed);
    EXPECT_EQ(ink(), SettingsBuilders::softDanger().resolve(hint));
    leave(f);
    f = field(QStringLiteral("settings.structureLocalHTTPBaseURL"));
    EXPECT_EQ(f->text(), typed);
    hint = find<SettingsText>(QStringLiteral("settings.loopbackHint"));
    EXPECT_EQ(ink(), VLColor::vlTextMuted().resolve(hint));
}

TEST_F(SettingsStructureFields, PastedRemoteAddressesAreNeverStoredAndLoopbackOnesAre)
{
    struct Case {
        QString pasted;
        bool stored;
    };
    const Case cases[] = {
        { QStringLiteral("http://192.168.1.20:11434/v1"), false },
        { QStringLiteral("http://ollama.example.com/v1"), false },
        { QStringLiteral("http://[fe80::1]:11434/v1"), false },
        { QStringLiteral("http://gpubox:11434/v1"), false },
        { QStringLiteral("http://127.0.0.1:8080/v1"), true },
    };
    openPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted.toStdString());
        settings->setStructureLocalHTTPBaseURL(kDefaultLocalURL);
        Field* f = field(QStringLiteral("settings.structureLocalHTTPBaseURL"));
        f->setText(kDefaultLocalURL);
        paste(f, c.pasted);
        const QString expected = c.stored ? c.pasted : kDefaultLocalURL;
        EXPECT_EQ(settings->structureLocalHTTPBaseURL(), expected);
        EXPECT_EQ(f->text(), c.pasted);
        leave(f);
        EXPECT_EQ(field(QStringLiteral("settings.structureLocalHTTPBaseURL"))->text(), expected);
    }
}

TEST_F(SettingsStructureFields, ReturnPutsTheDefaultBackUnlessTheAddressIsAUsableLoopbackOne)
{
    struct Case {
        QString typed;
        bool kept;
    };
    const Case cases[] = {
        { QString(), false },
        { QStringLiteral("ftp://127.0.0.1/v1"), false },
        { QStringLiteral("http://gpubox:11434/v1"), false },
        { QStringLiteral("http://[::1"), false },
        { QStringLiteral("http://localhost:11434/v1"), true },
        { QStringLiteral("HTTP://127.0.0.2:11434/v1"), true },
        { QStringLiteral("http://[::1]:11434/v1"), true },
        { QStringLiteral("  http://127.0.0.1:11434/v1 "), true },
    };
    openPage();
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.typed.toStdString() + "'");
        settings->setStructureLocalHTTPBaseURL(QStringLiteral("http://localhost:9999/v1"));
        Field* f = field(QStringLiteral("settings.structureLocalHTTPBaseURL"));
        paste(f, c.typed);
        QTest::keyClick(f, Qt::Key_Return);
        const QString expected = c.kept ? c.typed : kDefaultLocalURL;
        EXPECT_EQ(settings->structureLocalHTTPBaseURL(), expected);
        leave(f);
        EXPECT_EQ(field(QStringLiteral("settings.structureLocalHTTPBaseURL"))->text(), expected);
    }
}

TEST_F(SettingsStructureFields, LocalServerGroupIsShownWhileEitherScopeUsesTheLocalProvider)
{
    struct Case {
        const char* name;
        QString shortProvider;
        bool separate;
        QString longProvider;
        bool shown;
    };
    const Case cases[] = {
        { "defaults", QStringLiteral("localHTTP"), false, QStringLiteral("localHTTP"), true },
        { "short online, shared", QStringLiteral("cloud"), false, QStringLiteral("localHTTP"), false },
        { "short online, long local", QStringLiteral("cloud"), true, QStringLiteral("localHTTP"), true },
        { "short local, long online", QStringLiteral("localHTTP"), true, QStringLiteral("cloud"), true },
        { "both online", QStringLiteral("cloud"), true, QStringLiteral("cloud"), false },
    };
    const QString customURL = QStringLiteral("http://localhost:9000/v1");
    settings->setStructureLocalHTTPBaseURL(customURL);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setStructureProviderStorage(c.shortProvider);
        settings->setUseSeparateLongSessionStructureAI(c.separate);
        settings->setLongSessionStructureProviderStorage(c.longProvider);
        openPage();
        EXPECT_EQ(find<Field>(QStringLiteral("settings.structureLocalHTTPBaseURL")) != nullptr, c.shown);
        EXPECT_EQ(find<SettingsText>(QStringLiteral("settings.loopbackHint")) != nullptr, c.shown);
        // The time-out and skip rows stay whatever the providers.
        EXPECT_NE(find<Field>(QStringLiteral("settings.structureCloudTimeout")), nullptr);
        EXPECT_EQ(settings->structureLocalHTTPBaseURL(), customURL);
    }
}

// ---- Service URLs ----

TEST_F(SettingsStructureFields, ServiceURLEditsDropTheScopesAcknowledgementOnlyWhenTheHostChanges)
{
    struct Case {
        const char* name;
        bool longScope;
        std::function<void(Field*)> edit;
        bool keptOwn;
    };
    const QString one = QStringLiteral("https://api.one.example/v1");
    const QString other = QStringLiteral("https://api.other.example/v1");
    const auto pasting = [this](const QString& text) { return [text](Field* f) { paste(f, text); }; };
    const Case cases[] = {
        { "short: another host", false, pasting(QStringLiteral("https://api.two.example/v1")), false },
        { "short: another path", false, pasting(QStringLiteral("https://api.one.example/v2/chat")), true },
        { "short: another port", false, pasting(QStringLiteral("https://api.one.example:8443/v1")), true },
        { "short: the s of https deleted", false,
            [](Field* f) {
                focus(f);
                f->setCursorPosition(5);
                QTest::keyClick(f, Qt::Key_Backspace);
            },
            false },
        { "long: another host", true, pasting(QStringLiteral("https://api.two.example/v1")), false },
        { "long: another path", true, pasting(QStringLiteral("https://api.one.example/v1/x")), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bothScopesOnline();
        acknowledge(c.longScope, one);
        acknowledge(!c.longScope, other);
        openPage();
        const QString scope = c.longScope ? QStringLiteral(".long") : QStringLiteral(".short");
        Field* f = field(QStringLiteral("settings.structureCloudBaseURL") + scope);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->text(), one);
        c.edit(f);
        const QString typed = f->text();
        EXPECT_NE(typed, one);
        EXPECT_EQ(
            c.longScope ? settings->longSessionStructureCloudBaseURL() : settings->structureCloudBaseURL(),
            typed);
        const bool own = c.longScope ? settings->longSessionCloudPrivacyAcknowledged()
                                     : settings->cloudPrivacyAcknowledged();
        const bool others = c.longScope ? settings->cloudPrivacyAcknowledged()
                                        : settings->longSessionCloudPrivacyAcknowledged();
        EXPECT_EQ(own, c.keptOwn);
        EXPECT_TRUE(others);
        leave(f);
        // The page asks for the confirmation again once the field is left.
        EXPECT_EQ(
            find<QWidget>(QStringLiteral("settings.cloudPrivacyConfirm") + scope) != nullptr, !c.keptOwn);
    }
}

TEST_F(SettingsStructureFields, ServiceURLWithUserInformationIsNotStored)
{
    const QString stored = QStringLiteral("https://api.one.example/v1");
    const QString refused[] = {
        QStringLiteral("https://name:secret@api.one.example/v1"),
        QStringLiteral("https://token@api.one.example/v1"),
        QStringLiteral("https://a b@api.one.example/v1"),
    };
    bothScopesOnline();
    settings->setStructureCloudBaseURL(stored);
    settings->setLongSessionStructureCloudBaseURL(stored);
    openPage();
    for (const QString& scope : { QStringLiteral(".short"), QStringLiteral(".long") }) {
        for (const QString& text : refused) {
            SCOPED_TRACE((scope + QLatin1Char(' ') + text).toStdString());
            Field* f = field(QStringLiteral("settings.structureCloudBaseURL") + scope);
            paste(f, text);
            EXPECT_EQ(settings->structureCloudBaseURL(), stored);
            EXPECT_EQ(settings->longSessionStructureCloudBaseURL(), stored);
            EXPECT_EQ(f->text(), stored);
            leave(f);
        }
    }
    // Typed key by key, the password never reaches the file either, while
    // a port is typed as usual.
    Field* f = field(QStringLiteral("settings.structureCloudBaseURL.short"));
    ASSERT_NE(f, nullptr);
    paste(f, QString());
    QTest::keyClicks(f, QStringLiteral("https://name:secret@api.one.example/v1"));
    EXPECT_FALSE(settings->structureCloudBaseURL().contains(QStringLiteral("secr")))
        << qPrintable(settings->structureCloudBaseURL());
    leave(f);
    f = field(QStringLiteral("settings.structureCloudBaseURL.short"));
    paste(f, QString());
    QTest::keyClicks(f, QStringLiteral("https://api.one.example:8443/v1"));
    EXPECT_EQ(settings->structureCloudBaseURL(), QStringLiteral("https://api.one.example:8443/v1"));
    leave(f);
    QFile file(defaults->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("secr"));
}

TEST_F(SettingsStructureFields, ConfirmButtonFollowsTheTypedHostWithoutARebuild)
{
    bothScopesOnline();
    settings->setUseSeparateLongSessionStructureAI(false);
    settings->setStructureCloudBaseURL(QStringLiteral("https://api.one.example/v1"));
    openPage();
    auto* confirm = find<QPushButton>(QStringLiteral("settings.cloudPrivacyConfirm.short"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(confirm->isEnabled());
    Field* f = field(QStringLiteral("settings.structureCloudBaseURL.short"));

    paste(f, QStringLiteral("https://"));
    EXPECT_FALSE(confirm->isEnabled());
    QTest::keyClicks(f, QStringLiteral("api.two.example"));
    EXPECT_TRUE(confirm->isEnabled());
    EXPECT_EQ(find<QPushButton>(QStringLiteral("settings.cloudPrivacyConfirm.short")), confirm);
}

// ---- The long-recording block ----

TEST_F(SettingsStructureFields, LongBlockShowsTheOnlineRowsOnlyForTheStoredCloudProvider)
{
    struct Case {
        QString stored;
        bool online;
        QString shownChoice;
    };
    const Case cases[] = {
        { QStringLiteral("cloud"), true, QStringLiteral("cloud") },
        { QStringLiteral("localHTTP"), false, QStringLiteral("localHTTP") },
        { QStringLiteral("foundationModels"), false, QStringLiteral("localHTTP") },
        { QString(), false, QStringLiteral("localHTTP") },
    };
    settings->setUseSeparateLongSessionStructureAI(true);
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.stored.toStdString() + "'");
        settings->setLongSessionStructureProviderStorage(c.stored);
        openPage();
        auto* menu = find<SettingsSelectPicker>(QStringLiteral("settings.longSessionStructureProvider"));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->accessibleName(), QStringLiteral("AI cleanup model"));
        EXPECT_EQ(menu->currentValue(), c.shownChoice);
        ASSERT_EQ(menu->count(), 2);
        EXPECT_EQ(menu->itemText(0), QStringLiteral("Online AI"));
        EXPECT_EQ(menu->itemText(1), QStringLiteral("Local AI"));
        for (const char* name : { "settings.structureCloudModel.long", "settings.structureCloudBaseURL.long",
                 "settings.structureAPIKey.long" })
            EXPECT_EQ(find<Field>(QString::fromLatin1(name)) != nullptr, c.online) << name;
        // The scope card carries the title; the block starts with its provider row.
        EXPECT_EQ(find<QWidget>(QStringLiteral("settings.longSessionStructureCaption")), nullptr);
    }
}

TEST_F(SettingsStructureFields, ModelNameFieldsStoreWhatIsTypedInTheirScope)
{
    bothScopesOnline();
    openPage();
    Field* shortModel = field(QStringLiteral("settings.structureCloudModel.short"));
    EXPECT_EQ(shortModel->placeholderText(), QStringLiteral("Model name from your provider"));
    paste(shortModel, QStringLiteral("gpt-small"));
    leave(shortModel);
    Field* longModel = field(QStringLiteral("settings.structureCloudModel.long"));
    paste(longModel, QStringLiteral("gpt-large"));
    EXPECT_EQ(settings->structureCloudModel(), QStringLiteral("gpt-small"));
    EXPECT_EQ(settings->longSessionStructureCloudModel(), QStringLiteral("gpt-large"));
}

// ---- API keys ----

TEST_F(SettingsStructureFields, KeyDraftIsStoredOnReturnOrWhenTheFieldIsLeft)
{
    struct Case {
        const char* name;
        bool longScope;
        bool byReturn;
    };
    const Case cases[] = {
        { "short, Return", false, true },
        { "short, focus leaves", false, false },
        { "long, Return", true, true },
        { "long, focus leaves", true, false },
    };
    const QString key = QStringLiteral("sk-test-4711");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bothScopesOnline();
        openPage();
        const auto storedKey = [&] {
            return c.longScope ? settings->longSessionStructureCloudAPIKeyStorage()
                               : settings->structureCloudAPIKeyStorage();
        };
        const QString before = storedKey();
        Field* f = field(QStringLiteral("settings.structureAPIKey")
            + (c.longScope ? QStringLiteral(".long") : QStringLiteral(".short")));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->echoMode(), QLineEdit::Password);
        focus(f);
        f->selectAll();
        QTest::keyClicks(f, key);
        test::expectNothingWithin(50);
        EXPECT_EQ(view->runningStructureKeyWork(), 0);
        EXPECT_EQ(storedKey(), before);
        EXPECT_EQ(c.longScope ? view->longStructureAPIKeyDraft() : view->structureAPIKeyDraft(), key);
        EXPECT_FALSE(f->accessibleName().contains(key));

        if (c.byReturn)
            QTest::keyClick(f, Qt::Key_Return);
        else
            f->clearFocus();
        ASSERT_TRUE(
            test::waitUntil([&] { return view->runningStructureKeyWork() == 0 && storedKey() == key; }));
        settle();
        Field* shown = field(QStringLiteral("settings.structureAPIKey")
            + (c.longScope ? QStringLiteral(".long") : QStringLiteral(".short")));
        EXPECT_EQ(shown->text(), key);
        EXPECT_FALSE(shown->accessibleName().contains(key));
        // Clearing the field stores an empty key.
        paste(shown, QString());
        QTest::keyClick(shown, Qt::Key_Return);
        ASSERT_TRUE(
            test::waitUntil([&] { return view->runningStructureKeyWork() == 0 && storedKey().isEmpty(); }));
        view.reset();
        settle();
    }
}

TEST_F(SettingsStructureFields, SaveFailedLineStandsUnderTheKeyRowWhileTheFlagIsSet)
{
    settings->setStructureProviderStorage(QStringLiteral("cloud"));
    openPage();
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.apiKeyNotApplied.short")), nullptr);
    view->setStructureAPIKeySaveFailed(true);
    settle();
    auto* line = find<SettingsText>(QStringLiteral("settings.apiKeyNotApplied.short"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("API key could not be applied — please retry"));
    EXPECT_TRUE(line->alignment() & Qt::AlignRight);
    EXPECT_EQ(line->palette().color(QPalette::WindowText), SettingsBuilders::softDanger().resolve(line));
    view->setStructureAPIKeySaveFailed(false);
    settle();
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.apiKeyNotApplied.short")), nullptr);
}

} // namespace
} // namespace velmora
