/*
 * Drives a commit ledger through its life cycle: a scope is registered, one reservation is taken
 * on it, and that reservation is finished or the scope is retired. The first group of tests passes
 * no sample directory, so keys come from the request or are generated, and what the ledger
 * remembers decides the answers. The second group passes directories whose metadata carries a
 * session ID, and checks what is left in the metadata and the event journal as well as the
 * returned values. The order register, reserve, finish matters for scoped commits, since a
 * reservation on an unregistered scope is refused.
 */
#include "VelmoraTrovik/delivery/DeliveryCommitLedger.h"

#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraTrovik/audio/SampleJournalFixture.h"
#include "VelmoraTrovik/dictation/ShortDictationJournal.h"

namespace velmora::test {
namespace {

using Reservation = DeliveryCommitLedger::CommitReservation;

// The ledger over a real sample journal in a throwaway root.
class CommitLedger : public SampleJournalTest {
protected:
    // Dereferences the base fixture's recorder while the fixture is being constructed. The base
    // part is built before this member, so the recorder must be ready when the base constructor
    // ends; creating it in SetUp would be too late.
    DeliveryCommitLedger ledger { ShortDictationJournal::ledgerJournal(*recorder) };
};

// An empty optional stands for "no directory given", which is a different value from a directory
// with an empty name. The same holds for the request below.
const std::optional<QString> kNoDirectory;
const std::optional<QString> kNoRequest;

// ---- The ledger without any sample directory: the path every dictation takes.

TEST_F(CommitLedger, RequestScopeAdmitsExactlyOneReservation)
{
    // Without a directory the key is built from the request: "R1" becomes "request:R1". The prefix
    // keeps such keys apart from the "unscoped:" keys used further down.
    const auto key = ledger.registerCommitScope(kNoDirectory, QStringLiteral("R1"));
    EXPECT_EQ(key, QStringLiteral("request:R1"));

    const auto first = ledger.reserveCommit(QStringLiteral("hotkey"), QStringLiteral("hello"),
        QStringLiteral("axInsert"), kNoDirectory, QStringLiteral("R1"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->sessionKey, QStringLiteral("request:R1"));
    EXPECT_EQ(first->contentHash, Sha256::contentHash(u"hello"));

    // Source and target kind differ from the first call, yet the answer is still a refusal: the
    // scope is taken, whoever asks for it.
    EXPECT_FALSE(ledger.reserveCommit(QStringLiteral("panel"), QStringLiteral("hello"),
        QStringLiteral("clipboard"), kNoDirectory, QStringLiteral("R1")));
    // Registering again while the reservation is held changes nothing.
    EXPECT_EQ(ledger.registerCommitScope(kNoDirectory, QStringLiteral("R1")), key);
    // A different text is refused too, so the block hangs on the scope key and not on the content
    // hash. It also shows that the repeated registration did not admit the scope a second time.
    EXPECT_FALSE(ledger.reserveCommit(QStringLiteral("panel"), QStringLiteral("x"),
        QStringLiteral("clipboard"), kNoDirectory, QStringLiteral("R1")));
}

TEST_F(CommitLedger, UnadmittedScopeGetsNoReservation)
{
    // A request was named but not registered, so there is no admission to use up. Leaving the
    // request out altogether is another case, which needs no registration, as the next test shows.
    EXPECT_FALSE(ledger.reserveCommit(QStringLiteral("hotkey"), QStringLiteral("t"),
        QStringLiteral("axInsert"), kNoDirectory, QStringLiteral("never")));
    // With neither a directory nor a request there is nothing to build a key from, so registration
    // answers nullopt.
    EXPECT_EQ(ledger.registerCommitScope(kNoDirectory, kNoRequest), std::nullopt);
}

TEST_F(CommitLedger, UnscopedCommitsEachFinishOnce)
{
    std::vector<Reservation> reservations;
    for (int i = 0; i < 3; ++i) {
        // No registration comes first here: a commit without any scope gets a generated key of its
        // own, so three equal texts can be reserved side by side.
        auto reservation = ledger.reserveCommit(QStringLiteral("panel"), QStringLiteral("same text"),
            QStringLiteral("clipboard"), kNoDirectory, kNoRequest);
        ASSERT_TRUE(reservation.has_value());
        EXPECT_TRUE(reservation->sessionKey.startsWith(QStringLiteral("unscoped:")));
        reservations.push_back(*reservation);
    }
    // The text, source and target kind are the same for both, so the difference must come from the
    // key generated per reservation.
    EXPECT_NE(reservations[0].sessionKey, reservations[1].sessionKey);
    for (const auto& reservation : reservations) {
        // The three reservations are finished after all of them were taken, so holding several
        // unscoped ones at once must not make them replace each other.
        EXPECT_TRUE(ledger.finishCommit(reservation, QStringLiteral("pasted"), QStringLiteral("verified"),
            std::nullopt, {}, kNoDirectory, kNoRequest));
        // The same arguments fail the second time because the first finish used the reservation
        // up. This is what keeps one paste from being reported twice.
        EXPECT_FALSE(ledger.finishCommit(reservation, QStringLiteral("pasted"), QStringLiteral("verified"),
            std::nullopt, {}, kNoDirectory, kNoRequest));
    }
}

TEST_F(CommitLedger, FinishRefusesEveryReservationThatIsNotTheHeldOne)
{
    ledger.registerCommitScope(kNoDirectory, QStringLiteral("R1"));
    const auto held = ledger.reserveCommit(QStringLiteral("hotkey"), QStringLiteral("hello"),
        QStringLiteral("axInsert"), kNoDirectory, QStringLiteral("R1"));
    ASSERT_TRUE(held.has_value());

    // Each altered copy differs from the held reservation in one field, so a refusal can be traced
    // to that field.
    Reservation otherDigest = *held;
    otherDigest.contentHash = Sha256::contentHash(u"other");
    Reservation otherID = *held;
    otherID.reservationID = QStringLiteral("00000000-0000-0000-0000-000000000000");
    // The first two rows alter the reservation and keep the right request. The last two keep the
    // held reservation intact and alter the scope given to finishCommit, so both sides of the
    // match are covered.
    const struct {
        const char* name;
        Reservation reservation;
        std::optional<QString> requestID;
    } cases[] = {
        { "different digest", otherDigest, QStringLiteral("R1") },
        { "different reservation id", otherID, QStringLiteral("R1") },
        { "other request", *held, QStringLiteral("R2") },
        { "no scope for a scoped reservation", *held, kNoRequest },
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ledger.finishCommit(c.reservation, QStringLiteral("pasted"), QStringLiteral("verified"),
            std::nullopt, {}, kNoDirectory, c.requestID))
            << c.name;
    }
    // None of the refusals used the reservation up.
    EXPECT_TRUE(ledger.finishCommit(*held, QStringLiteral("pasted"), QStringLiteral("verified"), std::nullopt,
        {}, kNoDirectory, QStringLiteral("R1")));
}

TEST_F(CommitLedger, RetiredScopeCannotReserveOrFinishLater)
{
    // The returned key is kept because retireCommitScope takes the key, here "request:R1", and not
    // the bare request.
    const auto reservedKey = ledger.registerCommitScope(kNoDirectory, QStringLiteral("R1"));
    const auto reservation = ledger.reserveCommit(QStringLiteral("hotkey"), QStringLiteral("t"),
        QStringLiteral("axInsert"), kNoDirectory, QStringLiteral("R1"));
    ASSERT_TRUE(reservation.has_value());
    // Retiring while a reservation is outstanding drops that too: the finish below is refused
    // although its reservation is unaltered and was never used.
    ledger.retireCommitScope(reservedKey);
    EXPECT_FALSE(ledger.finishCommit(*reservation, QStringLiteral("pasted"), QStringLiteral("verified"),
        std::nullopt, {}, kNoDirectory, QStringLiteral("R1")));

    // The second half retires a scope that was admitted but not yet reserved, and the admission
    // must be gone as well.
    const auto idleKey = ledger.registerCommitScope(kNoDirectory, QStringLiteral("R2"));
    ledger.retireCommitScope(idleKey);
    EXPECT_FALSE(ledger.reserveCommit(QStringLiteral("hotkey"), QStringLiteral("t"),
        QStringLiteral("axInsert"), kNoDirectory, QStringLiteral("R2")));
}

TEST_F(CommitLedger, FinishedKeyBlocksReuseUntilThirtyTwoLaterCommitsFinished)
{
    // One whole commit, true when both the reservation and the finish succeed. The result of the
    // registration is ignored, since a key that is still remembered as finished shows itself by
    // the refused reservation. The && also keeps finishCommit from being called on an empty
    // optional.
    auto commit = [&](const QString& request) {
        ledger.registerCommitScope(kNoDirectory, request);
        auto reservation = ledger.reserveCommit(
            QStringLiteral("hotkey"), request, QStringLiteral("axInsert"), kNoDirectory, request);
        return reservation
            && ledger.finishCommit(*reservation, QStringLiteral("pasted"), QStringLiteral("verified"),
                std::nullopt, {}, kNoDirectory, request);
    };
    ASSERT_TRUE(commit(QStringLiteral("first")));
    // "first" plus later-0 to later-30 makes 1 + 31 = 32 finished commits, the most that still
    // leave "first" remembered.
    for (int i = 0; i < 31; ++i)
        ASSERT_TRUE(commit(QStringLiteral("later-%1").arg(i)));
    // 32 completions remembered: the first key still blocks a second commit.
    EXPECT_FALSE(commit(QStringLiteral("first")));

    // The refused attempt above did not finish, so it does not count: this commit is number 33. If
    // the refusal had renewed the entry for "first", the last check would fail.
    ASSERT_TRUE(commit(QStringLiteral("later-31")));
    // The 33rd completion pushed the first key out of the ledger.
    EXPECT_TRUE(commit(QStringLiteral("first")));
}

// ---- The ledger and the records it leaves in a sample directory.

TEST_F(CommitLedger, CommitInSampleDirectoryLeavesReceiptAndTerminalRecord)
{
    const QString dir
        = makeSampleDirectory(QStringLiteral("s1"), JsonObject { { QStringLiteral("sessionID"), "S-1" } });
    // With a directory the key is the sessionID from its metadata, without a prefix. The request
    // is passed as well but does not shape the key.
    EXPECT_EQ(ledger.registerCommitScope(dir, QStringLiteral("R1")), QStringLiteral("S-1"));
    // Two characters outside ASCII make the length check below meaningful: the text is 2
    // characters but 6 bytes in UTF-8, and the metadata must say 2.
    const auto reservation = ledger.reserveCommit(QStringLiteral("hotkey"), QStringLiteral("你好"),
        QStringLiteral("axInsert"), dir, QStringLiteral("R1"));
    ASSERT_TRUE(reservation.has_value());
    EXPECT_TRUE(ledger.finishCommit(*reservation, QStringLiteral("pasted"), QStringLiteral("verified"),
        QStringLiteral("abcd"),
        JsonObject { { QStringLiteral("verification"), "overridden" }, { QStringLiteral("latencyMs"), 12 } },
        dir, QStringLiteral("R1")));

    const QJsonObject meta = metaOnDisk(dir);
    EXPECT_EQ(meta.value(u"pasteSource").toString(), QStringLiteral("hotkey"));
    EXPECT_EQ(meta.value(u"commitContentHash").toString(), reservation->contentHash);
    EXPECT_EQ(meta.value(u"commitContentLength").toInt(), 2);
    EXPECT_EQ(meta.value(u"commitOutcome").toString(), QStringLiteral("pasted"));
    EXPECT_EQ(meta.value(u"commitTargetKind").toString(), QStringLiteral("axInsert"));
    // The receipt ID is generated, so its value can't be foretold. It is checked to be present
    // here and then compared with the one in the terminal event, which ties the metadata to the
    // journal.
    const QString receipt = meta.value(u"commitReceiptID").toString();
    EXPECT_FALSE(receipt.isEmpty());

    // The order of the events is part of the check, and the indices below rely on it: 1 is the
    // reservation, 2 the terminal record.
    const auto records = events(dir);
    EXPECT_EQ(eventNames(records),
        (QStringList { QStringLiteral("commit.prepared"), QStringLiteral("commit.reserved"),
            QStringLiteral("commit.terminal") }));
    EXPECT_EQ(records[1].value(u"payload").toObject().value(u"reservationID").toString(),
        reservation->reservationID);
    const QJsonObject terminal = records[2].value(u"payload").toObject();
    EXPECT_EQ(terminal.value(u"receiptID").toString(), receipt);
    EXPECT_EQ(terminal.value(u"commitSource").toString(), QStringLiteral("hotkey"));
    EXPECT_EQ(terminal.value(u"insertedHash").toString(), QStringLiteral("abcd"));
    // Caller details replace payload entries of the same name.
    EXPECT_EQ(terminal.value(u"verification").toString(), QStringLiteral("overridden"));
    // A detail whose name the payload does not have yet is simply added.
    EXPECT_EQ(terminal.value(u"latencyMs").toInt(), 12);
    EXPECT_EQ(records[2].value(u"requestID").toString(), QStringLiteral("R1"));
}

TEST_F(CommitLedger, DirectoryWithReceiptRefusesAnotherCommit)
{
    // The receipt is in the metadata before the ledger hears of this directory, so the refusal
    // must come from what is on disk and not from the ledger's memory of finished keys.
    const QString dir = makeSampleDirectory(QStringLiteral("s1"),
        JsonObject { { QStringLiteral("sessionID"), "S-1" }, { QStringLiteral("commitReceiptID"), "RCPT" } });
    // Registered but not admitted: the directory's commit already finished.
    EXPECT_EQ(ledger.registerCommitScope(dir, kNoRequest), QStringLiteral("S-1"));
    EXPECT_FALSE(ledger.reserveCommit(
        QStringLiteral("panel"), QStringLiteral("again"), QStringLiteral("clipboard"), dir, kNoRequest));

    const auto records = events(dir);
    // Exactly one event: the registration left none, and neither did the refused attempt leave a
    // prepared or reserved record.
    ASSERT_EQ(eventNames(records), QStringList { QStringLiteral("commit.duplicate.prevented") });
    // The payload is compared as a whole, so an extra entry would fail the test. The refused text
    // appears as its hash.
    EXPECT_EQ(records[0].value(u"payload").toObject(),
        (QJsonObject { { QStringLiteral("existingReceiptID"), "RCPT" },
            { QStringLiteral("incomingContentHash"), Sha256::contentHash(u"again") } }));
}

TEST_F(CommitLedger, SecondReservationIsRecordedAgainstTheHeldOne)
{
    const QString dir
        = makeSampleDirectory(QStringLiteral("s1"), JsonObject { { QStringLiteral("sessionID"), "S-1" } });
    ledger.registerCommitScope(dir, kNoRequest);
    const auto held = ledger.reserveCommit(
        QStringLiteral("hotkey"), QStringLiteral("one"), QStringLiteral("axInsert"), dir, kNoRequest);
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(ledger.reserveCommit(
        QStringLiteral("panel"), QStringLiteral("two"), QStringLiteral("clipboard"), dir, kNoRequest));

    const auto records = events(dir);
    // Two records come from the reservation that succeeded, prepared and reserved, and the third
    // from the refused one. The check also guards the index below.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].value(u"event").toString(), QStringLiteral("commit.duplicate.prevented"));
    // A commit still in progress has no receipt, so the event names the held reservation by its ID
    // and hash, where the test above expects existingReceiptID.
    EXPECT_EQ(records[2].value(u"payload").toObject(),
        (QJsonObject { { QStringLiteral("existingReservationID"), held->reservationID },
            { QStringLiteral("existingContentHash"), held->contentHash },
            { QStringLiteral("incomingContentHash"), Sha256::contentHash(u"two") } }));
}

TEST_F(CommitLedger, FinishInAnotherDirectoryIsRecordedAsSessionMismatch)
{
    const QString dir
        = makeSampleDirectory(QStringLiteral("s1"), JsonObject { { QStringLiteral("sessionID"), "S-1" } });
    const QString other
        = makeSampleDirectory(QStringLiteral("s2"), JsonObject { { QStringLiteral("sessionID"), "S-2" } });
    ledger.registerCommitScope(dir, kNoRequest);
    const auto reservation = ledger.reserveCommit(
        QStringLiteral("hotkey"), QStringLiteral("one"), QStringLiteral("axInsert"), dir, kNoRequest);
    ASSERT_TRUE(reservation.has_value());

    // The directory given here yields the key S-2, while the reservation was made under S-1.
    EXPECT_FALSE(ledger.finishCommit(*reservation, QStringLiteral("pasted"), QStringLiteral("verified"),
        std::nullopt, {}, other, kNoRequest));
    const auto records = events(other);
    // The event lands in the directory that was wrongly supplied, not in the one that holds the
    // reservation.
    ASSERT_EQ(eventNames(records), QStringList { QStringLiteral("commit.session_mismatch.prevented") });
    // Both session keys are journalled as hashes: S-1 as the expected one, from the reservation,
    // and S-2 as the supplied one.
    EXPECT_EQ(records[0].value(u"payload").toObject(),
        (QJsonObject { { QStringLiteral("reservationID"), reservation->reservationID },
            { QStringLiteral("expectedSessionKeyHash"), Sha256::contentHash(u"S-1") },
            { QStringLiteral("suppliedSessionKeyHash"), Sha256::contentHash(u"S-2") } }));
    // A receipt here would make the directory refuse its own commit later, as the test with an
    // existing receipt shows.
    EXPECT_FALSE(metaOnDisk(other).contains(u"commitReceiptID"));
}

} // namespace
} // namespace velmora::test
