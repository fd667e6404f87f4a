// The guide's model page over the real Whisper managers.

#include "UsageGuideModelFixture.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "support/Gallery.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::Fault;
using test::ModelPageFixture;
using test::waitUntil;
constexpr qsizetype kModelSize = test::kGuideModelSize;
const QString& kLongKey = test::kGuideLongModelKey;

// A click on a row's button downloads its model from the server and then
// selects it: the short row for short dictation only, the long row for long
// sessions only, each with the tag of a selected model and nothing else.
TEST_F(ModelPageFixture, ARowsButtonDownloadsItsModelAndSelectsIt)
{
    struct Case {
        const char* name;
        QString key;
        WhisperModelTier tier;
        QString button;
        QString tag;
        int announcements;
        std::vector<LongSessionEngine> ready;
        QString deliveryEngine;
        QString shortRecognizer;
        QString longEngine;
        QString longTier;
    };
    const std::vector<Case> cases = {
        {"short row", QStringLiteral("short"), WhisperModelTier::small, QStringLiteral("Use for short"),
            QStringLiteral("Short default · Downloaded"), 1, {}, QStringLiteral("whisper"), QStringLiteral("whisper"),
            QString(), QString()},
        {"long row", kLongKey, WhisperModelTier::largeV3Turbo, QStringLiteral("Download"),
            QStringLiteral("Downloaded · Selected"), 2, {LongSessionEngine::whisper}, QString(), QString(),
            QStringLiteral("whisper"), toString(WhisperModelTier::largeV3Turbo)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stored = [this](const char* key) { return defaults.string(QString::fromUtf8(key)).value_or(QString()); };
        const QString deliveryBefore = stored("deliveryEngine");
        const QString shortBefore = stored("shortDictationRecognizerID");
        const QString longEngineBefore = stored("longSessionDeliveryEngine");
        const QString longTierBefore = stored("longSessionWhisperModelTier");

        makeGuide();
        ASSERT_NE(rowButton(c.key), nullptr);
        EXPECT_EQ(rowButton(c.key)->text(), c.button);
        EXPECT_EQ(rowLabel(c.key, QStringLiteral("usageGuide.selectedTag")), QString());
        announcements = 0;
        readyEngines.clear();
        rowButton(c.key)->click();
        ASSERT_TRUE(waitUntil([&] { return rowLabel(c.key, QStringLiteral("usageGuide.selectedTag")) == c.tag; }));

        EXPECT_EQ(QFile(whisperModels->modelPath(c.tier)).size(), kModelSize);
        EXPECT_EQ(announcements, c.announcements);
        EXPECT_EQ(readyEngines, c.ready);
        EXPECT_EQ(stored("deliveryEngine"), c.deliveryEngine.isEmpty() ? deliveryBefore : c.deliveryEngine);
        EXPECT_EQ(stored("shortDictationRecognizerID"), c.shortRecognizer.isEmpty() ? shortBefore : c.shortRecognizer);
        EXPECT_EQ(stored("longSessionDeliveryEngine"), c.longEngine.isEmpty() ? longEngineBefore : c.longEngine);
        EXPECT_EQ(stored("longSessionWhisperModelTier"), c.longTier.isEmpty() ? longTierBefore : c.longTier);
        EXPECT_EQ(errorText(), QString());
        for (QPushButton* button : modelButtons())
            EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
        // The tag as it looks, in both appearances: a card built anew over
        // the same settings and model files shows it at once.
        const QString folder = test::galleryFolder(QStringLiteral("onboarding"));
        for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
            delete guide;
            VLAppKitTheme::setWindowAppearance(&host, appearance);
            makeGuide();
            ASSERT_EQ(rowLabel(c.key, QStringLiteral("usageGuide.selectedTag")), c.tag);
            ASSERT_TRUE(host.grab().save(folder
                + QStringLiteral("/usage-guide-model-selected-%1-%2.png")
                      .arg(QString::fromLatin1(c.name).replace(u' ', u'-'),
                          appearance == VLAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light"))));
        }
        VLAppKitTheme::setWindowAppearance(&host, VLAppearance::light);

        delete guide;
        guide = nullptr;
        (void)defaults.remove(QStringLiteral("deliveryEngine"));
        (void)defaults.remove(QStringLiteral("shortDictationRecognizerID"));
        (void)defaults.remove(QStringLiteral("longSessionDeliveryEngine"));
        (void)defaults.remove(QStringLiteral("longSessionWhisperModelTier"));
    }
}

// While the model downloads the row shows its bar and every model button is
// disabled; a cancel puts the button back with no error and no setting.
TEST_F(ModelPageFixture, ACancelledDownloadLeavesTheRowAsItWasWithoutAnError)
{
    // The download cannot end before the cancel, however slowly the test runs.
    server.script({Fault::stalled});
    makeGuide();
    rowButton(kLongKey)->click();
    ASSERT_TRUE(waitUntil([&] {
        return row(kLongKey) && row(kLongKey)->findChild<QProgressBar*>(QStringLiteral("usageGuide.progress"))
            && whisperModels->downloadProgress().value_or(0) > 0;
    }));
    EXPECT_FALSE(modelButtons().isEmpty());
    for (QPushButton* button : modelButtons())
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    announcements = 0;

    whisperModels->cancelDownload();
    ASSERT_TRUE(waitUntil([&] { return rowButton(kLongKey) && rowButton(kLongKey)->isEnabled(); }));
    EXPECT_EQ(rowButton(kLongKey)->text(), QStringLiteral("Download"));
    EXPECT_EQ(row(kLongKey)->findChild<QProgressBar*>(QStringLiteral("usageGuide.progress")), nullptr);
    EXPECT_EQ(errorText(), QString());
    EXPECT_EQ(announcements, 0);
    EXPECT_TRUE(readyEngines.empty());
    EXPECT_FALSE(guide->downloading());
}

// A failing runtime or model download shows the failing part's own message
// with the suffix under the rows, and selects nothing.
TEST_F(ModelPageFixture, AFailingSetupShowsItsErrorUnderTheRows)
{
    struct Case {
        const char* name;
        bool runtimePresent;
        std::vector<Fault> script;
        Error error;
    };
    const std::vector<Case> cases = {
        {"no runtime for this system", false, {}, Error(WhisperRuntimeError::unsupportedPlatform())},
        {"the model is missing at both sources", true, {Fault::notFound, Fault::notFound, Fault::notFound},
            Error(WhisperModelDownloadError::of(WhisperModelDownloadError::Kind::missingAtSource))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete guide;
        guide = nullptr;
        server.script(c.script);
        makeGuide(c.runtimePresent, 2);
        announcements = 0;
        rowButton(kLongKey)->click();
        const std::optional<QString> expected = UsageGuideRules::formatSetupError(c.error, AppLanguage::en);
        ASSERT_TRUE(expected.has_value());
        ASSERT_TRUE(waitUntil([&] { return !errorText().isEmpty(); }));
        EXPECT_EQ(errorText(), *expected);
        ASSERT_TRUE(waitUntil([&] { return rowButton(kLongKey) && rowButton(kLongKey)->isEnabled(); }));
        EXPECT_EQ(announcements, 0);
        EXPECT_TRUE(readyEngines.empty());
        EXPECT_FALSE(QFile::exists(whisperModels->modelPath(WhisperModelTier::largeV3Turbo)));
    }
}

} // namespace
} // namespace velmora
