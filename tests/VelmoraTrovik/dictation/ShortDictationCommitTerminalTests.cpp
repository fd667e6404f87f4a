/*
 * Calls the controller's emitCommitTerminal directly, without a dictation or a paste, and checks
 * what reaches the journal and what reaches the archive. A text is archived under a reservation's
 * key, and only if the journal accepted the terminal for that reservation. The first test runs
 * against the rig's own traced journal. The second puts a real DeliveryCommitLedger behind the
 * finishCommit dependency, so that the refusal of a repeated terminal comes from the ledger
 * itself.
 */
#include "ShortDictationControllerFixture.h"

#include "VelmoraTrovik/dictation/ShortDictationJournal.h"

using namespace velmora;
using namespace velmora::test;

namespace {

using Status = AccessibilityWriter::PasteStatus;
using Stage = AccessibilityWriter::PasteFailureStage;
using Reason = AccessibilityWriter::ClipboardOnlyReason;

} // namespace

TEST(CommitTerminalRecord, ArchivesOnlyAfterTheJournalAcceptedTheTerminal)
{
    DeliveryRig rig;
    // The second field is the key the archive entry must carry: "entry-9" here comes back as the
    // entryID below.
    const DeliveryCommitLedger::CommitReservation reservation { QStringLiteral("R9"),
        QStringLiteral("entry-9"), QStringLiteral("deliverable"), QStringLiteral("targetApplication"),
        QStringLiteral("h") };
    const auto verified = pasteResult(AccessibilityWriter::PasteStatus::verified);
    // Text and reservation are the two inputs that vary. Paste result, text kind, sample directory
    // and request stay fixed, so a different result between calls comes from those two.
    const auto emit = [&](const QString& text, std::optional<DeliveryCommitLedger::CommitReservation> held) {
        rig.controller->emitCommitTerminal(QStringLiteral("deliverable"), text, QStringLiteral("pasted"), verified, held,
            ShortRecordArchive::TextKind::aiStructured, QStringLiteral("/samples/a"), QStringLiteral("REQ-1"));
    };

    // Without a reservation the attempt is journalled and nothing archived.
    emit(QStringLiteral("said"), std::nullopt);
    // The attempt shows up as an event and not as a terminal. It carries the request ID given to
    // the call, so it can still be matched to its dictation.
    ASSERT_EQ(rig.trace.events.size(), 1u);
    EXPECT_EQ(rig.trace.events[0].name, QStringLiteral("commit.terminal_without_reservation.prevented"));
    EXPECT_EQ(rig.trace.events[0].requestID, QStringLiteral("REQ-1"));
    EXPECT_EQ(rig.trace.events[0].payload.size(), 12u);
    EXPECT_TRUE(rig.trace.terminals.empty());
    EXPECT_TRUE(rig.outbox().entries.empty());

    // The first terminal is accepted and archived under the reservation's key...
    emit(QStringLiteral("said"), reservation);
    ASSERT_EQ(rig.trace.terminals.size(), 1u);
    EXPECT_EQ(rig.trace.terminals[0].verification, QStringLiteral("strong"));
    // The recorded hash is the "inserted" of the paste result's side, not the "h" held in the
    // reservation.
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
    // Three calls held a reservation but two terminals exist: the first for R9 and the one for
    // R10. The refused repeat for R9 left none.
    EXPECT_EQ(rig.trace.terminals.size(), 2u);
    EXPECT_EQ(rig.outbox().entries.size(), 1u);
}

TEST(CommitTerminalRecord, RealJournalLedgerClosesEachCommitOnce)
{
    FakeClock clock;
    SessionSampleRecorder recorder(QStringLiteral("/nonexistent/samples"), clock);
    // The rig's callback below holds this ledger by reference. Declaring the ledger first means it
    // is destroyed after the rig.
    DeliveryCommitLedger ledger(ShortDictationJournal::ledgerJournal(recorder));
    DeliveryRig rig(StructureSettings { QStringLiteral("pasteRaw") },
        [&ledger](ShortDictationController::DeliveryDependencies& delivery) {
            // The ledger's answer has to be returned unchanged, because the controller decides by
            // it whether to archive.
            delivery.finishCommit = [&ledger](const DeliveryCommitLedger::CommitReservation& reservation,
                                        const QString& outcome, const QString& verification,
                                        const std::optional<QString>& insertedHash, const JsonObject& details,
                                        const std::optional<QString>& sampleDirectory,
                                        const std::optional<QString>& requestID) {
                return ledger.finishCommit(
                    reservation, outcome, verification, insertedHash, details, sampleDirectory, requestID);
            };
        });

    // The scope is registered under the request ID before the commit is reserved in it, and the
    // same ID is used again when the commit is finished.
    ASSERT_TRUE(ledger.registerCommitScope(std::nullopt, QStringLiteral("REQ-7")));
    const std::optional<DeliveryCommitLedger::CommitReservation> reservation
        = ledger.reserveCommit(QStringLiteral("deliverable"), QStringLiteral("said"),
            QStringLiteral("clipboard"), std::nullopt, QStringLiteral("REQ-7"));
    ASSERT_TRUE(reservation);
    // Both passes use the same reservation. The ledger closes the commit on the first and refuses
    // the second, so one entry is archived, under the session key the ledger gave out.
    for (int attempt = 0; attempt < 2; ++attempt)
        rig.controller->emitCommitTerminal(QStringLiteral("deliverable"), QStringLiteral("said"),
            QStringLiteral("clipboardWritten"), pasteResult(AccessibilityWriter::PasteStatus::clipboardWritten),
            reservation, ShortRecordArchive::TextKind::processed, std::nullopt, QStringLiteral("REQ-7"));
    ASSERT_EQ(rig.outbox().entries.size(), 1u);
    EXPECT_EQ(rig.outbox().entries[0].entryID, reservation->sessionKey);
}
