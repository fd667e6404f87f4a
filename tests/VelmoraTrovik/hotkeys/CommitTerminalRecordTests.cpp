/*
 * Checks the record written when a dictation commit ends, from two sides. The payload function is
 * run through a table that fixes its key order and chosen values. emitCommitTerminal is then run
 * on a DeliveryRig, first with the rig's own trace taking the terminals and then with a real
 * DeliveryCommitLedger deciding. In both runs a text may reach the outbox once its terminal has
 * been accepted, so a repeat with the same reservation must add nothing.
 */
#include "HotKeyDeliveryFixture.h"

#include "VelmoraTrovik/dictation/ShortDictationJournal.h"
#include "VelmoraTrovik/hotkeys/CommitTerminalRecord.h"

using namespace velmora;
using namespace velmora::test;

namespace {

using Status = AccessibilityWriter::PasteStatus;
using Stage = AccessibilityWriter::PasteFailureStage;
using Reason = AccessibilityWriter::ClipboardOnlyReason;

} // namespace

// Without a paste result the payload has six members. With one, even one whose optional fields are
// unset, it has twelve, and the unset details appear as null instead of being left out.
TEST(CommitTerminalRecord, PayloadTable)
{
    // Chosen so that the ways of counting differ: the text is 10 UTF-16 units, because the hand
    // and its skin tone take two each, but 7 characters as a reader sees them. The table expects a
    // contentLength of 7, so a plain QString::size() would fail.
    const QString said = QStringLiteral("héllo 👋🏽");
    // Sets the status and the verification and leaves the other fields at their defaults, for the
    // last case of the table.
    AccessibilityWriter::PasteResult bare;
    bare.status = Status::clipboardOnly;
    bare.verification = AccessibilityWriter::PasteVerification::notAttempted;

    // The keys must match in full, while expected may name a few members. Apart from outcome and
    // commitSource, a member that expected leaves out is checked for presence but not for its
    // value.
    struct Case {
        const char* name;
        QString source;
        QString text;
        QString outcome;
        std::optional<AccessibilityWriter::PasteResult> result;
        QStringList keys;
        JsonObject expected; // members checked by value
    };
    const QStringList six{QStringLiteral("outcome"), QStringLiteral("commitSource"), QStringLiteral("contentHash"),
        QStringLiteral("contentLength"), QStringLiteral("verification"), QStringLiteral("insertedHash")};
    // The paste details come after the common six, so a payload that mixes the two groups fails
    // the key comparison.
    const QStringList twelve = six
        + QStringList{QStringLiteral("failureStage"), QStringLiteral("pasteboardLength"), QStringLiteral("pasteboardHash"),
            QStringLiteral("targetBundle"), QStringLiteral("focusRestored"), QStringLiteral("pasteSent")};
    // The two cases without a result differ in verification: an empty commit reads notApplicable,
    // while a real outcome that lacks its result reads unavailable.
    const std::vector<Case> cases{
        {"empty commit", QStringLiteral("empty"), QString(), QStringLiteral("empty"), std::nullopt, six,
            JsonObject{{QStringLiteral("outcome"), "empty"}, {QStringLiteral("commitSource"), "empty"},
                {QStringLiteral("contentHash"), SessionSampleRecorder::contentHash(QString())},
                {QStringLiteral("contentLength"), 0}, {QStringLiteral("verification"), "notApplicable"},
                {QStringLiteral("insertedHash"), nullptr}}},
        {"no result for a real outcome", QStringLiteral("deliverable"), said, QStringLiteral("pasted"), std::nullopt,
            six,
            JsonObject{{QStringLiteral("contentLength"), 7}, {QStringLiteral("verification"), "unavailable"},
                {QStringLiteral("contentHash"), SessionSampleRecorder::contentHash(said)}}},
        {"verified paste", QStringLiteral("deliverable"), said, QStringLiteral("pasted"), pasteResult(Status::verified),
            twelve,
            JsonObject{{QStringLiteral("verification"), "strong"}, {QStringLiteral("insertedHash"), "inserted"},
                {QStringLiteral("failureStage"), nullptr}, {QStringLiteral("pasteboardLength"), 11},
                {QStringLiteral("pasteboardHash"), "pbhash"}, {QStringLiteral("targetBundle"), "org.example.editor"},
                {QStringLiteral("focusRestored"), true}, {QStringLiteral("pasteSent"), true}}},
        {"clipboard only, nothing attempted", QStringLiteral("frozenStreaming"), said, QStringLiteral("clipboardOnly"),
            pasteResult(Status::clipboardOnly, Stage::focusRestore, Reason::focusRestoreFailed), twelve,
            JsonObject{{QStringLiteral("verification"), "notAttempted"}, {QStringLiteral("insertedHash"), nullptr},
                {QStringLiteral("failureStage"), "focusRestore"}, {QStringLiteral("pasteSent"), false}}},
        {"result without optional fields", QStringLiteral("frozenStreaming"), said, QStringLiteral("clipboardOnly"),
            bare, twelve,
            JsonObject{{QStringLiteral("failureStage"), nullptr}, {QStringLiteral("pasteboardLength"), nullptr},
                {QStringLiteral("pasteboardHash"), nullptr}, {QStringLiteral("targetBundle"), nullptr},
                {QStringLiteral("focusRestored"), false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JsonObject payload = CommitTerminalRecord::payload(c.source, c.text, c.outcome, c.result);
        // QStringList compares element by element, so this pins the order of the members as well
        // as their names.
        EXPECT_EQ(keysOf(payload), c.keys);
        EXPECT_EQ(*payload.find(u"outcome")->asString(), c.outcome);
        EXPECT_EQ(*payload.find(u"commitSource")->asString(), c.source);
        for (const auto& member : c.expected.members()) {
            SCOPED_TRACE(member.key.toStdString());
            // Fatal because the next line dereferences the pointer. A missing member ends the
            // whole test, so later cases do not run.
            ASSERT_NE(payload.find(member.key), nullptr);
            EXPECT_EQ(*payload.find(member.key), member.value);
        }
    }
}

// Sends four terminals through one rig, and the counts build on each other: none held, accepted,
// repeated, blank text.
TEST(CommitTerminalRecord, ArchivesOnlyAfterTheJournalAcceptedTheTerminal)
{
    DeliveryRig rig;
    // The second value, entry-9, is the key under which the text must later turn up in the outbox.
    const DeliveryCommitLedger::CommitReservation reservation { QStringLiteral("R9"),
        QStringLiteral("entry-9"), QStringLiteral("deliverable"), QStringLiteral("targetApplication"),
        QStringLiteral("h") };
    const auto verified = pasteResult(AccessibilityWriter::PasteStatus::verified);
    // Keeps source, outcome, result and request the same, so that the calls below differ in
    // nothing but the text and the reservation.
    const auto emit = [&](const QString& text, std::optional<DeliveryCommitLedger::CommitReservation> held) {
        rig.service->emitCommitTerminal(QStringLiteral("deliverable"), text, QStringLiteral("pasted"), verified, held,
            ShortRecordArchive::TextKind::aiStructured, QStringLiteral("/samples/a"), QStringLiteral("REQ-1"));
    };

    // Without a reservation the attempt is journalled and nothing archived.
    emit(QStringLiteral("said"), std::nullopt);
    ASSERT_EQ(rig.trace.events.size(), 1u);
    EXPECT_EQ(rig.trace.events[0].name, QStringLiteral("commit.terminal_without_reservation.prevented"));
    EXPECT_EQ(rig.trace.events[0].requestID, QStringLiteral("REQ-1"));
    // Twelve members, because a paste result was passed; the event carries the full payload even
    // though no commit could be closed.
    EXPECT_EQ(rig.trace.events[0].payload.size(), 12u);
    EXPECT_TRUE(rig.trace.terminals.empty());
    EXPECT_TRUE(rig.outbox().entries.empty());

    // The first terminal is accepted and archived under the reservation's key...
    emit(QStringLiteral("said"), reservation);
    ASSERT_EQ(rig.trace.terminals.size(), 1u);
    // Follows from the verified status of the paste result, the same mapping that the payload
    // table expects.
    EXPECT_EQ(rig.trace.terminals[0].verification, QStringLiteral("strong"));
    EXPECT_EQ(rig.trace.terminals[0].insertedHash, QStringLiteral("inserted"));
    EXPECT_EQ(rig.trace.terminals[0].details.size(), 12u);
    ASSERT_EQ(rig.outbox().entries.size(), 1u);
    EXPECT_EQ(rig.outbox().entries[0].entryID, QStringLiteral("entry-9"));
    EXPECT_EQ(rig.outbox().entries[0].kind, ShortRecordArchive::TextKind::aiStructured);
    EXPECT_EQ(rig.outbox().entries[0].language, AppLanguage::en);

    // ...a second one for the same commit is refused, so nothing is archived twice.
    emit(QStringLiteral("said"), reservation);
    EXPECT_EQ(rig.outbox().entries.size(), 1u);

    // A blank text is journalled but never archived.
    emit(QStringLiteral("   \n"),
        DeliveryCommitLedger::CommitReservation {
            QStringLiteral("R10"), QStringLiteral("entry-10"), {}, {}, {} });
    // Two and not three: the refused repeat left no terminal, so the second one belongs to R10.
    EXPECT_EQ(rig.trace.terminals.size(), 2u);
    EXPECT_EQ(rig.outbox().entries.size(), 1u);
}

// Swaps the rig's answer to finishCommit for a real ledger, so that the refusal of a repeat comes
// from the ledger's own bookkeeping.
TEST(CommitTerminalRecord, RealJournalLedgerClosesEachCommitOnce)
{
    FakeClock clock;
    SessionSampleRecorder recorder(QStringLiteral("/nonexistent/samples"), clock);
    // Declared before the rig because the rig's callback holds a reference to it. Locals are
    // destroyed in reverse order, so the ledger outlives the service that calls it.
    DeliveryCommitLedger ledger(ShortDictationJournal::ledgerJournal(recorder));
    DeliveryRig rig(StructureSettings { QStringLiteral("pasteRaw") },
        [&ledger](GlobalHotKeyService::DeliveryDependencies& delivery) {
            delivery.finishCommit = [&ledger](const DeliveryCommitLedger::CommitReservation& reservation,
                                        const QString& outcome, const QString& verification,
                                        const std::optional<QString>& insertedHash, const JsonObject& details,
                                        const std::optional<QString>& sampleDirectory,
                                        const std::optional<QString>& requestID) {
                return ledger.finishCommit(
                    reservation, outcome, verification, insertedHash, details, sampleDirectory, requestID);
            };
        });

    // The scope is registered under REQ-7 first, and the reservation and both terminals then use
    // the same request ID.
    ASSERT_TRUE(ledger.registerCommitScope(std::nullopt, QStringLiteral("REQ-7")));
    const std::optional<DeliveryCommitLedger::CommitReservation> reservation
        = ledger.reserveCommit(QStringLiteral("deliverable"), QStringLiteral("said"),
            QStringLiteral("clipboard"), std::nullopt, QStringLiteral("REQ-7"));
    ASSERT_TRUE(reservation);
    // Both passes hand in the same reservation. The ledger may accept it once, so the outbox must
    // end with one entry and not two.
    for (int attempt = 0; attempt < 2; ++attempt)
        rig.service->emitCommitTerminal(QStringLiteral("deliverable"), QStringLiteral("said"),
            QStringLiteral("clipboardWritten"), pasteResult(AccessibilityWriter::PasteStatus::clipboardWritten),
            reservation, ShortRecordArchive::TextKind::processed, std::nullopt, QStringLiteral("REQ-7"));
    ASSERT_EQ(rig.outbox().entries.size(), 1u);
    // The archive entry takes its ID from the session key that the ledger gave out, which ties the
    // stored text to its commit.
    EXPECT_EQ(rig.outbox().entries[0].entryID, reservation->sessionKey);
}
