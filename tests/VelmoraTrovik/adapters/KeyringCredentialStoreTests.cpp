#include "VelmoraTrovik/adapters/keyring/KeyringCredentialStore.h"

#include "support/SilentSecretService.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {
// The stored text, or "<none>" / "<error>".
QString readBack(KeyringCredentialStore& store, const QString& name)
{
    const auto read = store.read(name);
    if (!read)
        return QStringLiteral("<error>");
    return read->value_or(QStringLiteral("<none>"));
}
} // namespace

// Needs a real, unlocked keyring on a throwaway session bus; the test list
// runs it that way when gnome-keyring is installed.
TEST(KeyringCredentialStore, RoundTripsThroughTheSessionKeyring)
{
    if (qEnvironmentVariable("VELMORA_REAL_KEYRING") != u"1")
        GTEST_SKIP() << "runs only under its own keyring session";

    KeyringCredentialStore store;
    const QString name = QStringLiteral("structureCloudAPIKey");
    ASSERT_TRUE(store.remove(name));
    EXPECT_EQ(readBack(store, name), "<none>");

    ASSERT_TRUE(store.write(name, QStringLiteral("sk-テスト-secret")));
    EXPECT_EQ(readBack(store, name), QStringLiteral("sk-テスト-secret"));
    ASSERT_TRUE(store.write(name, QStringLiteral("sk-second")));
    EXPECT_EQ(readBack(store, name), "sk-second");

    ASSERT_TRUE(store.remove(name));
    EXPECT_EQ(readBack(store, name), "<none>");
    // Removing what is not there is fine.
    EXPECT_TRUE(store.remove(name));
}

// A keyring that takes a read and never answers it (locked, its prompt
// unanswered) is told apart from one that refuses: the read ends with the
// bus's time-out as a keyring that did not answer.
TEST(KeyringCredentialStore, AKeyringThatNeverAnswersIsOneThatDidNotAnswer)
{
    test::runWithSilentKeyring([] {
        KeyringCredentialStore store;
        const auto read = store.read(QStringLiteral("structureCloudAPIKey"));
        ASSERT_FALSE(read);
        const auto* failure = read.error().as<CredentialStoreError>();
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(*failure, CredentialStoreError::unavailable);
    });
}
