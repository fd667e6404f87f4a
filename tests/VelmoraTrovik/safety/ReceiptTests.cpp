#include "SafetyTestSupport.h"

using namespace velmora;
using namespace velmora::test;

namespace {

class ReceiptTest : public SafetyGateTest { };

// A caller that decides about a gated item itself publishes the receipt the
// way the gate's own operations do: one line, at the level of its outcome,
// with a platform message redacted and a fixed token kept.
TEST_F(ReceiptTest, APublishedReceiptIsOneLineAtTheLevelOfItsOutcome)
{
    const QString p = at("work/VelmoraUpdate-0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
    struct Case {
        Receipt receipt;
        QtMsgType level;
        QString text;
    };
    const Case cases[] = {
        { receipt(p, Outcome::failed(Gate::FailurePayload::ownershipOrContentCheckFailed),
              Gate::Reason::ownedDirectoryCleanupRefused),
            QtCriticalMsg,
            "ExecuteSafetyGate: fail mode=permanent reason=owned-directory-cleanup-refused "
            "err=ownership-or-content-check-failed path="
                + p },
        { receipt(p, Outcome::deniedSecret(), Gate::Reason::secretOrSystemHardDeny, Gate::Mode::trash), QtInfoMsg,
            "ExecuteSafetyGate: deny mode=trash reason=secret-or-system-hard-deny path=" + p },
        { receipt(p, Outcome::deniedNotAllowlisted(), Gate::Reason::permanentNotAllowlisted), QtInfoMsg,
            "ExecuteSafetyGate: deny mode=permanent reason=permanent-not-allowlisted path=" + p },
        { receipt(p, Outcome::missing(), Gate::Reason::alreadyMissing), QtDebugMsg,
            "ExecuteSafetyGate: ok mode=permanent outcome=missing path=" + p },
        { receipt(p, Outcome::removed(), Gate::Reason::allowlistedPermanent), QtDebugMsg,
            "ExecuteSafetyGate: ok mode=permanent outcome=removed path=" + p },
    };
    for (const Case& c : cases) {
        m_log.clear();
        Gate::publish(c.receipt);
        ASSERT_EQ(m_log.lines().size(), 1u) << c.text.toStdString();
        EXPECT_EQ(m_log.lines()[0].level, c.level) << c.text.toStdString();
        EXPECT_EQ(m_log.lines()[0].text, c.text);
    }
}

} // namespace
