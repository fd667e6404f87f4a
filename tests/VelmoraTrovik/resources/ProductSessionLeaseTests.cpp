/*
 * Checks a lease that one session at a time can hold, short or long. tryAcquire() grants a token
 * or returns an error naming the current holder's kind, and release() needs that same token back.
 * forceRelease() needs only the kind.
 */
#include "VelmoraTrovik/resources/ProductSessionLease.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

constexpr auto shortOwner = ProductSessionOwner::shortSession;
constexpr auto longOwner = ProductSessionOwner::longSession;

} // namespace

TEST(ProductSessionLeaseTest, RefusalNamesTheHolderWhateverTheRequestedKind)
{
    struct Case {
        ProductSessionOwner holder;
        ProductSessionOwner request;
        SessionAdmissionError expected;
    };
    for (const Case& c : {Case {shortOwner, shortOwner, SessionAdmissionError::busyShort},
             Case {shortOwner, longOwner, SessionAdmissionError::busyShort},
             Case {longOwner, shortOwner, SessionAdmissionError::busyLong},
             Case {longOwner, longOwner, SessionAdmissionError::busyLong}}) {
        // A fresh lease for each row, since the holder is never released here.
        ProductSessionLease lease;
        ASSERT_TRUE(lease.tryAcquire(c.holder).has_value());
        const auto refused = lease.tryAcquire(c.request);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), c.expected);
        EXPECT_EQ(lease.snapshot(), c.holder);
    }
}

TEST(ProductSessionLeaseTest, OnlyTheHoldersOwnTokenReleasesIt)
{
    ProductSessionLease lease;
    // Releasing a free lease reports false, even with a well-formed token.
    EXPECT_FALSE(lease.release({QUuid::createUuid(), shortOwner}));

    const ProductSessionLeaseToken first = *lease.tryAcquire(shortOwner);
    ASSERT_TRUE(lease.release(first));
    EXPECT_FALSE(lease.release(first));
    EXPECT_EQ(lease.snapshot(), std::nullopt);

    // A token of an earlier grant, or the right id with the other owner,
    // never frees a later grant.
    const ProductSessionLeaseToken second = *lease.tryAcquire(shortOwner);
    // Each grant gets a new id, so a late release from an earlier session of the same kind cannot
    // end the current one.
    EXPECT_NE(second.id, first.id);
    EXPECT_FALSE(lease.release(first));
    EXPECT_FALSE(lease.release({second.id, longOwner}));
    EXPECT_EQ(lease.holder(), second);
}

TEST(ProductSessionLeaseTest, ForceReleaseFreesOnlyAHolderOfThatKind)
{
    ProductSessionLease lease;
    ASSERT_TRUE(lease.tryAcquire(shortOwner).has_value());
    // Naming the other kind leaves the holder in place, without an error.
    lease.forceRelease(longOwner);
    EXPECT_EQ(lease.snapshot(), shortOwner);
    lease.forceRelease(shortOwner);
    EXPECT_EQ(lease.snapshot(), std::nullopt);
    EXPECT_TRUE(lease.tryAcquire(longOwner).has_value());
}

TEST(ProductSessionLeaseTest, OwnerRawValuesRoundTrip)
{
    EXPECT_EQ(toString(shortOwner), "short");
    EXPECT_EQ(toString(longOwner), "long");
    EXPECT_EQ(productSessionOwnerFromString("long"), longOwner);
    // Parsing is case-sensitive: "Short" is not "short" and gives no owner.
    EXPECT_EQ(productSessionOwnerFromString("Short"), std::nullopt);
}
