// The size budget of an analysis run by provider, purpose, model and host,
// and the engine class a run records.

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysisrecords/PostMeetingCapabilityProfile.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Kind = StructureProviderKind;
using Purpose = LongSessionPromptPurpose;
using Profile = PostMeetingCapabilityProfile;

// The rows are filled by position, so their values must follow the order in which
// PostMeetingCapabilityProfile declares its fields. A field inserted in the middle would shift the
// numbers after it, often without a compile error.
const Profile kMeetingCloud { true, 14000, 12000, 14000, 400, 18000, 2, 6144, 6144 };
const Profile kMeetingLocal { false, 0, 4200, 4800, 300, 5400, 1, 2560, 2560 };
const Profile kPersonalCloud { true, 6000, 5000, 5600, 180, 5500, 4, 4096, 4096 };
const Profile kPersonalLocal { false, 0, 1400, 1800, 200, 2200, 1, 2560, 2560 };
// This row is expected for both purposes, whereas the general rows above differ between meeting
// and personal.
const Profile kLarge { true, 64000, 32000, 40000, 1000, 64000, 2, 16384, 16384 };

// One entry has capitals on purpose of the comparison: a lower-case host must match it, which
// shows that the case of the list is ignored as well as that of the host.
const QStringList kHosts { QStringLiteral("api.moonshot.cn"), QStringLiteral("API.Moonshot.ai"),
    QStringLiteral("kimi.example.com") };

TEST(PostMeetingCapabilityProfile, theGeneralRowsFollowPurposeAndProviderClass)
{
    struct Case {
        Kind kind;
        Purpose purpose;
        Profile expected;
    };
    // All six pairs of kind and purpose used here are spelled out; localHTTP and foundationModels
    // share a row for each purpose.
    const Case cases[] = {
        { Kind::cloud, Purpose::meeting, kMeetingCloud },
        { Kind::cloud, Purpose::personal, kPersonalCloud },
        { Kind::localHTTP, Purpose::meeting, kMeetingLocal },
        { Kind::foundationModels, Purpose::meeting, kMeetingLocal },
        { Kind::localHTTP, Purpose::personal, kPersonalLocal },
        { Kind::foundationModels, Purpose::personal, kPersonalLocal },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.kind) << "/" << int(c.purpose));
        // The host list is passed while model and host are missing, so the list alone must not
        // lead to the large budget.
        EXPECT_EQ(Profile::resolved(c.kind, c.purpose, std::nullopt, std::nullopt, kHosts), c.expected);
    }
}

TEST(PostMeetingCapabilityProfile, theLargeModelsOnAListedHostGetTheLargeBudget)
{
    struct Case {
        Kind kind;
        QString model;
        std::optional<QString> host;
        QStringList hosts;
        bool large;
    };
    // The large budget needs the cloud kind, a matching model and a listed host together. Model
    // names match regardless of case and of whether a blank, dash, underscore or dot separates the
    // parts. The ending code is accepted but coder is not, so a plain prefix test would be too
    // wide.
    const Case cases[] = {
        { Kind::cloud, QStringLiteral("Kimi-K2.7"), QStringLiteral("api.moonshot.cn"), kHosts, true },
        { Kind::cloud, QStringLiteral("KIMI K2.7 code"), QStringLiteral("API.MOONSHOT.CN"), kHosts, true },
        { Kind::cloud, QStringLiteral("kimi_k2-7"), QStringLiteral("api.moonshot.ai"), kHosts, true },
        { Kind::cloud, QStringLiteral("kimi-k2.7-code"), QStringLiteral("Kimi.Example.Com"), kHosts, true },
        // Whole host names only: no suffix, no port, no sub-domain.
        { Kind::cloud, QStringLiteral("Kimi-K2.7"), QStringLiteral("evil-api.moonshot.cn"), kHosts, false },
        { Kind::cloud, QStringLiteral("Kimi-K2.7"), QStringLiteral("x.api.moonshot.cn"), kHosts, false },
        { Kind::cloud, QStringLiteral("Kimi-K2.7"), QStringLiteral("api.moonshot.cn:443"), kHosts, false },
        { Kind::cloud, QStringLiteral("Kimi-K2.7"), std::nullopt, kHosts, false },
        { Kind::cloud, QStringLiteral("Kimi-K2.7"), QStringLiteral("api.moonshot.cn"), {}, false },
        { Kind::cloud, QStringLiteral("kimi-k2.6"), QStringLiteral("api.moonshot.cn"), kHosts, false },
        { Kind::cloud, QStringLiteral("kimi-k2.7-coder"), QStringLiteral("api.moonshot.cn"), kHosts, false },
        // The exception needs the cloud kind.
        { Kind::localHTTP, QStringLiteral("Kimi-K2.7"), QStringLiteral("api.moonshot.cn"), kHosts, false },
        { Kind::foundationModels, QStringLiteral("Kimi-K2.7"), QStringLiteral("api.moonshot.cn"), kHosts,
            false },
    };
    for (const Purpose purpose : { Purpose::meeting, Purpose::personal }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                << c.model.toStdString() << " @ " << c.host.value_or(QStringLiteral("-")).toStdString());
            // Cases that miss the exception are compared with the result for no model, no host and
            // the default host list. The test above pins those general rows, so here it is enough
            // that the exception leaves them unchanged.
            const Profile general = Profile::resolved(c.kind, purpose, std::nullopt, std::nullopt);
            EXPECT_EQ(
                Profile::resolved(c.kind, purpose, c.model, c.host, c.hosts), c.large ? kLarge : general);
        }
    }
}

// A cloud run is grouped without its model, while a local one keeps the name exactly as given,
// with capitals and blanks: "Qwen3 8B" and "qwen3:8b" stay separate groups. An empty name still
// gives the prefix "local:".
TEST(PostMeetingCapabilityProfile, theProviderGroupNamesTheLocalModelAsGiven)
{
    EXPECT_EQ(
        PostMeetingAnalysis::providerGroup(Kind::cloud, QStringLiteral("gpt-4o")), QStringLiteral("cloud"));
    EXPECT_EQ(PostMeetingAnalysis::providerGroup(Kind::localHTTP, QStringLiteral("qwen3:8b")),
        QStringLiteral("local:qwen3:8b"));
    EXPECT_EQ(PostMeetingAnalysis::providerGroup(Kind::foundationModels, QStringLiteral("Qwen3 8B")),
        QStringLiteral("local:Qwen3 8B"));
    EXPECT_EQ(PostMeetingAnalysis::providerGroup(Kind::localHTTP, QString()), QStringLiteral("local:"));
}

} // namespace
} // namespace velmora
