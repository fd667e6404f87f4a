/*
 * Tests the recognition settings in three layers: row widgets and text helpers, then the functions
 * that compute menus, selection writes and row states, then the whole page. The middle layer gets
 * readiness as callbacks and row inputs as plain structs, so no model has to be on disk. The page
 * tests instead put files and settings in place, build the page with makePage, and look widgets up
 * by object name. Tags such as "whisper:medium" join the layers: they are the menu values, the
 * argument of a selection write and the key for readiness. Tables of cases share one settings
 * object, so each pass stores its own values before it checks.
 */
#include "RecognitionPageFixture.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/audio/TrovikError.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrModelManager.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"
#include "VelmoraTrovik/settingsui/SettingsModelRowPieces.h"
#include "VelmoraTrovik/settingsui/SettingsRecognitionChoices.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include "support/FakeExecutable.h"

#include <QDir>
#include <QFile>
#include <QStandardItemModel>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

namespace Choices = SettingsRecognitionChoices;
using Interruption = QwenAsrModelManager::DownloadInterruption;
using Trailing = Choices::RowState::Trailing;
using State = WhisperModelIntegrityState;

using test::kWhisperModelBytes;
using test::RecognitionPageTest;

} // namespace

namespace SettingsRecognitionChoices {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// RowState; that is why the unnamed namespace closes before it and opens again after it. Without
// it, a failed comparison of two rows could print little more than bytes. An unset pill or status
// prints as "-", and pillSuccess false prints "danger" even when there is no pill.
void PrintTo(const RowState& r, std::ostream* out)
{
    *out << "{" << r.title.toStdString() << (r.emphasised ? " (selected)" : "") << ", pill "
         << r.pill.value_or(QStringLiteral("-")).toStdString() << (r.pillSuccess ? " ok" : " danger")
         << ", status " << r.status.value_or(QStringLiteral("-")).toStdString()
         << (r.statusDanger ? " danger" : " muted") << ", trailing " << int(r.trailing) << " "
         << r.buttonTitle.toStdString() << (r.buttonEnabled ? "" : " disabled")
         << (r.followsManagerProgress ? ", follows progress" : "") << "}";
}
} // namespace SettingsRecognitionChoices

namespace {

// ---- Shared pieces ----

TEST(SettingsModelRowPieces, ProgressClampsToWholePercentsWithHalvesAwayFromZero)
{
    // The percent and the bar are expected apart because only the percent is rounded. A fraction
    // of 0.004 reads as 0% while the bar still fills to 0.004.
    struct Case {
        double fraction;
        qint64 percent;
        double bar;
    };
    // NaN compares false with every number, so a clamp made of plain comparisons can let it
    // through; here it has to end at 0, while infinity ends at a full bar.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 0.125 and 0.625 have exact binary forms, so times 100 they are true ties, 12.5 and 62.5.
    // Rounding halves away from zero gives 13 and 63, where rounding halves to even would give 12
    // and 62.
    for (const Case& c : { Case { 1.2, 100, 1.0 }, Case { -0.1, 0, 0.0 }, Case { nan, 0, 0.0 },
             Case { inf, 100, 1.0 }, Case { 0.125, 13, 0.125 }, Case { 0.625, 63, 0.625 },
             Case { 0.004, 0, 0.004 }, Case { 0.42, 42, 0.42 } }) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(SettingsModelRowPieces::progressPercent(c.fraction), c.percent);
        EXPECT_DOUBLE_EQ(SettingsModelRowPieces::clampedProgress(c.fraction), c.bar);
        // The widget is built from the raw fraction, not from the clamped one, so it must clamp by
        // itself and show the same percent in its text and in its accessible name.
        ModelDownloadProgressChrome chrome(c.fraction, AppLanguage::en);
        EXPECT_EQ(chrome.percentText(), QString::number(c.percent) + u'%');
        EXPECT_EQ(chrome.accessibleName(),
            QStringLiteral("Download progress ") + QString::number(c.percent) + u'%');
    }
}

TEST(SettingsModelRowPieces, ProgressWithoutAFractionOnlySpinsAndCanTurnIntoABar)
{
    ModelDownloadProgressChrome chrome(std::nullopt, AppLanguage::zhTW);
    // isVisible is true only once the top-level widget is shown too, so without this call the
    // spinner check would fail whatever the widget had set up.
    chrome.show();
    auto* spinner = chrome.findChild<VLSpinner*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_EQ(chrome.shownPercent(), std::nullopt);
    // With no fraction known there must be no text either: an early "0%" would claim a progress
    // that nobody has measured.
    for (QLabel* label : chrome.findChildren<QLabel*>())
        EXPECT_FALSE(label->isVisible());

    // The same widget goes from spinning to measured progress, and the checks follow at once with
    // no event loop in between, so setProgress has to switch the parts before it returns.
    chrome.setProgress(0.5);
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_EQ(chrome.shownPercent(), 50);
    EXPECT_EQ(chrome.accessibleName(), QStringLiteral("下載進度 50%"));
}

TEST(SettingsModelRowPieces, SizeBadgeSpellsTheApproximationForTheLanguage)
{
    // The sign for "about" is rewritten in both directions: "~" becomes the Chinese word plus a
    // space, and the Chinese word becomes "~" for English.
    struct Case {
        const char16_t* text;
        AppLanguage language;
        const char16_t* shown;
    };
    // The case with two sizes covers two edges at once: the first sign has no space after it, the
    // second has one, and both must turn into a bare "~", not just the first match. Text without a
    // sign, and empty text, come back unchanged.
    for (const Case& c : {
             Case { u"~713 MB", AppLanguage::zhCN, u"约 713 MB" },
             Case { u"~713 MB", AppLanguage::zhTW, u"約 713 MB" },
             Case { u"~713 MB", AppLanguage::en, u"~713 MB" },
             Case { u"约 713 MB", AppLanguage::en, u"~713 MB" },
             Case { u"约713 MB 约 1 GB", AppLanguage::en, u"~713 MB ~1 GB" },
             Case { u"约 713 MB", AppLanguage::zhCN, u"约 713 MB" },
             Case { u"4.5 GB", AppLanguage::zhCN, u"4.5 GB" },
             Case { u"4.5 GB", AppLanguage::en, u"4.5 GB" },
             Case { u"", AppLanguage::zhCN, u"" },
         }) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(SettingsModelRowPieces::sizeBadgeText(text, c.language), QString::fromUtf16(c.shown));
    }
    // No parent is passed for the badge, so the unique_ptr takes ownership and deletes it when the
    // test ends.
    std::unique_ptr<QWidget> badge(
        SettingsModelRowPieces::modelSizeBadge(QStringLiteral("~713 MB"), AppLanguage::zhCN));
    EXPECT_EQ(badge->accessibleName(), QStringLiteral("体积 约 713 MB"));
}

// ---- Menus and selection writes, over real settings ----

class RecognitionChoicesTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one starts with its own settings over
    // a defaults file below its scoped home.
    RecognitionChoicesTest()
    {
        defaults
            = std::make_unique<UserDefaults>(home.configHome() + QStringLiteral("/defaults.json"), clock);
        settings = std::make_unique<AppSettings>(*defaults);
    }

    // Ready models named by their tags.
    static Choices::Readiness ready(QSet<QString> tags)
    {
        // Both callbacks outlive this function, so they share one heap copy of the set instead of
        // referring to the parameter. Each turns its variant or tier into a tag first, which lets
        // a test name ready models by the same strings that the menus use.
        auto shared = std::make_shared<QSet<QString>>(std::move(tags));
        return { [shared](QwenAsrModelVariant v) { return shared->contains(Choices::tag(v)); },
            [shared](WhisperModelTier t) { return shared->contains(Choices::tag(t)); } };
    }

    static QSet<QString> allLocalTags()
    {
        // System dictation is not in this set, since it has no model. Cases that pass the full set
        // show that an outcome other than a write is not caused by a missing download.
        QSet<QString> tags;
        for (QwenAsrModelVariant v : kAllQwenAsrModelVariants)
            tags.insert(Choices::tag(v));
        for (WhisperModelTier t : kAllWhisperModelTiers)
            tags.insert(Choices::tag(t));
        return tags;
    }

    // Everything stored that a selection can touch.
    QStringList stored() const
    {
        // The order is a contract with the "before" and "after" lists in the selection test, which
        // are compared by position: engine, recognizer id, Qwen variant and Whisper tier for short
        // dictation, then engine, variant and tier for long sessions. A new entry here needs one
        // in each of those lists.
        return { settings->deliveryEngineStorage(), settings->shortDictationRecognizerIDStorage(),
            settings->qwenAsrModelVariantStorage(), settings->whisperModelTierStorage(),
            settings->longSessionDeliveryEngineStorage(), settings->longSessionQwenModelVariantStorage(),
            settings->longSessionWhisperModelTierStorage() };
    }

    // The order of these members matters. The defaults are built from the home's path and the
    // clock, and the settings from the defaults; destruction runs in reverse, so the settings go
    // first and nothing they were built on is gone before them.
    test::ScopedTestHome home;
    test::FakeClock clock;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppSettings> settings;
};

TEST_F(RecognitionChoicesTest, MenusFollowEngineReadinessLanguageAndStoredTier)
{
    // The enabled sets are written out instead of the disabled ones because they are short; the
    // loop subtracts them from the full menu to get the values it expects to be disabled.
    struct Case {
        const char* name;
        AppLanguage language;
        QString shortEngine, shortVariant, shortTier, longEngine, longVariant, longTier;
        QSet<QString> readyTags;
        QString shortTag, longTag;
        QSet<QString> shortEnabled; // besides these, every option is disabled
        QSet<QString> longEnabled;
    };
    const QString apple = Choices::kAppleTag;
    const QString qFull = QStringLiteral("qwen3Asr:full"), qQ4 = QStringLiteral("qwen3Asr:q4"),
                  qB06 = QStringLiteral("qwen3Asr:b06q4");
    const QString wSmall = QStringLiteral("whisper:small"), wMedium = QStringLiteral("whisper:medium"),
                  wTurbo = QStringLiteral("whisper:largeV3Turbo"), wLarge = QStringLiteral("whisper:largeV3");
    // An option is enabled when its model is ready or when it is the current choice. In the
    // Traditional Chinese case q4, small and largeV3Turbo are ready. The long scope stores b06q4,
    // which is not ready, so its menu enables those three plus b06q4; the short scope stores q4,
    // which is among the three already. System dictation has no model, so only being the current
    // choice enables it.
    const std::vector<Case> cases {
        { "nothing installed, system dictation current", AppLanguage::en, "apple", "full", "small",
            "qwen3Asr", "full", "small", {}, apple, qFull, { apple }, { qFull } },
        { "Chinese keeps every Whisper tier, not only the stored one", AppLanguage::zhCN, "whisper", "full",
            "medium", "whisper", "full", "largeV3", {}, wMedium, wLarge, { wMedium }, { wLarge } },
        { "ready models are enabled; system dictation is not when left", AppLanguage::zhTW, "qwen3Asr", "q4",
            "small", "qwen3Asr", "b06q4", "small", { qQ4, wSmall, wTurbo }, qQ4, qB06,
            { qQ4, wSmall, wTurbo }, { qB06, qQ4, wSmall, wTurbo } },
        { "unknown stored tier and variant read as small and full", AppLanguage::en, "whisper", "bogus",
            "tiny", "qwen3Asr", "bogus", "tiny", { qFull }, wSmall, qFull, { wSmall, qFull }, { qFull } },
        { "lenient variant spelling; unknown engine text reads as Whisper", AppLanguage::en, "something",
            "4BIT", "small", "other", "0.6b-4bit", "small", allLocalTags(), wSmall, qB06, allLocalTags(),
            allLocalTags() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All six values are stored in each pass because the settings object is shared; a value
        // left out would carry over from the case before.
        settings->setDeliveryEngineStorage(c.shortEngine);
        settings->setQwenAsrModelVariantStorage(c.shortVariant);
        settings->setWhisperModelTierStorage(c.shortTier);
        settings->setLongSessionDeliveryEngineStorage(c.longEngine);
        settings->setLongSessionQwenModelVariantStorage(c.longVariant);
        settings->setLongSessionWhisperModelTierStorage(c.longTier);
        const Choices::Readiness readiness = ready(c.readyTags);

        EXPECT_EQ(Choices::shortSelectionTag(*settings), c.shortTag);
        EXPECT_EQ(Choices::longSelectionTag(*settings), c.longTag);

        const QList<SettingsBindings::Option> shortMenu = Choices::shortOptions(c.language, readiness);
        const QList<SettingsBindings::Option> longMenu = Choices::longOptions(c.language, readiness);
        QStringList shortValues, longValues;
        for (const auto& o : shortMenu)
            shortValues << o.value;
        for (const auto& o : longMenu)
            longValues << o.value;
        // Comparing lists fixes the order and rules out duplicates, which the set comparisons
        // further down cannot do. The long menu is the short one without system dictation.
        EXPECT_EQ(shortValues, (QStringList { apple, qFull, qQ4, qB06, wSmall, wMedium, wTurbo, wLarge }));
        EXPECT_EQ(longValues, (QStringList { qFull, qQ4, qB06, wSmall, wMedium, wTurbo, wLarge }));

        // A label carries the suffix exactly when its model is not ready.
        const QString suffix = SettingsTexts::notDownloadedSuffix(c.language);
        // This rule is checked on the long menu only. The short menu also holds system dictation,
        // which is in no ready set but whose label ends in its own remark about Linux, not in the
        // download suffix.
        for (const auto& o : longMenu)
            EXPECT_EQ(o.label.endsWith(suffix), !c.readyTags.contains(o.value)) << o.label.toStdString();

        // Subtracting the enabled values from the whole menu also catches a value that is wrongly
        // enabled, not just one that is wrongly disabled.
        QSet<QString> shortAll(shortValues.begin(), shortValues.end());
        QSet<QString> longAll(longValues.begin(), longValues.end());
        EXPECT_EQ(Choices::shortDisabledValues(*settings, readiness), shortAll - c.shortEnabled);
        EXPECT_EQ(Choices::longDisabledValues(*settings, readiness), longAll - c.longEnabled);
    }
}

TEST_F(RecognitionChoicesTest, OptionLabelsNameEngineModelAndMissingDownloadInEachLanguage)
{
    const Choices::Readiness none = ready({});
    const QList<SettingsBindings::Option> zh = Choices::shortOptions(AppLanguage::zhCN, none);
    // The indices follow the menu order: 0 is system dictation, 1 to 3 are the Qwen builds and 4
    // to 7 the Whisper tiers. Reordering the menu breaks these checks even when each label is
    // still right. Entry 1 shows that the suffix is added after a title that already ends in
    // brackets.
    EXPECT_EQ(zh[0].label, QStringLiteral("系统听写（Linux 上不可用）"));
    EXPECT_EQ(zh[1].label, QStringLiteral("Qwen · 完整 1.7B（默认）（未下载）"));
    EXPECT_EQ(zh[5].label, QStringLiteral("Whisper · medium · 质量（未下载）"));
    const QList<SettingsBindings::Option> en
        = Choices::shortOptions(AppLanguage::en, ready({ QStringLiteral("whisper:largeV3Turbo") }));
    EXPECT_EQ(en[0].label, QStringLiteral("System dictation (not available on Linux)"));
    EXPECT_EQ(en[3].label, QStringLiteral("Qwen · 0.6B 4bit · smallest (not downloaded)"));
    // Index 6 is the one model passed as ready, so its label has no suffix, while entry 3 in the
    // same menu keeps it.
    EXPECT_EQ(en[6].label, QStringLiteral("Whisper · large-v3-turbo · recommended"));
    EXPECT_EQ(Choices::shortOptions(AppLanguage::zhTW, none)[7].label,
        QStringLiteral("Whisper · large-v3 · 最高質量（未下載）"));
}

TEST_F(RecognitionChoicesTest, ASelectionWritesOnlyAReadyModelOfItsOwnMenu)
{
    struct Case {
        const char* name;
        bool longMenu;
        QString tag;
        QSet<QString> readyTags;
        // "refused" is for a model of this menu that is not ready. "ignored" is for a tag that
        // cannot be picked at all: an unknown tier or engine, or system dictation when it is not
        // the current short choice. Both leave all stored values as they were.
        Choices::SelectionWrite outcome;
        // deliveryEngine, recognizer id, short variant, short tier, long engine, long variant, long tier
        QStringList after;
    };
    using W = Choices::SelectionWrite;
    // The short and long scopes hold different Whisper tiers, medium and largeV3, so a write that
    // lands in the wrong scope shows up in the comparison.
    const QStringList before { "qwen3Asr", "qwen3Asr", "full", "medium", "qwen3Asr", "full", "largeV3" };
    // A short selection writes the engine, the recognizer id and the model of that engine, and
    // leaves the other engine's model alone. Picking "whisper:largeV3Turbo" turns the first two
    // entries into "whisper" and the tier from medium into largeV3Turbo, while the Qwen variant
    // stays "full". A long selection changes only the last three entries; that scope has no
    // recognizer id.
    const std::vector<Case> cases {
        { "ready Qwen build", false, "qwen3Asr:q4", { "qwen3Asr:q4" }, W::written,
            { "qwen3Asr", "qwen3Asr", "q4", "medium", "qwen3Asr", "full", "largeV3" } },
        { "Qwen build not ready", false, "qwen3Asr:q4", {}, W::refused, before },
        { "ready Whisper tier keeps the Qwen choice", false, "whisper:largeV3Turbo",
            { "whisper:largeV3Turbo" }, W::written,
            { "whisper", "whisper", "full", "largeV3Turbo", "qwen3Asr", "full", "largeV3" } },
        { "Whisper tier not ready", false, "whisper:small", { "qwen3Asr:q4" }, W::refused, before },
        { "unknown tier", false, "whisper:tiny", allLocalTags(), W::ignored, before },
        { "system dictation cannot be chosen here", false, "apple", allLocalTags(), W::ignored, before },
        { "unknown tag", false, "cloud:x", allLocalTags(), W::ignored, before },
        { "long: system dictation is no option", true, "apple", allLocalTags(), W::ignored, before },
        { "long: ready Whisper tier", true, "whisper:small", { "whisper:small" }, W::written,
            { "qwen3Asr", "qwen3Asr", "full", "medium", "whisper", "full", "small" } },
        { "long: Qwen build not ready", true, "qwen3Asr:b06q4", { "whisper:small" }, W::refused, before },
        { "long: ready Qwen build", true, "qwen3Asr:b06q4", { "qwen3Asr:b06q4" }, W::written,
            { "qwen3Asr", "qwen3Asr", "full", "medium", "qwen3Asr", "b06q4", "largeV3" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A written case leaves its values behind, so all seven are put back before each pass.
        settings->setDeliveryEngineStorage(before[0]);
        settings->setShortDictationRecognizerIDStorage(before[1]);
        settings->setQwenAsrModelVariantStorage(before[2]);
        settings->setWhisperModelTierStorage(before[3]);
        settings->setLongSessionDeliveryEngineStorage(before[4]);
        settings->setLongSessionQwenModelVariantStorage(before[5]);
        settings->setLongSessionWhisperModelTierStorage(before[6]);
        int announcements = 0;
        // The signal is connected after the values are put back, so those writes are not counted
        // as announcements of the selection.
        const QMetaObject::Connection counting = QObject::connect(
            settings.get(), &AppSettings::objectWillChange, [&announcements] { ++announcements; });
        const Choices::SelectionWrite outcome = c.longMenu
            ? Choices::writeLongSelection(*settings, c.tag, ready(c.readyTags))
            : Choices::writeShortSelection(*settings, c.tag, ready(c.readyTags));
        // The lambda holds a reference to a counter that ends with this pass, while the settings
        // live on. Left connected, the next pass's setters would write through a dangling
        // reference.
        QObject::disconnect(counting);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(stored(), c.after);
        // Only zero against more than zero is checked, because one selection may store several
        // settings and how many signals that gives is not part of the rule. A refused or ignored
        // choice must stay silent.
        EXPECT_EQ(announcements > 0, outcome == W::written);
    }
}

TEST_F(RecognitionChoicesTest, SystemDictationCanBeKeptWhileItIsTheCurrentChoice)
{
    // The current engine decides here. With Qwen stored, the same tag is ignored; with "apple"
    // stored, choosing it again counts as written and the option stays enabled, although the
    // readiness passed in knows no model at all.
    settings->setDeliveryEngineStorage(QStringLiteral("apple"));
    EXPECT_EQ(Choices::writeShortSelection(*settings, Choices::kAppleTag, ready({})),
        Choices::SelectionWrite::written);
    EXPECT_EQ(settings->deliveryEngineStorage(), QStringLiteral("apple"));
    EXPECT_FALSE(Choices::shortDisabledValues(*settings, ready({})).contains(Choices::kAppleTag));
}

TEST_F(RecognitionChoicesTest, TheEnvironmentOverrideShowsAndAChoiceStillWritesTheStoredSettings)
{
    AppSettingsEnvironment environment = AppSettingsEnvironment::system();
    // Only the variable lookup is replaced; the rest of the environment stays as the system gives
    // it. The value has spaces around it on purpose, and the checks below pass only if they are
    // ignored.
    environment.variable = [](const QString& name) -> std::optional<QString> {
        if (name == u"VELMORA_DELIVERY_ENGINE")
            return QStringLiteral(" whisper ");
        return std::nullopt;
    };
    CloudApiKeyStore keys;
    AppSettings overridden(*defaults, keys, environment);
    // The stored engines differ from the override in both scopes, and the two tiers differ from
    // each other, so the checks can tell where each part of a tag comes from.
    overridden.setDeliveryEngineStorage(QStringLiteral("apple"));
    overridden.setWhisperModelTierStorage(QStringLiteral("medium"));
    overridden.setLongSessionDeliveryEngineStorage(QStringLiteral("qwen3Asr"));
    overridden.setLongSessionWhisperModelTierStorage(QStringLiteral("largeV3"));
    // The override replaces the engine of both scopes but not the model: each scope still supplies
    // its own stored tier, medium for short dictation and largeV3 for long sessions.
    EXPECT_EQ(Choices::shortSelectionTag(overridden), QStringLiteral("whisper:medium"));
    EXPECT_EQ(Choices::longSelectionTag(overridden), QStringLiteral("whisper:largeV3"));

    EXPECT_EQ(
        Choices::writeShortSelection(overridden, QStringLiteral("qwen3Asr:q4"), ready({ "qwen3Asr:q4" })),
        Choices::SelectionWrite::written);
    EXPECT_EQ(overridden.deliveryEngineStorage(), QStringLiteral("qwen3Asr"));
    EXPECT_EQ(overridden.qwenAsrModelVariantStorage(), QStringLiteral("q4"));
    // The choice reached the settings, yet the override still wins when the selection is read, so
    // the tag stays at Whisper. A caller must not take an unchanged tag as a sign that the write
    // failed.
    EXPECT_EQ(Choices::shortSelectionTag(overridden), QStringLiteral("whisper:medium"));
}

TEST_F(RecognitionChoicesTest, PendingDownloadsAskForTheStoredModelOfEachScope)
{
    struct Case {
        const char* name;
        QString shortEngine, longEngine;
        QSet<QString> readyTags;
        Choices::PendingDownloads pending;
    };
    // The models stay fixed for all cases and only the engines and the ready set change. The long
    // tier "nonsense" is there to be read as small.
    settings->setQwenAsrModelVariantStorage(QStringLiteral("q4"));
    settings->setWhisperModelTierStorage(QStringLiteral("medium"));
    settings->setLongSessionQwenModelVariantStorage(QStringLiteral("full"));
    settings->setLongSessionWhisperModelTierStorage(QStringLiteral("nonsense"));
    // Each scope asks only about the model its own engine would use. In the last case short
    // dictation needs whisper:medium and long sessions need qwen3Asr:full. What is ready is q4,
    // the short scope's unused Qwen build, and small, the long scope's unused tier, so both scopes
    // still wait. System dictation needs no model and so is never pending.
    for (const Case& c : {
             Case { "system dictation never waits for a download", "apple", "qwen3Asr", { "qwen3Asr:full" },
                 { false, false } },
             Case { "short Qwen missing", "qwen3Asr", "qwen3Asr", { "qwen3Asr:full" }, { true, false } },
             Case { "both Whisper, the long tier read as small", "whisper", "whisper", { "whisper:medium" },
                 { false, true } },
             Case {
                 "both missing", "whisper", "qwen3Asr", { "qwen3Asr:q4", "whisper:small" }, { true, true } },
         }) {
        SCOPED_TRACE(c.name);
        settings->setDeliveryEngineStorage(c.shortEngine);
        settings->setLongSessionDeliveryEngineStorage(c.longEngine);
        EXPECT_EQ(Choices::pendingDownloads(*settings, ready(c.readyTags)), c.pending);
    }
}

// ---- Row states ----

TEST(RecognitionModelRows, QwenRowsShowUseStatusAndTheOneFittingAction)
{
    // The cases fix which fact wins when several hold. An installed build ignores an old failure
    // and an unsupported setup. For a missing build, a failure text comes before the explanation
    // of the unsupported setup, but the row still gets no button, since a retry could not work
    // there.
    struct Case {
        const char* name;
        Choices::QwenRowInputs in;
        AppLanguage language;
        Choices::RowState expected;
    };
    const auto inputs
        = [](Choices::ScopeUse use, bool installed, bool unsupported,
              std::optional<QwenAsrModelVariant> downloading, std::optional<Interruption> interruption) {
              // Each case is about the q4 row. The status text is filled in even when nothing
              // downloads, so a row that shows it without its own download running fails the
              // comparison.
              Choices::QwenRowInputs in;
              in.variant = QwenAsrModelVariant::q4;
              in.use = use;
              in.installed = installed;
              in.setupUnsupported = unsupported;
              in.downloadingVariant = downloading;
              in.interruption = interruption;
              in.statusText = QStringLiteral("Downloading the model…");
              return in;
          };
    const auto row = [](bool emphasised, std::optional<QString> pill, bool pillSuccess,
                         std::optional<QString> status, bool statusDanger, Trailing trailing, QString button,
                         bool enabled = true, bool follows = false) {
        // The title stays empty here because it depends on the language of the case; the loop
        // fills it in before comparing.
        return Choices::RowState { QString(), emphasised, pill, pillSuccess, status, statusDanger, trailing,
            button, enabled, follows };
    };
    const Choices::ScopeUse both { true, true }, shortOnly { true, false }, longOnly { false, true }, none {};
    const auto q4 = QwenAsrModelVariant::q4;
    const auto full = QwenAsrModelVariant::full;
    // statusDanger follows the selection as well as the failure. A failed download is marked in
    // any row, a cancelled one only when the build is selected, and a selected but missing build
    // carries the mark even with no status text. The selected row under an unsupported setup is
    // the exception: its explanation stays muted. While another build downloads, the Download
    // button is shown but disabled.
    const std::vector<Case> cases {
        { "selected for both and installed", inputs(both, true, false, {}, {}), AppLanguage::en,
            row(true, "Short & long", true, {}, false, Trailing::uninstall, "Uninstall") },
        { "selected for both, gone", inputs(both, false, false, {}, {}), AppLanguage::en,
            row(true, "Short & long · pending download", false, {}, true, Trailing::download, "Download") },
        { "not selected", inputs(none, false, false, {}, {}), AppLanguage::en,
            row(false, {}, false, {}, false, Trailing::download, "Download") },
        { "setup unsupported, selected", inputs(shortOnly, false, true, {}, {}), AppLanguage::en,
            row(true, "Selected · status unconfirmed", false,
                "The managed Qwen setup is not available on Linux. To use Qwen, set VELMORA_QWEN_PYTHON to a "
                "Python environment that has the Qwen speech package (see the README).",
                false, Trailing::nothing, "") },
        { "setup unsupported but installed", inputs(longOnly, true, true, {}, {}), AppLanguage::en,
            row(true, "Long", true, {}, false, Trailing::uninstall, "Uninstall") },
        { "this build downloading", inputs(longOnly, false, false, q4, {}), AppLanguage::en,
            row(true, "Long · pending download", false, "Downloading the model…", true, Trailing::progress,
                "Cancel", true, true) },
        { "another build downloading", inputs(none, false, false, full, {}), AppLanguage::en,
            row(false, {}, false, {}, false, Trailing::download, "Download", false) },
        { "failed", inputs(none, false, false, {}, Interruption::failed("Not enough disk space")),
            AppLanguage::en,
            row(false, {}, false, "Not enough disk space", true, Trailing::download, "Retry") },
        { "cancelled", inputs(none, false, false, {}, Interruption::cancelled()), AppLanguage::en,
            row(false, {}, false, "Download cancelled", false, Trailing::download, "Continue download") },
        { "cancelled while selected", inputs(shortOnly, false, false, {}, Interruption::cancelled()),
            AppLanguage::zhTW,
            row(true, "短錄音 · 待下載", false, "下載已取消", true, Trailing::download, "繼續下載") },
        { "an old failure of an installed build", inputs(none, true, false, {}, Interruption::failed("x")),
            AppLanguage::zhCN, row(false, {}, false, {}, false, Trailing::uninstall, "卸载") },
        { "Traditional Chinese keeps the Simplified Download", inputs(none, false, false, {}, {}),
            AppLanguage::zhTW, row(false, {}, false, {}, false, Trailing::download, "下載") },
        { "failed while setup is unsupported", inputs(none, false, true, {}, Interruption::failed("失敗")),
            AppLanguage::zhTW, row(false, {}, false, "失敗", true, Trailing::nothing, "") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table entry is const, so the title goes into a copy.
        Choices::RowState expected = c.expected;
        expected.title = Choices::rowTitle(c.in.variant, c.language);
        EXPECT_EQ(Choices::qwenRowState(c.in, c.language), expected);
    }
    // One row only is marked recommended, and it is Whisper's.
    EXPECT_EQ(Choices::rowTitle(full, AppLanguage::en), QStringLiteral("Qwen · Full 1.7B (default)"));
    EXPECT_EQ(Choices::rowTitle(full, AppLanguage::zhTW), QStringLiteral("Qwen · 完整 1.7B（預設）"));
    // Titles are gathered over all languages, builds and tiers, and each is searched for all three
    // spellings of the word. Comparing the whole list then proves that there is one marked title
    // per language, in the order of the outer loop.
    QStringList recommended;
    for (const AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
        for (const QwenAsrModelVariant variant : kAllQwenAsrModelVariants) {
            const QString title = Choices::rowTitle(variant, language);
            if (title.contains(u"recommended") || title.contains(u"推荐") || title.contains(u"推薦"))
                recommended << title;
        }
        for (const WhisperModelTier tier : kAllWhisperModelTiers) {
            const QString title = Choices::rowTitle(tier, language);
            if (title.contains(u"recommended") || title.contains(u"推荐") || title.contains(u"推薦"))
                recommended << title;
        }
    }
    EXPECT_EQ(recommended,
        (QStringList { QStringLiteral("Whisper · large-v3-turbo · 推荐"),
            QStringLiteral("Whisper · large-v3-turbo · 推薦"),
            QStringLiteral("Whisper · large-v3-turbo · recommended") }));
}

TEST(RecognitionModelRows, WhisperRowsNeedTheFileAndTheProgramToBeReady)
{
    struct Case {
        const char* name;
        Choices::WhisperRowInputs in;
        Choices::RowState expected;
    };
    // A preparation and a download are separate inputs: preparing a tier can also mean that the
    // runtime is being installed, with no model download yet. The defaults describe a row where
    // neither is going on.
    const auto inputs
        = [](Choices::ScopeUse use, State state, bool binary, std::optional<WhisperModelTier> preparing = {},
              bool downloading = false, std::optional<WhisperModelTier> downloadingTier = {}) {
              Choices::WhisperRowInputs in;
              in.tier = WhisperModelTier::medium;
              in.use = use;
              in.state = state;
              in.binaryAvailable = binary;
              in.preparingTier = preparing;
              in.isDownloading = downloading;
              in.downloadingTier = downloadingTier;
              return in;
          };
    const auto row = [](bool emphasised, std::optional<QString> pill, bool pillSuccess,
                         std::optional<QString> status, bool statusDanger, Trailing trailing, QString button,
                         bool enabled = true, bool follows = false) {
        return Choices::RowState { QString(), emphasised, pill, pillSuccess, status, statusDanger, trailing,
            button, enabled, follows };
    };
    const Choices::ScopeUse shortOnly { true, false }, longOnly { false, true }, none {};
    const auto medium = WhisperModelTier::medium;
    const auto small = WhisperModelTier::small;
    const QString pending = QStringLiteral("Model verification is pending; files have been kept.");
    // The file decides the button and the file together with the program decides the pill. A
    // verified model without the program keeps Uninstall but shows "pending download"; with the
    // program, verified and checking both count as ready. The row of the preparing tier shows
    // progress whatever its file state, but follows the manager's progress only while that tier's
    // own model downloads. Another tier's preparation or download disables Download and Repair and
    // leaves Uninstall usable.
    const std::vector<Case> cases {
        { "missing", inputs(none, State::missing, true),
            row(false, {}, false, {}, false, Trailing::download, "Download") },
        { "incomplete offers Repair", inputs(none, State::incomplete, true),
            row(false, {}, false, "Model download is incomplete. Click Repair.", false, Trailing::download,
                "Repair") },
        // The model is there; the missing program is the page's note, not a download.
        { "file verified, program missing, selected", inputs(shortOnly, State::verified, false),
            row(true, "Short · pending download", false, {}, true, Trailing::uninstall, "Uninstall") },
        { "unchecked file without program, selected", inputs(longOnly, State::unchecked, false),
            row(true, "Long · pending download", false, pending, true, Trailing::uninstall, "Uninstall") },
        { "ready", inputs(longOnly, State::verified, true),
            row(true, "Long", true, {}, false, Trailing::uninstall, "Uninstall") },
        { "checking counts as ready", inputs(shortOnly, State::checking, true),
            row(true, "Short", true, "Checking the existing model; files will be kept.", false,
                Trailing::uninstall, "Uninstall") },
        { "unavailable is not ready", inputs(none, State::unavailable, true),
            row(false, {}, false, pending, false, Trailing::download, "Download") },
        { "preparing: the model downloads", inputs(none, State::unchecked, true, medium, true, medium),
            row(false, {}, false, {}, false, Trailing::progress, "Cancel", true, true) },
        { "preparing: the runtime installs", inputs(none, State::missing, false, medium),
            row(false, {}, false, {}, false, Trailing::progress, "Cancel", true, false) },
        { "another tier preparing", inputs(none, State::missing, true, small),
            row(false, {}, false, {}, false, Trailing::download, "Download", false) },
        { "a download runs without a preparation", inputs(none, State::incomplete, true, {}, true, small),
            row(false, {}, false, "Model download is incomplete. Click Repair.", false, Trailing::download,
                "Repair", false) },
        { "another tier preparing leaves Uninstall", inputs(none, State::verified, true, small, true, small),
            row(false, {}, false, {}, false, Trailing::uninstall, "Uninstall") },
    };
    // The inputs are taken by value, so each change edits a copy and a case can state just the one
    // field in which it differs.
    const auto with
        = [](Choices::WhisperRowInputs in, const std::function<void(Choices::WhisperRowInputs&)>& change) {
              change(in);
              return in;
          };
    using Notice = WhisperModelManager::DownloadNotice;
    const QString notPublished = QStringLiteral(
        "This file is not the published model and is not used; Download replaces it with the published one");
    // The incomplete state alone offers Repair, but two inputs override that. A digest mismatch
    // offers Download with its own text, and a kept partial offers to continue. The share is
    // rounded to a whole percent, so 0.456 reads as 46%.
    const std::vector<Case> downloadCases {
        { "right size, other digest: its own text, Download, not Repair",
            with(inputs(shortOnly, State::incomplete, true), [](auto& in) { in.digestMismatch = true; }),
            row(true, "Short · pending download", false, notPublished, true, Trailing::download,
                "Download") },
        { "a kept partial continues at its share",
            with(inputs(none, State::missing, true), [](auto& in) { in.keptShare = 0.456; }),
            row(false, {}, false, QStringLiteral("46% downloaded; Continue download picks up from there"),
                false, Trailing::download, "Continue download") },
        { "a kept partial beside a wrong-size file also continues",
            with(inputs(none, State::incomplete, true), [](auto& in) { in.keptShare = 0.2; }),
            row(false, {}, false, QStringLiteral("20% downloaded; Continue download picks up from there"),
                false, Trailing::download, "Continue download") },
        { "a retry wait shows on the downloading row",
            with(inputs(none, State::missing, true, medium, true, medium),
                [](auto& in) {
                    // Both numbers of the notice reach the text: attempt 7 and a wait of 30
                    // seconds.
                    in.notice = Notice { Notice::Kind::retrying, 7, std::chrono::seconds(30) };
                }),
            row(false, {}, false, QStringLiteral("Download interrupted; retrying in 30 s (attempt 7)"), false,
                Trailing::progress, "Cancel", true, true) },
        { "a restart after a mismatch shows on the downloading row",
            with(inputs(none, State::missing, true, medium, true, medium),
                [](auto& in) {
                    // The wait is empty and the attempt is 2, and the expected text shows neither;
                    // only the kind matters for this notice.
                    in.notice = Notice { Notice::Kind::restartedAfterMismatch, 2, {} };
                }),
            row(false, {}, false,
                QStringLiteral("The downloaded file did not match the published model; downloading it again"),
                false, Trailing::progress, "Cancel", true, true) },
        { "another tier's notice stays on its own row",
            with(inputs(none, State::missing, true, medium, true, small),
                [](auto& in) {
                    // Medium is being prepared but the running download is small's, so the notice
                    // and the progress are small's too. Medium keeps its Cancel button, shows no
                    // status and does not follow the progress.
                    in.notice = Notice { Notice::Kind::retrying, 2, std::chrono::seconds(1) };
                }),
            row(false, {}, false, {}, false, Trailing::progress, "Cancel", true, false) },
    };
    // The list holds pointers because a braced list of the vectors themselves would copy both
    // tables.
    for (const std::vector<Case>* table : { &cases, &downloadCases }) {
        for (const Case& c : *table) {
            SCOPED_TRACE(c.name);
            Choices::RowState expected = c.expected;
            expected.title = QStringLiteral("Whisper · medium · quality");
            EXPECT_EQ(Choices::whisperRowState(c.in, AppLanguage::en), expected);
        }
    }
    // The kept share is the only difference between the two rows compared here, so it alone turns
    // the button from Download into Continue download.
    Choices::WhisperRowInputs kept = inputs(none, State::missing, true);
    kept.keptShare = 0.5;
    EXPECT_EQ(Choices::whisperRowState(kept, AppLanguage::zhTW).buttonTitle, QStringLiteral("繼續下載"));
    EXPECT_EQ(Choices::whisperRowState(inputs(none, State::missing, true), AppLanguage::zhTW).buttonTitle,
        QStringLiteral("下載"));
    // When both scopes use the tier, Chinese folds them into one word with a slash instead of
    // joining two separate names.
    Choices::WhisperRowInputs zh = inputs(Choices::ScopeUse { true, true }, State::incomplete, true);
    const Choices::RowState zhRow = Choices::whisperRowState(zh, AppLanguage::zhCN);
    EXPECT_EQ(zhRow.pill, QStringLiteral("短/长录音 · 待下载"));
    EXPECT_EQ(zhRow.buttonTitle, QStringLiteral("修复"));
    EXPECT_EQ(Choices::whisperRowState(zh, AppLanguage::zhTW).pill, QStringLiteral("短/長錄音 · 待下載"));
}

// ---- The page over real model managers and files ----

TEST_F(RecognitionPageTest, RowsAndMenusFollowTheFilesOnDiskAndTheWhisperProgram)
{
    installQwen(QwenAsrModelVariant::full);
    installPython();
    writeWhisperModel(WhisperModelTier::small);
    // One byte short of the expected size is enough to make the file incomplete, which gives this
    // row Repair where a missing file would give Download.
    writeWhisperModel(WhisperModelTier::medium, kWhisperModelBytes - 1);
    settings->setDeliveryEngineStorage(QStringLiteral("qwen3Asr"));
    settings->setQwenAsrModelVariantStorage(QStringLiteral("full"));
    settings->setLongSessionDeliveryEngineStorage(QStringLiteral("whisper"));
    settings->setLongSessionWhisperModelTierStorage(QStringLiteral("largeV3"));
    settings->setAppLanguageRaw(QStringLiteral("zhCN"));
    makePage();

    EXPECT_EQ(pillOf(row("qwen.full")), QStringLiteral("短录音"));
    EXPECT_EQ(buttonOf(row("qwen.full"))->text(), QStringLiteral("卸载"));
    EXPECT_EQ(buttonOf(row("qwen.q4"))->text(), QStringLiteral("下载"));
    // Several rows have a button with the same word, so the accessible name adds the model's title
    // to tell them apart, while the tooltip stays short.
    EXPECT_EQ(buttonOf(row("qwen.q4"))->accessibleName(), QStringLiteral("下载 Qwen · 4bit 省内存"));
    EXPECT_EQ(buttonOf(row("qwen.q4"))->toolTip(), QStringLiteral("下载"));
    // Whisper rows show in a Chinese interface too.
    EXPECT_EQ(buttonOf(row("whisper.small"))->text(), QStringLiteral("卸载"));
    EXPECT_EQ(buttonOf(row("whisper.medium"))->text(), QStringLiteral("修复"));
    EXPECT_EQ(textOf(row("whisper.medium"), QStringLiteral("settings.modelRowStatus")),
        QStringLiteral("模型下载不完整，点击修复"));
    EXPECT_EQ(pillOf(row("whisper.largeV3")), QStringLiteral("长录音 · 待下载"));
    EXPECT_EQ(textOf(view.get(), QStringLiteral("settings.recognitionPendingHint")),
        QStringLiteral("长录音所选本地模型尚未下载，请在下方下载后使用。"));
    // find returns null when no such widget is on the page; the program is present in this test,
    // so the note about it must be absent.
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.whisperRuntimeMissing")), nullptr);

    const std::map<QString, bool> shortMenu = menu(QStringLiteral("settings.shortRecognition"));
    // The map pairs each value with whether it is enabled. System dictation is off because Qwen is
    // the current choice, and medium is off because its file is incomplete.
    EXPECT_EQ(shortMenu,
        (std::map<QString, bool> { { "apple", false }, { "qwen3Asr:full", true }, { "qwen3Asr:q4", false },
            { "qwen3Asr:b06q4", false }, { "whisper:small", true }, { "whisper:medium", false },
            { "whisper:largeV3Turbo", false }, { "whisper:largeV3", false } }));
    EXPECT_EQ(find<SettingsSelectPicker>(QStringLiteral("settings.shortRecognition"))->currentValue(),
        QStringLiteral("qwen3Asr:full"));
    // The current long choice stays enabled although its model is missing.
    EXPECT_TRUE(menu(QStringLiteral("settings.longRecognition")).at(QStringLiteral("whisper:largeV3")));
    EXPECT_EQ(find<SettingsSelectPicker>(QStringLiteral("settings.longRecognition"))->currentValue(),
        QStringLiteral("whisper:largeV3"));

    // Without an interpreter no Qwen build is ready.
    QFile::remove(home.home() + QStringLiteral("/venvs/qwen3-asr/bin/python3"));
    // The page is not built again: writing a setting and then settling must bring the existing one
    // up to date, in the new language and with the new readiness.
    settings->setAppLanguageRaw(QStringLiteral("en"));
    settle();
    EXPECT_EQ(pillOf(row("qwen.full")), QStringLiteral("Short · pending download"));
    // The long menu is the one to look at, because there Qwen is not the current choice. In the
    // short menu the same build is selected and would stay enabled without being ready.
    EXPECT_FALSE(menu(QStringLiteral("settings.longRecognition")).at(QStringLiteral("qwen3Asr:full")));
}

TEST_F(RecognitionPageTest, WithoutTheWhisperProgramTheRowsKeepTheirModelsAndThePageSaysWhatIsMissing)
{
    // Set before makePage, so that the page is built without the program. The model file is
    // complete, which separates the two: the rows speak for the files, and the page's note speaks
    // for the program.
    whisperBinaryFound = false;
    writeWhisperModel(WhisperModelTier::small);
    settings->setLongSessionDeliveryEngineStorage(QStringLiteral("qwen3Asr"));
    settings->setDeliveryEngineStorage(QStringLiteral("whisper"));
    settings->setWhisperModelTierStorage(QStringLiteral("small"));
    makePage();
    EXPECT_EQ(textOf(view.get(), QStringLiteral("settings.whisperRuntimeMissing")),
        TrovikError::of(TrovikError::Kind::recognitionRuntimeNotInstalled).description(AppLanguage::en));
    EXPECT_EQ(buttonOf(row("whisper.small"))->text(), QStringLiteral("Uninstall"));
    EXPECT_EQ(buttonOf(row("whisper.medium"))->text(), QStringLiteral("Download"));
    EXPECT_EQ(pillOf(row("whisper.small")), QStringLiteral("Short · pending download"));
    // No Qwen interpreter either: both scopes wait for a download.
    EXPECT_EQ(textOf(view.get(), QStringLiteral("settings.recognitionPendingHint")),
        SettingsL10n::recognitionPendingDownloadHint(AppLanguage::en, true, true));
}

TEST_F(RecognitionPageTest, TheRuntimeInstallShowsItsStatusWhileItRunsAndItsErrorOnceItEnds)
{
    whisperBinaryFound = false;
    makePage();
    ASSERT_NE(find<QWidget>(QStringLiteral("settings.whisperRuntimeMissing")), nullptr);
    // The outer optional stays empty until the installation has ended, whatever its result, and
    // that is what the later wait looks at. It is shared because the task writes to it while the
    // test reads it.
    auto installing = std::make_shared<std::optional<Result<QString>>>();
    spawnTask([this, installing](CancellationToken) -> QCoro::Task<> {
        auto install = whisperRuntime->installIfNeeded();
        *installing = co_await std::move(install);
    });
    // The task runs on its own, so the test waits for the installation to have begun before it
    // reads the page. It then stays in progress until the release flag is set, which keeps the
    // status on screen long enough to check.
    ASSERT_TRUE(test::waitUntil([this] { return whisperRuntime->isInstalling(); }));
    settle();
    EXPECT_EQ(
        textOf(view.get(), QStringLiteral("settings.whisperRuntimeStatus")), whisperRuntime->statusText());
    EXPECT_FALSE(whisperRuntime->statusText().isEmpty());
    // While the installation runs, its status stands in for both the note and the error, so the
    // page shows one message at a time.
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.whisperRuntimeMissing")), nullptr);
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.whisperRuntimeError")), nullptr);

    test::runtimeInstallReleased = true;
    ASSERT_TRUE(test::waitUntil([&] { return installing->has_value(); }));
    settle();
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.whisperRuntimeStatus")), nullptr);
    // Still no program: the note says what to do, once; the runtime's own
    // failure would repeat it.
    EXPECT_NE(find<QWidget>(QStringLiteral("settings.whisperRuntimeMissing")), nullptr);
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.whisperRuntimeError")), nullptr);

    // With the program found, a runtime failure is the one message there is.
    whisperBinaryFound = true;
    // A new page is built over the same runtime manager, which still holds the failure of the
    // installation above. Now that the program is found the note is gone, so the failure has to be
    // shown or it would be lost.
    makePage();
    auto* error = find<SettingsText>(QStringLiteral("settings.whisperRuntimeError"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(),
        WhisperRuntimeError::unsupportedPlatform().localizedMessage(SettingsL10n::currentAppLanguage()));
    // The colour is part of the check: the error must be drawn in the danger colour, taken here
    // for the light appearance.
    EXPECT_EQ(error->palette().color(QPalette::WindowText), VLColor::vlDanger().resolve(VLAppearance::light));
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.whisperRuntimeMissing")), nullptr);
}

TEST_F(RecognitionPageTest, WithoutTheWhisperProgramTheModelStillDownloadsAndOneMessageSaysWhatIsMissing)
{
    whisperBinaryFound = false;
    // The release is set beforehand, so that a runtime installation started by the click can end
    // without waiting on the test.
    test::runtimeInstallReleased = true;
    // Nothing listens there: the download is tried, and ends within moments.
    settings->setWhisperModelHubHost(QStringLiteral("127.0.0.1:9"));
    // The mirror gets the same dead host as the hub, so a fallback from one to the other cannot
    // reach a real server.
    settings->setWhisperModelMirrorHost(QStringLiteral("127.0.0.1:9"));
    makePage();
    buttonOf(row("whisper.small"))->click();
    // The preparing tier empties when the whole preparation is over, failure included. The limit
    // is set to 30 seconds because a real connection is tried.
    ASSERT_TRUE(test::waitUntil([&] { return !view->whisperPreparingTier(); }, 30000));
    settle();
    const WhisperModelDownloadError unreachable
        = WhisperModelDownloadError::of(WhisperModelDownloadError::Kind::unreachable);
    // The manager and the page hold the same failure, which is why the page must choose one place
    // to show it; the checks below make sure that it does not appear twice.
    EXPECT_EQ(whisperModels->lastDownloadError(), unreachable.localizedMessage(AppLanguage::en));
    EXPECT_EQ(view->modelActionError(), unreachable.localizedMessage(AppLanguage::en));
    EXPECT_NE(find<QWidget>(QStringLiteral("settings.whisperRuntimeMissing")), nullptr);
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.whisperRuntimeError")), nullptr);
    // The download's failure shows once, as the action's error.
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.whisperDownloadError")), nullptr);
}

TEST_F(RecognitionPageTest, AKeptPartialOffersContinueDownloadAtItsShare)
{
    const QString model = whisperModels->modelPath(WhisperModelTier::small);
    // QFile does not create missing directories, so opening the partial file would fail without
    // this.
    ASSERT_TRUE(QDir().mkpath(whisperModels->modelsDirectory()));
    QFile partial(WhisperModelManager::partialPath(model));
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    // The multiplication has to come first: in integer arithmetic 37 / 100 alone is 0 and the file
    // would be empty.
    partial.write(QByteArray(kWhisperModelBytes * 37 / 100, 'p'));
    // Closing flushes the buffered bytes, so the file has its full length on disk before the page
    // measures it.
    partial.close();
    settings->setAppLanguageRaw(QStringLiteral("zhCN"));
    makePage();
    EXPECT_EQ(buttonOf(row("whisper.small"))->text(), QStringLiteral("继续下载"));
    EXPECT_EQ(textOf(row("whisper.small"), QStringLiteral("settings.modelRowStatus")),
        QStringLiteral("已下载 37%，继续下载会从这里接着下载"));
    // The partial belongs to small alone, so medium still starts from the beginning with a plain
    // Download.
    EXPECT_EQ(buttonOf(row("whisper.medium"))->text(), QStringLiteral("下载"));
}

TEST_F(RecognitionPageTest, APickThatIsNoLongerReadyStoresNothingAndShowsTheRefusal)
{
    writeWhisperModel(WhisperModelTier::medium);
    installQwen(QwenAsrModelVariant::b06q4);
    installPython();
    settings->setDeliveryEngineStorage(QStringLiteral("apple"));
    makePage();
    ASSERT_TRUE(menu(QStringLiteral("settings.shortRecognition")).at(QStringLiteral("whisper:medium")));

    // The file goes between drawing the menu and the choice.
    QFile::remove(whisperModels->modelPath(WhisperModelTier::medium));
    // The drawn menu still offers the model, so what it showed cannot decide; readiness must be
    // asked again when the choice is made.
    choose(QStringLiteral("settings.shortRecognition"), QStringLiteral("whisper:medium"));
    EXPECT_EQ(settings->deliveryEngineStorage(), QStringLiteral("apple"));
    EXPECT_EQ(view->modelActionError(), QStringLiteral("Download this model below before selecting it."));
    auto* refusal = find<SettingsText>(QStringLiteral("settings.modelActionError"));
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(
        refusal->palette().color(QPalette::WindowText), VLColor::vlDanger().resolve(VLAppearance::light));
    // The menu shows the stored choice again.
    EXPECT_EQ(find<SettingsSelectPicker>(QStringLiteral("settings.shortRecognition"))->currentValue(),
        QStringLiteral("apple"));

    // A choice that succeeds also has to clear the earlier refusal, both in the view and on the
    // page; otherwise the message would stand beside a valid selection.
    choose(QStringLiteral("settings.shortRecognition"), QStringLiteral("qwen3Asr:b06q4"));
    EXPECT_EQ(settings->deliveryEngineStorage(), QStringLiteral("qwen3Asr"));
    EXPECT_EQ(settings->qwenAsrModelVariantStorage(), QStringLiteral("b06q4"));
    EXPECT_EQ(view->modelActionError(), std::nullopt);
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.modelActionError")), nullptr);
    EXPECT_EQ(pillOf(row("qwen.b06q4")), QStringLiteral("Short"));
    // Once left, system dictation cannot be picked again.
    EXPECT_FALSE(menu(QStringLiteral("settings.shortRecognition")).at(QStringLiteral("apple")));
}

TEST_F(RecognitionPageTest, ARunningQwenDownloadMovesItsBarInPlaceAndItsCancelStopsIt)
{
    installPython();
    makePage();
    const auto outcome = startQwenDownload(QwenAsrModelVariant::q4);
    settle();
    // A QPointer turns null when its widget is deleted. If the page rebuilt the row for each step
    // of progress, the pointer would be lost and the wait below could not succeed, which is how
    // the test proves that the bar moves in place.
    QPointer<ModelDownloadProgressChrome> chrome = row("qwen.q4")->findChild<ModelDownloadProgressChrome*>(
        QStringLiteral("settings.modelDownloadProgress"));
    ASSERT_TRUE(chrome);
    EXPECT_EQ(buttonOf(row("qwen.q4"))->text(), QStringLiteral("Cancel"));
    // The other missing builds keep their buttons, but disabled, since one Qwen download is
    // already running.
    EXPECT_FALSE(buttonOf(row("qwen.full"))->isEnabled());
    EXPECT_FALSE(buttonOf(row("qwen.b06q4"))->isEnabled());

    // Bytes arrive: the same bar moves.
    growQwenDownload(QwenAsrModelVariant::q4, 0.5);
    ASSERT_TRUE(test::waitUntil([&] { return chrome && chrome->shownPercent() == 50; }));
    EXPECT_EQ(chrome->percentText(), QStringLiteral("50%"));

    // The row's own button is Cancel at this moment. The click only asks for the stop, so the test
    // waits for the download's outcome before it reads the row again.
    buttonOf(row("qwen.q4"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return outcome->has_value(); }));
    settle();
    EXPECT_EQ(qwenModels->downloadingVariant(), std::nullopt);
    // A cancelled download differs from one never started: the button offers to continue, and the
    // row says what happened.
    EXPECT_EQ(buttonOf(row("qwen.q4"))->text(), QStringLiteral("Continue download"));
    EXPECT_EQ(textOf(row("qwen.q4"), QStringLiteral("settings.modelRowStatus")),
        QStringLiteral("Download cancelled"));
    EXPECT_TRUE(buttonOf(row("qwen.full"))->isEnabled());
}

TEST_F(RecognitionPageTest, UnsupportedQwenSetupLeavesMissingBuildsWithoutAButton)
{
    // The selected build is the missing one and the installed build is not selected, so both kinds
    // of row appear: full loses its button because the setup cannot run, while q4 can still be
    // removed.
    qwenSetupUnsupported = true;
    installQwen(QwenAsrModelVariant::q4);
    installPython();
    settings->setDeliveryEngineStorage(QStringLiteral("qwen3Asr"));
    settings->setQwenAsrModelVariantStorage(QStringLiteral("full"));
    settings->setAppLanguageRaw(QStringLiteral("zhTW"));
    makePage();
    EXPECT_EQ(buttonOf(row("qwen.full")), nullptr);
    EXPECT_EQ(pillOf(row("qwen.full")), QStringLiteral("已選 · 狀態待確認"));
    EXPECT_EQ(textOf(row("qwen.full"), QStringLiteral("settings.modelRowStatus")),
        SettingsTexts::qwenSetupUnsupported(AppLanguage::zhTW));
    // The whole text is compared above with the function that makes it, which would not notice a
    // translation that dropped something. These two checks make sure that the Chinese text still
    // names the variable to set and the platform.
    EXPECT_TRUE(
        textOf(row("qwen.full"), QStringLiteral("settings.modelRowStatus")).contains(u"VELMORA_QWEN_PYTHON"));
    EXPECT_TRUE(textOf(row("qwen.full"), QStringLiteral("settings.modelRowStatus")).contains(u"Linux"));
    EXPECT_EQ(buttonOf(row("qwen.q4"))->text(), QStringLiteral("卸載"));
}

TEST_F(RecognitionPageTest, TheStoreCapturePreviewCountsOnlyTheFullQwenBuildAsReady)
{
    // The preview runs no start-up checks.
    whisperBinaryFound = false;
    // The true argument builds the page as a preview. No build is installed beforehand here, so
    // what counts as ready comes from the preview alone.
    makePage(true);
    const std::map<QString, bool> longMenu = menu(QStringLiteral("settings.longRecognition"));
    EXPECT_TRUE(longMenu.at(QStringLiteral("qwen3Asr:full")));
    EXPECT_FALSE(longMenu.at(QStringLiteral("qwen3Asr:q4")));
    // A menu entry is also enabled when it is the current choice, so the entry alone does not
    // prove readiness. Uninstall does, because a Qwen row offers it only for an installed build.
    EXPECT_EQ(buttonOf(row("qwen.full"))->text(), QStringLiteral("Uninstall"));
}

} // namespace
} // namespace velmora
