/*
 * Runs the text cleanup page against a fake keyring, a fake Ollama service and recorded alerts,
 * and checks what ends up on the page, in the settings and in the keyring. Short dictation and
 * long recordings each have their own provider, host acknowledgement and key, and several tests
 * check that one leaves the other alone. Key commits run as coroutines beside the view, so tests
 * wait for them, often with finishKeyWork(), before reading the keyring. Settings written by a
 * test directly are shown through a rebuild, a new view or an objectWillChange signal. The last
 * test uses the real keyring and is skipped by default.
 */
#include "StructurePageFixture.h"

#include "VelmoraTrovik/adapters/keyring/KeyringCredentialStore.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <iostream>

namespace velmora {
namespace {

using test::StructurePageTest;
using test::waitUntil;
using Target = SettingsView::CloudPrivacyConfirmTarget;
using namespace Qt::StringLiterals;

const QString kShortNotice = QStringLiteral("settings.cloudPrivacy.short");
const QString kLongNotice = QStringLiteral("settings.cloudPrivacy.long");
const QString kShortScope = QStringLiteral("settings.structureScope.mic.fill");
const QString kLongScope = QStringLiteral("settings.structureScope.waveform");
const QString kModeMenu = QStringLiteral("settings.structureMode");
const QString kCloudNote = QStringLiteral("settings.cloudFieldsNote");

// ---- The cards ----

TEST_F(StructurePageTest, RowsFollowTheActionTheSeparateModelsAndTheProviders)
{
    struct Case {
        const char* name;
        QString action;
        bool separate;
        QString shortProvider;
        QString longProvider;
        QStringList present;
    };
    // The present lists are compared whole, so they have to name their widgets in this order.
    const QStringList watched { kModeMenu, kShortScope, kLongScope, kCloudNote, kShortNotice, kLongNotice };
    const Case cases[] = {
        { "raw, shared, local", "pasteRaw", false, "localHTTP", "localHTTP", {} },
        { "structuring adds the style", "structureThenPaste", false, "localHTTP", "localHTTP",
            { kModeMenu } },
        { "pasting structured too", "pasteStructured", false, "localHTTP", "localHTTP", { kModeMenu } },
        // Shared models: the long-session provider is not its own.
        { "shared, online short", "pasteRaw", false, "cloud", "cloud", { kCloudNote, kShortNotice } },
        { "separate scopes", "pasteRaw", true, "localHTTP", "localHTTP", { kShortScope, kLongScope } },
        { "separate, long online", "pasteRaw", true, "localHTTP", "cloud",
            { kShortScope, kLongScope, kLongNotice } },
        { "both online: both notices", "pasteRaw", true, "cloud", "cloud",
            { kShortScope, kLongScope, kCloudNote, kShortNotice, kLongNotice } },
        // Unknown values read as their defaults.
        { "unknown action and provider", "shout", false, "foundationModels", "localHTTP", {} },
    };
    // One view serves all the cases, so each also checks that rows left over from the case before
    // are gone.
    makePage();
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setPostDictationActionStorage(c.action);
        settings->setUseSeparateLongSessionStructureAI(c.separate);
        settings->setStructureProviderStorage(c.shortProvider);
        settings->setLongSessionStructureProviderStorage(c.longProvider);
        // The values went straight into the settings, so the page is rebuilt by hand before it is
        // read.
        view->rebuildNow();
        settle();
        EXPECT_EQ(namesPresent(watched), c.present);
        // "shout" shows as pasteRaw, and "foundationModels" as localHTTP in the next check. The
        // stored values are not looked at here, only what the pickers show.
        EXPECT_EQ(picker(QStringLiteral("settings.postDictationAction"))->currentValue(),
            c.action == u"shout" ? QStringLiteral("pasteRaw") : c.action);
        EXPECT_EQ(picker(QStringLiteral("settings.structureProvider"))->currentValue(),
            c.shortProvider == u"cloud" ? QStringLiteral("cloud") : QStringLiteral("localHTTP"));
        // Two notices stand one under the other, the short one first.
        const QWidget* shortNotice = find<QWidget>(kShortNotice);
        const QWidget* longNotice = find<QWidget>(kLongNotice);
        // Only the case with both scopes online has both notices. Their positions are mapped to
        // the view first, since y values relative to different parents could not be compared.
        if (shortNotice && longNotice) {
            EXPECT_LT(
                shortNotice->mapTo(view.get(), QPoint()).y(), longNotice->mapTo(view.get(), QPoint()).y());
        }
    }
}

TEST_F(StructurePageTest, PasteAIStructuredNeedsAModelReadyToMakeIt)
{
    // The only installed model, so "gemma4:e2b" stands for a name that is set but not there.
    ollama.setInstalled({ QStringLiteral("qwen3:0.6b") });
    struct Case {
        const char* name;
        QString provider;
        QString model;
        bool fetched;
        bool allowed;
    };
    const Case cases[] = {
        { "local without a model", "localHTTP", "", true, false },
        { "local model not installed", "localHTTP", "gemma4:e2b", true, false },
        { "local model while the list is unknown", "localHTTP", "qwen3:0.6b", false, false },
        { "local model installed", "localHTTP", "qwen3:0.6b", true, true },
        // The privacy confirmation plays no part here.
        { "online before any confirmation", "cloud", "", false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new catalog for each case. Otherwise the list fetched for the second case would still
        // confirm "qwen3:0.6b" in the third, where the list has to be unknown.
        catalog = std::make_unique<OllamaModelCatalog>(catalogOperations());
        // A daemon that cannot list its models leaves every name unconfirmed.
        ollama.setListFails(!c.fetched);
        settings->setStructureProviderStorage(c.provider);
        settings->setStructureLocalHTTPModel(c.model);
        // The starting value differs from both choices made below, so a refused choice shows as
        // this value left in place.
        settings->setPostDictationActionStorage(QStringLiteral("structureThenPaste"));
        view.reset();
        makePage();
        show();
        const QString menu = QStringLiteral("settings.postDictationAction");
        // Option 2 is the pasteStructured entry.
        EXPECT_EQ(picker(menu)->isOptionEnabled(2), c.allowed);
        // The choice is sent even where the option is disabled, so the view's own refusal is
        // tested as well as the disabled entry.
        choose(menu, QStringLiteral("pasteStructured"));
        EXPECT_EQ(settings->postDictationActionStorage(),
            c.allowed ? QStringLiteral("pasteStructured") : QStringLiteral("structureThenPaste"));
        const QLabel* line = find<QLabel>(QStringLiteral("settings.modelActionError"));
        if (c.allowed) {
            EXPECT_EQ(line, nullptr);
            continue;
        }
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), SettingsTexts::pasteStructuredRefusal(AppLanguage::en));
        // A language switch rewords the refusal already shown.
        settings->setAppLanguageRaw(toString(AppLanguage::zhTW));
        // The signal tells the page that the language has changed. The label is then looked up
        // again, because the rebuild may have replaced the one that line points to.
        Q_EMIT settings->objectWillChange();
        settle();
        line = find<QLabel>(QStringLiteral("settings.modelActionError"));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), SettingsTexts::pasteStructuredRefusal(AppLanguage::zhTW));
        // Back to English, because the next case compares with the English text again.
        settings->setAppLanguageRaw(toString(AppLanguage::en));
        Q_EMIT settings->objectWillChange();
        settle();
        EXPECT_EQ(picker(menu)->currentValue(), QStringLiteral("structureThenPaste"));
        // The next accepted choice clears the line.
        choose(menu, QStringLiteral("pasteRaw"));
        EXPECT_EQ(settings->postDictationActionStorage(), QStringLiteral("pasteRaw"));
        EXPECT_EQ(find<QLabel>(QStringLiteral("settings.modelActionError")), nullptr);
    }
}

TEST_F(StructurePageTest, AStoredPasteStructuredIsShownAndNotRewrittenWithoutAModel)
{
    settings->setPostDictationActionStorage(QStringLiteral("pasteStructured"));
    // Without a model name, a new choice of pasteStructured would be refused. A value already
    // stored is treated differently: the page shows it and leaves it alone.
    settings->setStructureLocalHTTPModel(QString());
    showPage();
    EXPECT_EQ(picker(QStringLiteral("settings.postDictationAction"))->currentValue(),
        QStringLiteral("pasteStructured"));
    // The current value and a disabled option go together here, so being disabled must not make
    // the picker fall back to another entry.
    EXPECT_FALSE(picker(QStringLiteral("settings.postDictationAction"))->isOptionEnabled(2));
    EXPECT_EQ(settings->postDictationActionStorage(), QStringLiteral("pasteStructured"));
}

TEST_F(StructurePageTest, LongRecordingControlsWriteTheirSettingsAndAnnounce)
{
    showPage();
    // Created after the page is shown, so announcements made while it opens are not counted.
    QSignalSpy announced(settings.get(), &AppSettings::objectWillChange);
    auto* live = find<QCheckBox>(QStringLiteral("settings.liveViewpoints"));
    ASSERT_NE(live, nullptr);
    // A second reader over the same defaults, so it sees what the page's controls have written.
    const LongSessionSettings longSession(*defaults);
    struct Step {
        bool on;
        QString displayMode;
    };
    for (const Step& step : { Step { true, "standard" }, Step { false, "minimal" } }) {
        // If the box already has the wanted state it is first clicked away from it, so the click
        // below is a real change. From an unchecked box, the first step clicks once to turn it on
        // and the second once to turn it off.
        if (live->isChecked() == step.on)
            live->click();
        live->click();
        settle();
        // Looked up again for the next step, since the box may have been replaced while the page
        // settled.
        live = find<QCheckBox>(QStringLiteral("settings.liveViewpoints"));
        EXPECT_EQ(longSession.liveInsightsEnabled(), step.on);
        // The one checkbox writes two settings: on goes with "standard", off with "minimal".
        EXPECT_EQ(longSession.displayModeStorage(), step.displayMode);
    }
    // One announcement for each step at least; a click that only prepares a step may add another.
    EXPECT_GE(announced.count(), 2);

    // An unknown policy shows as local only and is stored normalised.
    LongSessionSettings(*defaults).setAutoCleanPolicyStorage(QStringLiteral("sometimes"));
    view->rebuildNow();
    settle();
    const QString menu = QStringLiteral("settings.longSessionAutoClean");
    EXPECT_EQ(picker(menu)->currentValue(), QStringLiteral("local_only"));
    struct Choice {
        QString chosen, stored;
    };
    // "whenever" follows "off", so a stored "local_only" shows that the unknown value was replaced
    // and not just ignored.
    for (const Choice& c : { Choice { "always", "always" }, Choice { "off", "off" },
             Choice { "whenever", "local_only" }, Choice { "local_only", "local_only" } }) {
        choose(menu, c.chosen);
        EXPECT_EQ(longSession.autoCleanPolicyStorage(), c.stored) << qPrintable(c.chosen);
    }
}

TEST_F(StructurePageTest, TheAdvancedSectionStartsClosedInEveryNewView)
{
    showPage();
    auto* arrow = find<QToolButton>(QStringLiteral("settings.structureAdvancedArrow"));
    ASSERT_NE(arrow, nullptr);
    EXPECT_FALSE(view->structureAdvancedExpanded());
    // The closed section still exists as a hidden widget, so the checks ask for visibility and not
    // for presence.
    EXPECT_FALSE(find<QWidget>(QStringLiteral("settings.structureAdvanced"))->isVisible());
    arrow->click();
    EXPECT_TRUE(view->structureAdvancedExpanded());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("settings.structureAdvanced"))->isVisible());
    // It stays open across rebuilds of this view...
    view->rebuildNow();
    settle();
    EXPECT_TRUE(find<QWidget>(QStringLiteral("settings.structureAdvanced"))->isVisible());
    // ...and a new view opens it closed.
    view->hide();
    // Hiding the view commits its key drafts, and this waits for that work before the view is
    // destroyed.
    finishKeyWork();
    view.reset();
    showPage();
    EXPECT_FALSE(view->structureAdvancedExpanded());
    EXPECT_FALSE(find<QWidget>(QStringLiteral("settings.structureAdvanced"))->isVisible());
}

// ---- Cloud privacy ----

struct Scope {
    const char* name;
    Target target;
    QString providerMenu;
    // These functions let one test body run for either scope. They take the settings as an
    // argument, so the table refers to no fixture and can be built anywhere.
    std::function<void(AppSettings&, const QString&)> setURL;
    std::function<QString(const AppSettings&)> provider;
    std::function<bool(const AppSettings&)> acknowledged;
    std::function<QString(const AppSettings&)> host;
    // Writes the flag and the host together, because an acknowledgement counts only for the host
    // stored with it.
    std::function<void(AppSettings&, bool, const QString&)> acknowledge;
};

// The order matters: ConfirmingStoresTheHostAndTheProviderOfThatScopeOnly takes index 0 as short
// dictation and index 1 as long recordings.
std::vector<Scope> scopes()
{
    return {
        { "short dictation", Target::shortRecording, QStringLiteral("settings.structureProvider"),
            [](AppSettings& s, const QString& url) { s.setStructureCloudBaseURL(url); },
            [](const AppSettings& s) { return s.structureProviderStorage(); },
            [](const AppSettings& s) { return s.cloudPrivacyAcknowledged(); },
            [](const AppSettings& s) { return s.cloudPrivacyAcknowledgedHost(); },
            [](AppSettings& s, bool on, const QString& host) {
                s.setCloudPrivacyAcknowledged(on);
                s.setCloudPrivacyAcknowledgedHost(host);
            } },
        { "long recordings", Target::longRecording, QStringLiteral("settings.longSessionStructureProvider"),
            [](AppSettings& s, const QString& url) { s.setLongSessionStructureCloudBaseURL(url); },
            [](const AppSettings& s) { return s.longSessionStructureProviderStorage(); },
            [](const AppSettings& s) { return s.longSessionCloudPrivacyAcknowledged(); },
            [](const AppSettings& s) { return s.longSessionCloudPrivacyAcknowledgedHost(); },
            [](AppSettings& s, bool on, const QString& host) {
                s.setLongSessionCloudPrivacyAcknowledged(on);
                s.setLongSessionCloudPrivacyAcknowledgedHost(host);
            } },
    };
}

TEST_F(StructurePageTest, ChoosingOnlineAIAsksOnlyWhenThereIsAHostToConfirm)
{
    struct Case {
        const char* name;
        QString url;
        bool acknowledged;
        QString acknowledgedHost;
        // The question is answered with Cancel in this test, so a case that asks cannot store the
        // provider: asks and storedAtOnce are opposite in every row.
        bool asks;
        bool storedAtOnce;
        // The notice belongs to a stored online provider without a confirmed host. A cancelled
        // question leaves the provider local, so no notice follows it.
        bool noticeAfter;
    };
    // Only an https address gives a host to confirm. Hosts are compared without regard to case, so
    // "API.example.com" matches the stored "api.example.com", while a different stored host asks
    // again although the flag is true.
    const Case cases[] = {
        { "no address yet: stored, the notice waits", "", false, "", false, true, true },
        { "plain http is no host", "http://api.example.com/v1", false, "", false, true, true },
        { "a host not confirmed", "https://api.example.com/v1", false, "", true, false, false },
        { "a confirmed host, another case", "https://API.example.com/v1", true, "api.example.com", false,
            true, false },
        { "confirmed for another host", "https://api.example.com/v1", true, "evil.example.com", true, false,
            false },
    };
    settings->setUseSeparateLongSessionStructureAI(true);
    // The long connection is its own here: nothing is copied into it when
    // its key field first shows.
    settings->setLongSessionStructureCloudConnectionSeeded(true);
    for (const Scope& scope : scopes()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(scope.name) + ": " + c.name);
            // Both scopes go back to local, so choosing cloud is a real change and the scope not
            // under test adds nothing of its own.
            settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
            settings->setLongSessionStructureProviderStorage(QStringLiteral("localHTTP"));
            scope.setURL(*settings, c.url);
            scope.acknowledge(*settings, c.acknowledged, c.acknowledgedHost);
            alerts.clear();
            // Answers any alert with Cancel.
            confirmAnswer = false;
            view.reset();
            showPage();
            choose(scope.providerMenu, QStringLiteral("cloud"));
            settle();
            EXPECT_EQ(alerts.size(), c.asks ? 1u : 0u);
            EXPECT_EQ(scope.provider(*settings),
                c.storedAtOnce ? QStringLiteral("cloud") : QStringLiteral("localHTTP"));
            // A cancelled question stores nothing.
            EXPECT_EQ(scope.acknowledged(*settings), c.acknowledged);
            // Whether a question was cancelled or never asked, none may stay pending, or it could
            // be answered for a later choice.
            EXPECT_EQ(view->pendingCloudPrivacyConfirm(), std::nullopt);
            const QString notice = scope.target == Target::shortRecording ? kShortNotice : kLongNotice;
            EXPECT_EQ(find<QWidget>(notice) != nullptr, c.noticeAfter);
            if (c.noticeAfter) {
                // Nothing to confirm yet: the notice's button waits for a host.
                const QString button = scope.target == Target::shortRecording
                    ? QStringLiteral("settings.cloudPrivacyConfirm.short")
                    : QStringLiteral("settings.cloudPrivacyConfirm.long");
                const auto* confirm = find<QPushButton>(button);
                ASSERT_NE(confirm, nullptr);
                // The button exists but is disabled, since both cases that get here have an
                // address without a usable host.
                EXPECT_FALSE(confirm->isEnabled());
            }
            // Local AI is always taken at once.
            choose(scope.providerMenu, QStringLiteral("localHTTP"));
            EXPECT_EQ(scope.provider(*settings), QStringLiteral("localHTTP"));
        }
    }
}

TEST_F(StructurePageTest, ConfirmingStoresTheHostAndTheProviderOfThatScopeOnly)
{
    settings->setUseSeparateLongSessionStructureAI(true);
    settings->setLongSessionStructureCloudConnectionSeeded(true);
    settings->setStructureCloudBaseURL(QStringLiteral("https://short.example.com/v1"));
    settings->setLongSessionStructureCloudBaseURL(QStringLiteral("https://long.example.com/v1"));
    const std::vector<Scope> all = scopes();
    for (size_t i = 0; i < all.size(); ++i) {
        const Scope& scope = all[i];
        // Picks the other scope by index, 1 for 0 and 0 for 1, which works for exactly two scopes.
        const Scope& other = all[1 - i];
        SCOPED_TRACE(scope.name);
        // Both acknowledgements are cleared, since the first pass leaves its own scope confirmed
        // and the second expects that scope to be untouched.
        scope.acknowledge(*settings, false, QString());
        other.acknowledge(*settings, false, QString());
        settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
        settings->setLongSessionStructureProviderStorage(QStringLiteral("localHTTP"));
        alerts.clear();
        // Answers the alert with its confirm button.
        confirmAnswer = true;
        view.reset();
        showPage();
        // The spy starts after the page is up, so it counts only what the choice itself announces.
        QSignalSpy announced(settings.get(), &AppSettings::objectWillChange);
        choose(scope.providerMenu, QStringLiteral("cloud"));
        ASSERT_EQ(alerts.size(), 1u);
        const QString host
            = i == 0 ? QStringLiteral("short.example.com") : QStringLiteral("long.example.com");
        EXPECT_EQ(alerts[0].message, QStringLiteral("Use Online AI?"));
        EXPECT_TRUE(
            alerts[0].informativeText.startsWith(QStringLiteral("Host: ") + host + QStringLiteral(".\n")))
            << qPrintable(alerts[0].informativeText);
        EXPECT_EQ(alerts[0].confirmTitle, QStringLiteral("Confirm & enable"));
        EXPECT_EQ(alerts[0].cancelTitle, QStringLiteral("Cancel"));
        EXPECT_TRUE(scope.acknowledged(*settings));
        EXPECT_EQ(scope.host(*settings), host);
        EXPECT_EQ(scope.provider(*settings), QStringLiteral("cloud"));
        // The flag, the host and the provider all changed, yet there is one announcement:
        // listeners see the three together and not a half-confirmed state.
        EXPECT_EQ(announced.count(), 1);
        EXPECT_FALSE(other.acknowledged(*settings));
        EXPECT_EQ(other.host(*settings), QString());
        EXPECT_EQ(other.provider(*settings), QStringLiteral("localHTTP"));
        // The scope just confirmed needs no notice and the other one is local, so neither notice
        // is there.
        EXPECT_EQ(namesPresent({ kShortNotice, kLongNotice }), QStringList());
    }
}

TEST_F(StructurePageTest, TheNoticeButtonAsksAgainAfterTheHostMoved)
{
    settings->setStructureProviderStorage(QStringLiteral("cloud"));
    settings->setStructureCloudBaseURL(QStringLiteral("https://moved.example.com/v1"));
    // The flag is true but the stored host is not that of the address above, so the
    // acknowledgement does not count and the notice is shown.
    settings->setCloudPrivacyAcknowledged(true);
    settings->setCloudPrivacyAcknowledgedHost(QStringLiteral("old.example.com"));
    showPage();
    auto* button = find<QPushButton>(QStringLiteral("settings.cloudPrivacyConfirm.short"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    // "Confirm & enable" reads as written.
    EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty());
    // Qt shows a single ampersand in a button only when the text doubles it, so the plain wording
    // is checked on the accessible name.
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Confirm & enable"));
    // Cancel leaves the notice standing and the provider on cloud.
    button->click();
    settle();
    // The test has not set confirmAnswer yet, so this first click relies on the fixture answering
    // Cancel by default.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(settings->cloudPrivacyAcknowledgedHost(), QStringLiteral("old.example.com"));
    // Unlike a cancelled provider choice, there is nothing to take back here: the provider was
    // online before the question and stays so.
    EXPECT_NE(find<QWidget>(kShortNotice), nullptr);
    EXPECT_EQ(settings->structureProviderStorage(), QStringLiteral("cloud"));
    // Confirm takes the new host and the notice goes.
    confirmAnswer = true;
    // The button is looked up again, since the page may have been rebuilt after the first answer.
    find<QPushButton>(QStringLiteral("settings.cloudPrivacyConfirm.short"))->click();
    settle();
    EXPECT_EQ(alerts.size(), 2u);
    EXPECT_EQ(settings->cloudPrivacyAcknowledgedHost(), QStringLiteral("moved.example.com"));
    EXPECT_TRUE(settings->cloudPrivacyAcknowledged());
    EXPECT_EQ(find<QWidget>(kShortNotice), nullptr);
}

TEST_F(StructurePageTest, AnInternationalisedHostIsConfirmedInItsASCIIFormAndShownAsItReads)
{
    // The decoded host starts with the Cyrillic letter U+0430, which looks like a Latin a. The
    // ASCII form tells the two apart.
    settings->setStructureCloudBaseURL(QStringLiteral("https://xn--pple-43d.com/v1"));
    // An acknowledgement stored in the decoded form no longer counts.
    settings->setCloudPrivacyAcknowledged(true);
    settings->setCloudPrivacyAcknowledgedHost(QStringLiteral("\u0430pple.com"));
    confirmAnswer = true;
    showPage();
    choose(QStringLiteral("settings.structureProvider"), QStringLiteral("cloud"));
    // The stored decoded form differs from the ASCII form as text, so the question is asked
    // although both mean the same host.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(
        alerts[0].informativeText.startsWith(QStringLiteral("Host: xn--pple-43d.com (\u0430pple.com).\n")))
        << qPrintable(alerts[0].informativeText);
    // The ASCII form replaces the old entry, so the next comparison with the same address
    // succeeds.
    EXPECT_EQ(settings->cloudPrivacyAcknowledgedHost(), QStringLiteral("xn--pple-43d.com"));
    EXPECT_EQ(settings->structureProviderStorage(), QStringLiteral("cloud"));
}

TEST_F(StructurePageTest, TheCloudPrivacyAlertReadsAsWrittenInEveryLanguage)
{
    struct Case {
        const char* language;
        QString baseURL;
        QString title;
        QString message;
        // Empty means that the alert has no confirm button, as in the three cases without a host.
        QString confirm;
        QString cancel;
    };
    // The texts are spelled out and not taken from SettingsTexts, so a change of wording there has
    // to be repeated here. Each language comes once with a host and once without.
    const Case cases[] = {
        { "zhCN", "https://api.example.com/v1", u"确认使用在线 AI？"_s,
            u"目标主机：api.example.com。\n听写原文会经 HTTPS 发送到该在线服务。确认后才会启用云端整理。"_s,
            u"确认并启用"_s, u"取消"_s },
        { "zhTW", "https://api.example.com/v1", u"確認使用線上 AI？"_s,
            u"目標主機：api.example.com。\n聽寫原文會經 HTTPS 傳送到該線上服務。確認後才會啟用雲端整理。"_s,
            u"確認並啟用"_s, u"取消"_s },
        { "en", "https://api.example.com/v1", u"Use Online AI?"_s,
            u"Host: api.example.com.\nYour dictation will be sent over HTTPS to this online service. Cloud "
            u"structuring stays off until you confirm."_s,
            u"Confirm & enable"_s, u"Cancel"_s },
        { "zhCN", "", u"确认使用在线 AI？"_s,
            u"请先填写有效的 HTTPS 服务地址。确认时会回显目标主机；更换主机后需重新确认。"_s, QString(),
            u"取消"_s },
        { "zhTW", "", u"確認使用線上 AI？"_s,
            u"請先填寫有效的 HTTPS 服務地址。確認時會回顯目標主機；更換主機後需重新確認。"_s, QString(),
            u"取消"_s },
        { "en", "", u"Use Online AI?"_s,
            u"Enter a valid HTTPS service URL first. Confirm echoes the host; changing the host requires a "
            u"new "
            u"confirmation."_s,
            QString(), u"Cancel"_s },
    };
    showPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.baseURL.isEmpty() ? " without a host" : " with a host"));
        // The page is not rebuilt between the cases: the alert takes its language and host from
        // the settings as they are when it is requested.
        settings->setAppLanguageRaw(QString::fromLatin1(c.language));
        settings->setStructureCloudBaseURL(c.baseURL);
        alerts.clear();
        // The question is requested directly. Through the provider menu, an empty address would
        // store the provider without asking, and the cases without a host would see no alert.
        view->requestCloudPrivacyConfirm(Target::shortRecording);
        settle();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message, c.title);
        EXPECT_EQ(alerts[0].informativeText, c.message);
        EXPECT_EQ(alerts[0].confirmTitle, c.confirm);
        EXPECT_EQ(alerts[0].cancelTitle, c.cancel);
    }
}

TEST_F(StructurePageTest, WithoutAHostTheAlertOffersOnlyCancelAndNothingIsStored)
{
    // The address names a host, but only https counts, so the alert is the one for no host.
    settings->setStructureCloudBaseURL(QStringLiteral("ftp://files.example.com"));
    // Even a confirming answer must store nothing when there is no host to confirm.
    confirmAnswer = true;
    showPage();
    view->requestCloudPrivacyConfirm(Target::shortRecording);
    settle();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].confirmTitle, QString());
    EXPECT_EQ(alerts[0].informativeText, SettingsTexts::cloudPrivacyAlertNoHost(AppLanguage::en));
    EXPECT_FALSE(settings->cloudPrivacyAcknowledged());
    EXPECT_EQ(settings->structureProviderStorage(), QStringLiteral("localHTTP"));
    EXPECT_EQ(view->pendingCloudPrivacyConfirm(), std::nullopt);
}

// ---- API keys ----

TEST_F(StructurePageTest, KeyCommitsStoreWhatWasTypedAndOnlyWhatChanged)
{
    // Put into the keyring before the page opens, so the page reads it into the draft.
    keyring.items[QStringLiteral("structureCloudAPIKey")] = QStringLiteral("sk-old");
    // The key is read only for a field the page shows, and the short field needs the online
    // provider.
    settings->setStructureProviderStorage(QStringLiteral("cloud"));
    showPage();
    ASSERT_EQ(view->structureAPIKeyDraft(), QStringLiteral("sk-old"));
    struct Case {
        const char* name;
        QString draft;
        bool announced;
        std::optional<QString> stored; // none: no item
    };
    // The cases run in order on one view, each starting from the key the last one left: "sk-old",
    // then " sk-new ", then no item, then "sk-third".
    const Case cases[] = {
        { "unchanged", "sk-old", false, "sk-old" },
        { "spaces are kept", " sk-new ", true, " sk-new " },
        { "empty removes the key", "", true, std::nullopt },
        { "a new key", "sk-third", true, "sk-third" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy announced(settings.get(), &AppSettings::objectWillChange);
        const int callsBefore = keyring.calls;
        view->setStructureAPIKeyDraft(c.draft);
        // Runs the event loop until this commit has ended; finishKeyWork() then waits for whatever
        // key work is left.
        QCoro::waitFor(view->commitStructureAPIKeyDraftIfNeeded());
        finishKeyWork();
        EXPECT_EQ(announced.count() > 0, c.announced);
        const auto item = keyring.items.find(QStringLiteral("structureCloudAPIKey"));
        // Missing and empty are kept apart: an item holding an empty string would not equal
        // nullopt, so clearing the field has to delete the item.
        EXPECT_EQ(item == keyring.items.end() ? std::nullopt : std::optional(item->second), c.stored);
        if (!c.announced) {
            EXPECT_EQ(keyring.calls, callsBefore) << "a draft nobody typed into asks the keyring nothing";
        }
        EXPECT_FALSE(view->structureAPIKeySaveFailed());
    }
}

TEST_F(StructurePageTest, AKeyTheKeyringRefusedIsFlaggedKeptAndRetried)
{
    showPage();
    // Turned off only after the page is open, so it is the write that fails here.
    keyring.available = false;
    view->setStructureAPIKeyDraft(QStringLiteral("sk-refused"));
    QCoro::waitFor(view->commitStructureAPIKeyDraftIfNeeded());
    finishKeyWork();
    EXPECT_TRUE(view->structureAPIKeySaveFailed());
    // The typed text survives the failure, which is what makes a retry possible without typing it
    // again.
    EXPECT_EQ(view->structureAPIKeyDraft(), QStringLiteral("sk-refused"));
    // The footer says so.
    EXPECT_NE(find<QWidget>(QStringLiteral("settings.apiKeyNotApplied")), nullptr);

    // The same draft again, once the keyring answers: stored, warning gone.
    keyring.available = true;
    // The draft has not changed since the refused commit, yet it has to be sent again: a failed
    // write must not count as stored.
    QCoro::waitFor(view->commitStructureAPIKeyDraftIfNeeded());
    finishKeyWork();
    EXPECT_FALSE(view->structureAPIKeySaveFailed());
    EXPECT_EQ(keyring.items[QStringLiteral("structureCloudAPIKey")], QStringLiteral("sk-refused"));
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.apiKeyNotApplied")), nullptr);

    // The long-session scope has its own flag.
    keyring.available = false;
    // The short flag was cleared just above, so the checks below show that a long failure raises
    // the long flag alone.
    view->setLongStructureAPIKeyDraft(QStringLiteral("sk-long"));
    QCoro::waitFor(view->commitLongStructureAPIKeyDraftIfNeeded());
    finishKeyWork();
    EXPECT_TRUE(view->longStructureAPIKeySaveFailed());
    EXPECT_FALSE(view->structureAPIKeySaveFailed());
}

// The empty key field of the online provider says which it is: no key is
// saved, the keyring has not answered (so whether one is saved is not
// known), or it refused; in each interface language. A key stored since
// ends the line.
TEST_F(StructurePageTest, AnEmptyKeyFieldSaysWhetherNoKeyIsSavedOrTheKeyringDidNotGiveIt)
{
    struct Case {
        const char* name;
        // Two ways to fail: without available no keyring answers at all, while with refuses one
        // answers and says no. They share a label but not its text.
        bool available;
        bool refuses;
        QString line;
        std::function<QString(AppLanguage)> text;
    };
    const QString notSaved = QStringLiteral("settings.apiKeyNotSaved.short");
    const QString notRead = QStringLiteral("settings.apiKeyNotRead.short");
    const Case cases[] = {
        { "no key saved", true, false, notSaved, &SettingsL10n::apiKeyNotSaved },
        { "no keyring answered", false, false, notRead, &SettingsL10n::apiKeyKeyringNotAnswered },
        { "the keyring refused", true, true, notRead,
            [](AppLanguage lang) {
                return SettingsL10n::apiKeyNotReadFromKeyring(lang, SettingsL10n::keyringRefused(lang));
            } },
    };
    settings->setStructureProviderStorage(QStringLiteral("cloud"));
    for (const Case& c : cases) {
        for (const AppLanguage lang : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
            SCOPED_TRACE(std::string(c.name) + " " + toString(lang).toStdString());
            // The old view is dropped and its leftovers settled before the keyring changes, so
            // none of its work runs under the next case's state.
            view.reset();
            settle();
            settings->setAppLanguageRaw(toString(lang));
            keyring.available = c.available;
            keyring.refuses = c.refuses;
            showPage();
            const auto* said = find<QLabel>(c.line);
            ASSERT_NE(said, nullptr);
            EXPECT_EQ(said->text(), c.text(lang));
            // Only one of the two labels may be there, since "no key is saved" would be a false
            // claim while the keyring has not given an answer.
            EXPECT_EQ(find<QLabel>(c.line == notSaved ? notRead : notSaved), nullptr);
            EXPECT_EQ(view->structureAPIKeyDraft(), QString());
        }
    }
    // The texts differ, and each language has its own.
    EXPECT_NE(SettingsL10n::apiKeyNotSaved(AppLanguage::en), SettingsL10n::apiKeyKeyringNotAnswered(AppLanguage::en));
    // Compares zhCN with zhTW and zhTW with en, so a text copied unchanged from its neighbour in
    // this order is noticed.
    for (const auto& text : { &SettingsL10n::apiKeyNotSaved, &SettingsL10n::apiKeyKeyringNotAnswered }) {
        EXPECT_NE(text(AppLanguage::zhCN), text(AppLanguage::zhTW));
        EXPECT_NE(text(AppLanguage::zhTW), text(AppLanguage::en));
    }

    settings->setAppLanguageRaw(QStringLiteral("en"));
    // The last case left a refusing keyring and the "not read" line on the page. The keyring now
    // answers, and storing a key has to remove that line without putting the "not saved" one in
    // its place.
    keyring.available = true;
    keyring.refuses = false;
    view->setStructureAPIKeyDraft(QStringLiteral("sk-typed"));
    QCoro::waitFor(view->commitStructureAPIKeyDraftIfNeeded());
    finishKeyWork();
    settle();
    EXPECT_EQ(keyring.items[QStringLiteral("structureCloudAPIKey")], QStringLiteral("sk-typed"));
    EXPECT_EQ(find<QLabel>(notRead), nullptr);
    EXPECT_EQ(find<QLabel>(notSaved), nullptr);
}

TEST_F(StructurePageTest, AShortProviderChangeStoresTheTypedKeyFirstALongOneDoesNot)
{
    settings->setUseSeparateLongSessionStructureAI(true);
    settings->setLongSessionStructureProviderStorage(QStringLiteral("cloud"));
    showPage();
    // Both drafts are typed but not committed, so whatever reaches the keyring later was put there
    // by the provider change or by hiding the view.
    view->setStructureAPIKeyDraft(QStringLiteral("sk-short"));
    view->setLongStructureAPIKeyDraft(QStringLiteral("sk-long"));
    choose(QStringLiteral("settings.structureProvider"), QStringLiteral("cloud"));
    // Read without finishKeyWork(): the typed key is stored by the time the choice has been made.
    EXPECT_EQ(keyring.items[QStringLiteral("structureCloudAPIKey")], QStringLiteral("sk-short"));
    EXPECT_EQ(settings->structureProviderStorage(), QStringLiteral("cloud"));
    choose(QStringLiteral("settings.longSessionStructureProvider"), QStringLiteral("localHTTP"));
    EXPECT_EQ(settings->longSessionStructureProviderStorage(), QStringLiteral("localHTTP"));
    // Leaving the online provider for long recordings stores nothing, so no item exists yet; the
    // draft itself is kept for later.
    EXPECT_EQ(keyring.items.count(QStringLiteral("longSessionStructureCloudAPIKey")), 0u);
    // Hiding the view keeps what was typed.
    view->hide();
    finishKeyWork();
    EXPECT_EQ(keyring.items[QStringLiteral("longSessionStructureCloudAPIKey")], QStringLiteral("sk-long"));
}

TEST_F(StructurePageTest, SeparateModelsSeedTheLongConnectionAndReloadItsDraft)
{
    // Saved only under the short scope's name, so a long key found later must have been copied.
    keyring.items[QStringLiteral("structureCloudAPIKey")] = QStringLiteral("sk-shared");
    settings->setStructureCloudBaseURL(QStringLiteral("https://api.example.com/v1"));
    settings->setCloudPrivacyAcknowledged(true);
    settings->setCloudPrivacyAcknowledgedHost(QStringLiteral("api.example.com"));
    // The long scope's own provider, shown once the models are separate.
    settings->setLongSessionStructureProviderStorage(QStringLiteral("cloud"));
    showPage();
    // Before the models are separate, the long scope has no key and its draft is empty.
    EXPECT_EQ(view->longStructureAPIKeyDraft(), QString());
    auto* separate = find<QCheckBox>(QStringLiteral("settings.separateStructureModels"));
    ASSERT_NE(separate, nullptr);
    separate->click();
    // The copied key goes through the keyring, so this wait is needed before the item and the
    // reloaded draft are checked.
    finishKeyWork();
    EXPECT_TRUE(settings->useSeparateLongSessionStructureAI());
    EXPECT_EQ(settings->longSessionStructureCloudBaseURL(), QStringLiteral("https://api.example.com/v1"));
    EXPECT_TRUE(settings->longSessionCloudPrivacyAcknowledged());
    EXPECT_EQ(keyring.items[QStringLiteral("longSessionStructureCloudAPIKey")], QStringLiteral("sk-shared"));
    // The draft has to be read again after the copy; if it stayed empty, the field would hide the
    // key just saved.
    EXPECT_EQ(view->longStructureAPIKeyDraft(), QStringLiteral("sk-shared"));
    EXPECT_NE(find<QWidget>(kLongScope), nullptr);
}

// Only a key field the page shows asks the keyring for its key: another
// page, or the local provider, asks nothing; the text cleanup page with the
// online provider asks for that scope's key alone.
TEST_F(StructurePageTest, OnlyTheKeyFieldsThePageShowsReadTheKeyring)
{
    struct Case {
        const char* name;
        std::optional<SettingsNavigationDestination> page;
        QString shortProvider;
        bool separate;
        QString longProvider;
        // One read for each key field shown: the short one when its provider is online, the long
        // one when the models are separate and its provider is online. In the second case the long
        // provider is "cloud" but the models are shared, so the count is 0.
        int reads;
    };
    const Case cases[] = {
        { "general page, online provider", std::nullopt, "cloud", true, "cloud", 0 },
        { "local provider", SettingsNavigationDestination::structure, "localHTTP", false, "cloud", 0 },
        { "local for both scopes", SettingsNavigationDestination::structure, "localHTTP", true, "localHTTP", 0 },
        { "online short dictation", SettingsNavigationDestination::structure, "cloud", false, "cloud", 1 },
        { "online long recordings only", SettingsNavigationDestination::structure, "localHTTP", true, "cloud", 1 },
        { "both online", SettingsNavigationDestination::structure, "cloud", true, "cloud", 2 },
    };
    // Marks the long connection as already set up, so no copying of the short key adds reads to
    // the counts.
    settings->setLongSessionStructureCloudConnectionSeeded(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        settle();
        settings->setStructureProviderStorage(c.shortProvider);
        settings->setUseSeparateLongSessionStructureAI(c.separate);
        settings->setLongSessionStructureProviderStorage(c.longProvider);
        // The counter runs on through all the cases, so each compares the difference. It is taken
        // after the old view has gone and before the new one exists.
        const int before = keyring.readsStarted.load();
        SettingsViewServices s = services();
        // Built by hand because the case chooses the page the view opens on.
        view = std::make_unique<SettingsView>(*settings, std::move(s), true, c.page, false);
        view->resize(900, 900);
        showPage();
        EXPECT_EQ(keyring.readsStarted.load() - before, c.reads);
    }
    // Coming to the page reads the key of the field it shows.
    view.reset();
    settle();
    settings->setStructureProviderStorage(QStringLiteral("cloud"));
    settings->setUseSeparateLongSessionStructureAI(false);
    keyring.items[QStringLiteral("structureCloudAPIKey")] = QStringLiteral("sk-saved");
    const int before = keyring.readsStarted.load();
    view = std::make_unique<SettingsView>(*settings, services(), true, std::nullopt, false);
    showPage();
    // The general page has no key field, so showing it reads nothing even with an online provider.
    EXPECT_EQ(keyring.readsStarted.load(), before);
    view->selectSection(SettingsSection::structure);
    finishKeyWork();
    // Exactly one read for the one field now shown; the shared models leave the long field out.
    EXPECT_EQ(keyring.readsStarted.load(), before + 1);
    EXPECT_EQ(view->structureAPIKeyDraft(), QStringLiteral("sk-saved"));
}

// A keyring that does not answer holds nothing of the view: the card says
// so while the read waits, the failure the store knows answers meanwhile,
// the view goes at once and its settings right after it, a key typed and
// not yet submitted is handed to the keyring, and the read, let go later,
// ends by itself.
TEST_F(StructurePageTest, AViewGoesAtOnceWhileTheKeyringHoldsItsRead)
{
    settings->setStructureProviderStorage(QStringLiteral("cloud"));
    // One failed read on purpose: the store then knows a failure it can report while the next read
    // is held. It is also the first of the reads counted below.
    keyring.available = false;
    EXPECT_EQ(settings->structureCloudAPIKeyStorage(), QString());
    keyring.available = true;
    keyring.holdReads();
    makePage();
    show();
    // Above 1 because the failed read was the first; the view's own read is the second, and it is
    // now held.
    ASSERT_TRUE(waitUntil([this] { return keyring.readsStarted.load() > 1; }));
    // Said on the card after a moment, in the interface's language.
    ASSERT_TRUE(waitUntil([this] {
        settle();
        const auto* said = find<QLabel>(QStringLiteral("settings.apiKeyNotRead.short"));
        return said && said->text() == SettingsL10n::apiKeyKeyringNotAnswered(AppLanguage::en);
    }));
    QElapsedTimer asked;
    asked.start();
    // Has to be answered from what is already known and not by joining the held read. The limit of
    // 5000 ms is wide, since it tells waiting from not waiting and does not measure speed.
    EXPECT_TRUE(settings->cloudAPIKeyReadFailure(false).has_value());
    EXPECT_LT(asked.elapsed(), 5000);

    // A provider chosen meanwhile is taken at once: a draft nobody typed
    // into has nothing to store first.
    for (const QString& provider : { QStringLiteral("localHTTP"), QStringLiteral("cloud") }) {
        // Looked up in each pass, since the page may replace the picker after a provider change.
        SettingsSelectPicker* menu = picker(QStringLiteral("settings.structureProvider"));
        ASSERT_NE(menu, nullptr);
        // The signal is emitted directly and the setting is checked on the next line, with no
        // event loop in between, so the provider has to be taken during the emit.
        Q_EMIT menu->valueChosen(provider);
        EXPECT_EQ(settings->structureProviderStorage(), provider);
        settle();
    }
    EXPECT_EQ(keyring.readsStarted.load(), 2) << "no second read while the first waits";

    // Typed but never committed, so only the destruction of the view can hand it to the keyring.
    view->setStructureAPIKeyDraft(QStringLiteral("sk-typed"));
    QElapsedTimer going;
    going.start();
    // The view was built on a reference to the settings, so it has to go first.
    view.reset();
    settings.reset();
    const qint64 took = going.elapsed();
    std::cout << "[ measured ] the view and its settings went in " << took << " ms with the read held\n";
    EXPECT_LT(took, 5000) << "the view waited for the keyring";
    // The one finished read is the failed one from the start; the view's read is still held while
    // both objects are already gone.
    EXPECT_EQ(keyring.readsFinished.load(), 1) << "the held read has not ended";

    keyring.releaseReads();
    // Two reads have now finished, the failed one and the released one.
    ASSERT_TRUE(waitUntil([this] { return keyring.readsFinished.load() == 2; }));
    // The single change is the key handed over by the view. It completes after the view and its
    // settings are gone, so it may depend on neither.
    ASSERT_TRUE(waitUntil([this] { return keyring.changesFinished.load() == 1; }));
    EXPECT_EQ(keyring.items[QStringLiteral("structureCloudAPIKey")], QStringLiteral("sk-typed"));
}

TEST_F(StructurePageTest, NewerDraftsWinOverOlderCommitsStillRunning)
{
    showPage();
    // Several commits in flight at once, as Return and a focus change make.
    for (const QString& draft : { QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abc") }) {
        // Each pass replaces the draft while earlier commits may still be running. If an older
        // commit could write last, "a" or "ab" would remain in place of "abc".
        view->setStructureAPIKeyDraft(draft);
        (void)view->commitStructureAPIKeyDraftIfNeeded();
    }
    finishKeyWork();
    EXPECT_EQ(keyring.items[QStringLiteral("structureCloudAPIKey")], QStringLiteral("abc"));
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// The page's keyring work through the real keyring, from its worker thread:
// ctest runs this under a session keyring of its own.
TEST(StructureRealKeyring, TheDraftIsReadAndCommittedThroughTheSessionKeyring)
{
    // Any value other than "1", or none at all, skips the test, so an ordinary run does not write
    // to the user's own keyring.
    if (qEnvironmentVariable("VELMORA_REAL_KEYRING") != u"1")
        GTEST_SKIP() << "runs only under its own keyring session";
    KeyringCredentialStore keyring;
    const QString name = QStringLiteral("structureCloudAPIKey");
    // Written directly before the view exists, so the draft the view shows later must have come
    // from the keyring.
    ASSERT_TRUE(keyring.write(name, QStringLiteral("sk-before")));

    // The locals are destroyed in reverse order, so the keyring, clock and defaults outlast the
    // settings and the view that use them.
    test::ScopedTestHome home;
    test::FakeClock clock;
    NotificationCenter notifications;
    UserDefaults defaults(home.configHome() + QStringLiteral("/velmora-defaults.json"), clock);
    CloudApiKeyStore apiKeys(&keyring);
    AppSettings settings(defaults, apiKeys);
    settings.setAppLanguageRaw(QStringLiteral("en"));
    settings.setStructureProviderStorage(QStringLiteral("cloud"));
    // Only these three services are filled in; the rest keep their defaults, as the key field is
    // all this test uses.
    SettingsViewServices services;
    services.notifications = &notifications;
    services.defaults = &defaults;
    services.clock = &clock;
    auto view = std::make_unique<SettingsView>(
        settings, std::move(services), true, SettingsNavigationDestination::structure, false);
    view->show();
    // The key is read on a worker thread, so the draft fills in some time after the view is shown.
    ASSERT_TRUE(test::waitUntil([&] { return view->structureAPIKeyDraft() == u"sk-before"; }));

    // The text outside ASCII shows that a key passes through the keyring without losing its
    // encoding.
    view->setStructureAPIKeyDraft(QStringLiteral("sk-テスト-after"));
    QCoro::waitFor(view->commitStructureAPIKeyDraftIfNeeded());
    EXPECT_FALSE(view->structureAPIKeySaveFailed());
    // The outer result says whether the read worked, the inner optional whether there is an item,
    // so a missing item compares as an empty string and fails the check.
    const auto stored = keyring.read(name);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value_or(QString()), QStringLiteral("sk-テスト-after"));
    view->hide();
    // Hiding can start more key work, so the count has to reach zero before the view is destroyed
    // and the item is removed; a late write could bring the item back.
    ASSERT_TRUE(test::waitUntil([&] { return view->runningStructureKeyWork() == 0; }));
    view.reset();
    // Removes the test's item again, and checks that the real keyring reports the removal as done.
    EXPECT_TRUE(keyring.remove(name));
}

} // namespace
} // namespace velmora
