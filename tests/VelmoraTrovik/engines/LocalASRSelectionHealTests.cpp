/*
 * Checks how the heal judges the engine and model stored in the settings against the models that
 * are installed. Each test stores a selection, passes in callbacks that answer for the installed
 * models, and compares the returned Report, a missing flag with a reason text. The expected
 * outcome is a report and not a new selection. Short dictation and long sessions have their own
 * settings and entry points, and a missing long-session model is reported with a leading "long".
 */
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraTrovik/engines/LocalASRSelectionHeal.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelIntegrity.h"

#include <gtest/gtest.h>

#include <set>

using namespace velmora;
using velmora::test::SettingsTestStore;
using Report = LocalASRSelectionHeal::Report;

namespace {

// Installed models and the checks the heal asked about.
struct Installed {
    std::set<QwenAsrModelVariant> qwen;
    std::set<WhisperModelTier> whisper;
    // Counts the questions for both engines together, so 0 means that neither callback was used.
    int checks = 0;

    // The callback points back at this object, which therefore has to outlive the heal call.
    LocalASRSelectionHeal::IsQwenInstalled qwenCheck()
    {
        return [this](QwenAsrModelVariant variant) {
            ++checks;
            return qwen.contains(variant);
        };
    }
    LocalASRSelectionHeal::IsWhisperInstalled whisperCheck()
    {
        return [this](WhisperModelTier tier) {
            ++checks;
            return whisper.contains(tier);
        };
    }
};

struct HealCase {
    const char* name;
    QString engine;
    QString tier;
    QString variant;
    Installed installed;
    Report expected;
};

// Starts with a space because it is appended straight to the model name: "whisper missing medium"
// becomes "whisper missing medium sticky (no auto-reselect)".
const QString kSticky = QStringLiteral(" sticky (no auto-reselect)");

} // namespace

TEST(LocalASRSelectionHeal, ShortDictationReportsAMissingSelectedModel)
{
    HealCase cases[] = {
        { "platform engine needs no model", "apple", "largeV3", "q4", {}, { false, "unchanged" } },
        { "installed whisper tier", "whisper", "medium", "", { {}, { WhisperModelTier::medium } },
            { false, "unchanged" } },
        { "missing whisper tier", "whisper", "medium", "", { {}, { WhisperModelTier::small } },
            { true, "whisper missing medium" + kSticky } },
        { "unreadable tier counts as small", "whisper", "huge", "", {},
            { true, "whisper missing small" + kSticky } },
        { "installed qwen variant", "qwen3Asr", "", " 4BIT ", { { QwenAsrModelVariant::q4 }, {} },
            { false, "unchanged" } },
        { "unreadable variant counts as full", "qwen3Asr", "", "???", { { QwenAsrModelVariant::q4 }, {} },
            { true, "qwen missing full" + kSticky } },
    };
    // Not const, because the checks count into the row's own Installed.
    for (auto& row : cases) {
        SCOPED_TRACE(row.name);
        SettingsTestStore store;
        auto settings = store.makeSettings();
        settings->setDeliveryEngineStorage(row.engine);
        settings->setWhisperModelTierStorage(row.tier);
        settings->setQwenAsrModelVariantStorage(row.variant);
        // Taken after the setters, so that their own writes do not count as a change made by the
        // heal.
        const QByteArray before = store.fileBytes();
        EXPECT_EQ(LocalASRSelectionHeal::healMissingEnabledSelection(
                      *settings, row.installed.qwenCheck(), row.installed.whisperCheck()),
            row.expected);
        EXPECT_EQ(store.fileBytes(), before) << "the heal never writes";
        if (row.engine == u"apple") {
            EXPECT_EQ(row.installed.checks, 0);
        }
    }
}

TEST(LocalASRSelectionHeal, LongSessionReportsAMissingSelectedModel)
{
    // Here "apple" is not a valid engine and is read as Qwen, whereas short dictation accepts it
    // as an engine without a model. The empty variant in the last row falls back to full, which is
    // installed.
    HealCase cases[] = {
        { "installed whisper tier", "whisper", "largeV3", "", { {}, { WhisperModelTier::largeV3 } },
            { false, "unchanged" } },
        { "missing whisper tier", "whisper", "largeV3Turbo", "", {},
            { true, "long whisper missing largeV3Turbo" + kSticky } },
        { "unknown engine reads as qwen", "apple", "", "b06q4", {},
            { true, "long qwen missing b06q4" + kSticky } },
        { "unreadable variant counts as full", "qwen3Asr", "", "", { { QwenAsrModelVariant::full }, {} },
            { false, "unchanged" } },
    };
    for (auto& row : cases) {
        SCOPED_TRACE(row.name);
        SettingsTestStore store;
        auto settings = store.makeSettings();
        settings->setLongSessionDeliveryEngineStorage(row.engine);
        settings->setLongSessionWhisperModelTierStorage(row.tier);
        settings->setLongSessionQwenModelVariantStorage(row.variant);
        EXPECT_EQ(LocalASRSelectionHeal::healMissingLongSessionSelection(
                      *settings, row.installed.qwenCheck(), row.installed.whisperCheck()),
            row.expected);
    }
}

TEST(LocalASRSelectionHeal, TheEnvironmentOverrideDecidesTheEngine)
{
    SettingsTestStore store;
    // Beats both stored engines, "apple" and "qwen3Asr". No tier is stored, so both reasons name
    // small.
    store.environment[QStringLiteral("VELMORA_DELIVERY_ENGINE")] = QStringLiteral("whisper");
    auto settings = store.makeSettings();
    settings->setDeliveryEngineStorage("apple");
    settings->setLongSessionDeliveryEngineStorage("qwen3Asr");
    Installed none;
    EXPECT_EQ(
        LocalASRSelectionHeal::healMissingEnabledSelection(*settings, none.qwenCheck(), none.whisperCheck()),
        (Report { true, "whisper missing small" + kSticky }));
    EXPECT_EQ(LocalASRSelectionHeal::healMissingLongSessionSelection(
                  *settings, none.qwenCheck(), none.whisperCheck()),
        (Report { true, "long whisper missing small" + kSticky }));
}

TEST(LocalASRSelectionHeal, AnInstallationStateCheckCountsOnlyUsableStatesAsInstalled)
{
    using State = WhisperModelIntegrity::State;
    // The flag says whether the state counts as missing. Unchecked and checking pass as installed,
    // so a model whose check has not finished is not reported as lost.
    const std::pair<State, bool> cases[] = {
        { State::missing, true },
        { State::unchecked, false },
        { State::checking, false },
        { State::verified, false },
        { State::incomplete, true },
        { State::unavailable, true },
    };
    for (const auto& [state, missing] : cases) {
        SettingsTestStore store;
        // Empty at the start of each pass, so the comparison below proves that the state was asked
        // for, and for the stored tier.
        std::optional<WhisperModelTier> asked;
        const auto installationState = [&asked, state](WhisperModelTier tier) {
            asked = tier;
            return state;
        };
        auto settings = store.makeSettings();
        settings->setDeliveryEngineStorage("whisper");
        settings->setWhisperModelTierStorage("largeV3Turbo");
        // whisperInstalledByState turns the state function into the yes-or-no check that the heal
        // takes. The Qwen check answers yes, so a missing report can only come from the Whisper
        // side.
        const Report report = LocalASRSelectionHeal::healMissingEnabledSelection(
            *settings, [](QwenAsrModelVariant) { return true; },
            LocalASRSelectionHeal::whisperInstalledByState(installationState));
        // The state is printed as a number, since this loop sets no trace to tell the rows apart.
        EXPECT_EQ(report.selectionMissing, missing) << static_cast<int>(state);
        EXPECT_EQ(asked, WhisperModelTier::largeV3Turbo);
        if (missing) {
            EXPECT_EQ(report.reason, "whisper missing largeV3Turbo" + kSticky);
        }
    }
}

TEST(LocalASRSelectionHeal, WithoutAWhisperCheckTheSelectionCountsAsMissing)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    settings->setDeliveryEngineStorage("whisper");
    settings->setWhisperModelTierStorage("medium");
    // The Whisper check is left out here. Without an answer the heal assumes the model is absent,
    // and the Qwen check's yes does not make up for it.
    EXPECT_EQ(LocalASRSelectionHeal::healMissingEnabledSelection(
                  *settings, [](QwenAsrModelVariant) { return true; }),
        (Report { true, "whisper missing medium" + kSticky }));
}
