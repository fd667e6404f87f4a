/*
 * Runs deliveries of dictated text against scripted operations and compares the exact ordered
 * trace of what each delivery did with a table of expected steps. A rig is built from one of two
 * rule sets, its callbacks append a short string to a shared list whenever the delivery calls
 * them, and its deliver method blocks until the delivery and its background work are done. Any
 * change to the rig's fields or its delivery object therefore has to be made before deliver is
 * called, and the lists are read afterwards. Every table row gets a fresh rig, so no trace carries
 * over from one row to the next.
 */
#include "VelmoraTrovik/delivery/ShortDictationDelivery.h"

#include "VelmoraTrovik/dictation/RecordingViewModelFixture.h"

#include "VelmoraTrovik/delivery/CommitTerminalRecord.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <type_traits>

#include <vector>

namespace velmora::test {
namespace {

using Delivery = ShortDictationDelivery;
using Policy = Delivery::Policy;
using PasteResult = AccessibilityWriter::PasteResult;
using Status = AccessibilityWriter::PasteStatus;

const QString kSaid = QStringLiteral("hello world");
const QString kStructured = QStringLiteral("Hello, world.");
// The exact English confirmation for a plain clipboard copy. It matches because the rig's
// operations report English as the interface language.
const QString kCopied = QStringLiteral("Copied to clipboard — Ctrl+V to paste");

// The text is taken by value so that it lives in the coroutine frame, not in a caller's temporary.
// There is no co_await inside, so the task finishes without waiting for anything.
QCoro::Task<QString> ready(QString text)
{
    co_return text;
}

QCoro::Task<Delivery::StructureInput> readyInput(Delivery::StructureInput input)
{
    co_return input;
}

QCoro::Task<AccessibilityWriter::PasteTargetSelection> readySelection(
    AccessibilityWriter::PasteTargetSelection selection)
{
    co_return selection;
}

QCoro::Task<PasteResult> readyResult(PasteResult result)
{
    co_return result;
}

// Sets just the status. Every other field of the result keeps its default value.
PasteResult resultWith(Status status)
{
    PasteResult result;
    result.status = status;
    return result;
}

// The rule set whose expected traces journal a blank dictation, show the copy notice before the
// terminal record, and stop without closing when a reservation is refused.
Delivery::Rules shortcutRules()
{
    Delivery::Rules rules;
    rules.logName = "Shortcut";
    rules.journalsNothingRecognised = true;
    rules.structureStep = Delivery::StructureStep::taskOfItsOwn;
    // Decides the input of a structure-first clipboard copy: the expected step is "structure
    // streaming", the rig's selected source. The structure-first paste under the same rules still
    // expects "structure frozenStreaming".
    rules.structureInputFromSelection = true;
    rules.confirmation = Delivery::Confirmation::beforeJournal;
    rules.finishesWithoutReservation = false;
    return rules;
}

// The opposite choice for each rule. A blank dictation just closes, the copy notice follows the
// terminal record and the archive, and a refused reservation still ends with "close".
Delivery::Rules panelRules()
{
    Delivery::Rules rules;
    rules.logName = "Panel";
    rules.journalsNothingRecognised = false;
    // With the structure running beside a clipboard copy, this puts "structure deliverable" ahead
    // of the reservation and adds an "after-structure-yield" stage check. Under the shortcut rules
    // the same copy starts its structure run after the archive step.
    rules.structureStep = Delivery::StructureStep::partOfDelivery;
    rules.structureInputFromSelection = false;
    rules.confirmation = Delivery::Confirmation::afterJournalWhenWritten;
    rules.finishesWithoutReservation = true;
    return rules;
}

// One delivery over a scripted dictation, with every step it takes traced in
// order: the structure runs with their input source, the stage checks, the
// writes, notices, journal and archive.
struct UseCaseRig {
    ScopedInterfaceLanguage language { QStringLiteral("en") };
    QStringList steps;
    QStringList stages;
    // Goes up with each beginWork and down with each endWork, so zero after a run means that the
    // two were called equally often. The ids are not compared.
    int openWork = 0;
    // The recorded selection's source: "streaming" is neither the
    // deliverable nor "none", so the structure input source tells which rule
    // picked it.
    std::optional<QString> selected = QStringLiteral("streaming");
    bool accepted = true;
    bool refuseReservation = false;
    QString deliverable = kSaid;
    // Kept apart from steps, so the step tables need no entries for milestones.
    QList<Delivery::PasteMilestone> milestones;
    // The stage from which the delivery is no longer the caller's, and
    // whether its dictation's delivery session ended then (none: it is the
    // caller's throughout).
    std::optional<QString> stopsFrom;
    std::optional<bool> abandoned;
    // Declared last and therefore destroyed first, while the lists and flags that its callbacks
    // write to still exist.
    std::shared_ptr<Delivery> delivery;

    // The callbacks capture this, so a rig has to stay at the address where it was built. Copying
    // or moving one would leave the delivery writing into the old object.
    explicit UseCaseRig(const Delivery::Rules& rules)
    {
        // The language provider is given in the initialiser because Operations has no default
        // constructor. The other operations are assigned one by one afterwards.
        Delivery::Operations ops { .interfaceLanguage = [] { return AppLanguage::en; } };
        ops.isAlive = [] { return true; };
        // Hands the start target straight back as the resolved target, so a paste in these tests
        // goes where the recording began.
        ops.writer.resolvePasteTarget = [this](std::optional<AccessibilityWriter::TargetContext> start) {
            steps << QStringLiteral("resolve");
            return readySelection({ start, AccessibilityWriter::PasteTargetSource::recordingStart });
        };
        ops.writer.paste = [this](QString text, std::optional<AccessibilityWriter::TargetContext>,
                               Delivery::DeliveryGuard guard) {
            steps << QStringLiteral("paste ") + text;
            // The keystroke callback runs before the result is returned, which places
            // keystrokePosted between targetResolved and verified. It may be empty, hence the
            // check.
            if (guard.onPasteKeystrokePosted)
                guard.onPasteKeystrokePosted();
            return readyResult(resultWith(Status::verified));
        };
        // Takes the guard but never calls its keystroke callback, so a copy adds no keystroke
        // milestone.
        ops.writer.writeToClipboard = [this](QString text, Delivery::DeliveryGuard) {
            steps << QStringLiteral("copy ") + text;
            return readyResult(resultWith(Status::clipboardWritten));
        };
        ops.reserveCommit = [this](const QString& source, const QString&, const QString& targetKind,
                                const std::optional<QString>&,
                                const std::optional<QString>&) -> std::optional<Delivery::CommitReservation> {
            // Traced before the refusal is decided, so a refused reservation still leaves its
            // "reserve" step in the list. Source and target kind are both recorded: a raw paste
            // gives "reserve frozenStreaming targetApplication".
            steps << QStringLiteral("reserve %1 %2").arg(source, targetKind);
            if (refuseReservation)
                return std::nullopt;
            return Delivery::CommitReservation { QStringLiteral("R1"), QStringLiteral("entry-1"), source,
                targetKind, QStringLiteral("hash") };
        };
        ops.finishCommit = [this](const Delivery::CommitReservation&, const QString& outcome, const QString&,
                               const std::optional<QString>&, const JsonObject&,
                               const std::optional<QString>&, const std::optional<QString>&) {
            steps << QStringLiteral("terminal ") + outcome;
            // Reports the terminal record as written, the condition named by the panel rules'
            // confirmation setting.
            return true;
        };
        // The real payload function is used here, not a stub, so the delivery builds its terminal
        // payload with production code.
        ops.terminalPayload = &CommitTerminalRecord::payload;
        // The kind goes into the trace, so a table can tell "archive ai Hello, world." from
        // "archive processed hello world".
        ops.archive = [this](const QString& text, const QString&, Delivery::ArchiveKind kind) {
            steps << QStringLiteral("archive %1 %2")
                         .arg(kind == Delivery::ArchiveKind::aiStructured ? QStringLiteral("ai")
                                                                          : QStringLiteral("processed"),
                             text);
        };
        ops.replaceArchived
            = [this](const QString& text, const QString&) { steps << QStringLiteral("replace ") + text; };
        ops.presentToast = [this](const QString& text, double) { steps << QStringLiteral("toast ") + text; };
        ops.closePanel = [this] { steps << QStringLiteral("close"); };
        ops.notePasteMilestone = [this](Delivery::PasteMilestone milestone) { milestones << milestone; };
        ops.structuredText = [this](Delivery::StructureArguments arguments) {
            // A run without an input source would be traced as "structure -", which keeps it
            // distinct from a run with an empty one.
            steps << QStringLiteral("structure ") + arguments.inputSource.value_or(QStringLiteral("-"));
            // The validated text is reported before the task returns the same text, so both ways
            // of receiving it agree. The answer is kStructured whatever the input was.
            if (arguments.onValidatedStructure)
                arguments.onValidatedStructure(kStructured);
            return ready(kStructured);
        };
        ops.canStructure = [] { return true; };
        ops.structureStartNotice = [](const QString&) {
            return std::optional(Delivery::Notice { QStringLiteral("start"), 5 });
        };
        ops.structuredResultNotice = [](const QString&, const QString&) { return QStringLiteral("structured"); };
        ops.structuredAdviceAccepted = [this] { return accepted; };
        ops.lastStructureFeedback = [] { return std::optional(QStringLiteral("feedback")); };
        // Traced without its arguments. The tables expect it right after each paste or copy,
        // successful ones included.
        ops.retainUndelivered = [this](const QString&, const PasteResult&, const DeliverySessionToken&) {
            steps << QStringLiteral("retain");
        };
        delivery = std::make_shared<Delivery>(std::move(ops), rules);
    }

    // Builds a session whose work items are counted on this rig. Each one gets a fresh id, and
    // endWork ignores which id it is handed.
    Delivery::Session session()
    {
        Delivery::Session session;
        session.isAlive = [] { return true; };
        session.beginWork = [this] {
            ++openWork;
            return QUuid::createUuid();
        };
        session.endWork = [this](const QUuid&) { --openWork; };
        return session;
    }

    // Fills a request from the rig's fields, runs it to its end and returns once the traces are
    // complete. Tests set the fields first because they are read here or during the run.
    void deliver(Policy policy, PostDictationAction action)
    {
        Delivery::Request request;
        request.deliverable = deliverable;
        request.selectedSource = selected;
        // The source is named "deliverable" so that the trace shows when the structure run used
        // this input and not the commit's or the selection's source.
        request.structureInput = [] { return readyInput({ QStringLiteral("deliverable"), kSaid }); };
        request.policy = policy;
        request.action = action;
        // The optional has to hold a context before the next line can write through it.
        request.startTarget = AccessibilityWriter::TargetContext {};
        request.startTarget->bundleIdentifier = QStringLiteral("org.example.editor");
        request.mayContinue = [this, stopped = false](const Delivery::Stage& stage) mutable {
            // A check that does not follow a suspension is marked with "!", as in
            // "after-commit-prepared!".
            stages << stage.name + (stage.afterSuspension ? QString() : QStringLiteral("!"));
            // Once the named stage is reached the answer stays false for every later check, as it
            // would when a delivery has changed hands for good. With stopsFrom unset the
            // comparison is false for any stage name, so the delivery may run to its end.
            stopped = stopped || stage.name == stopsFrom;
            return !stopped;
        };
        // Left unset unless a test chose a value, so the request can also be sent without this
        // callback. When set, the value is read at the moment of the call.
        if (abandoned)
            request.abandoned = [this] { return *abandoned; };
        request.session = session();
        QCoro::waitFor(delivery->deliver(std::move(request)));
        // The delivery is passed as a parameter and not captured, so the coroutine frame owns a
        // reference to it across the await. Waiting for idle matters because structure work may
        // outlast deliver itself, and checking earlier could miss steps such as "replace" and the
        // feedback notice.
        auto idle = [](std::shared_ptr<Delivery> delivery) -> QCoro::Task<> {
            co_await delivery->backgroundWork().whenIdle();
        };
        QCoro::waitFor(idle(delivery));
        drainEvents();
    }
};

// Each row fixes the complete trace, so an extra, absent or swapped step fails it. Six rows use
// the shortcut rules for both policies, and three use the panel rules for the clipboard.
TEST(ShortDictationDelivery, BothPoliciesAndEveryActionTakeTheirStepsInOrder)
{
    struct Case {
        const char* name;
        bool shortcut;
        Policy policy;
        PostDictationAction action;
        QStringList steps;
        // The stage checks; "!" marks the one right after the reservation.
        QStringList stages;
    };
    // These expected strings are put together in the same form as the rig's callbacks write them.
    // A change of wording in a callback has to be repeated here.
    const QString pasted = QStringLiteral("paste ") + kSaid;
    const QString copied = QStringLiteral("copy ") + kSaid;
    const QString archived = QStringLiteral("archive processed ") + kSaid;
    const QString archivedAI = QStringLiteral("archive ai ") + kStructured;
    const QString replaced = QStringLiteral("replace ") + kStructured;
    const QString copyNotice = QStringLiteral("toast ") + kCopied;
    // The rig selects "streaming", yet the commit is expected under "frozenStreaming". The
    // delivery gives the commit a source name of its own, and structure-first rows reserve under
    // that name too.
    const QString toApp = QStringLiteral("reserve frozenStreaming targetApplication");
    const QString toClipboard = QStringLiteral("reserve frozenStreaming clipboard");
    // The first two checks follow waits. The last comes straight after the reservation, hence its
    // "!", and is the final check before text is written.
    const QStringList pasteStages { QStringLiteral("after-deliverable-export"),
        QStringLiteral("after-target-ready"), QStringLiteral("after-commit-prepared!") };
    const QStringList copyStages { QStringLiteral("after-deliverable-clipboard-only"),
        QStringLiteral("before-clipboard-write!") };
    // A paste expects "close" before the text is sent, while a copy expects it as the very last
    // step. In the rows with structure beside, the raw words are delivered and archived first. The
    // stub's structured text is ready at once, yet "replace" has to come after "archive
    // processed", because there must be an entry to replace.
    const std::vector<Case> cases {
        { "shortcut paste, raw", true, Policy::pasteIntoTarget, PostDictationAction::pasteRaw,
            { QStringLiteral("resolve"), toApp, QStringLiteral("close"), pasted, QStringLiteral("retain"),
                QStringLiteral("terminal pasted"), archived },
            pasteStages },
        { "shortcut copy, raw", true, Policy::clipboardOnly, PostDictationAction::pasteRaw,
            { toClipboard, copied, QStringLiteral("retain"), copyNotice,
                QStringLiteral("terminal clipboardWritten"), archived, QStringLiteral("close") },
            copyStages },
        { "shortcut paste, structured first", true, Policy::pasteIntoTarget,
            PostDictationAction::pasteStructured,
            { QStringLiteral("structure frozenStreaming"), QStringLiteral("resolve"), toApp,
                QStringLiteral("close"), QStringLiteral("paste ") + kStructured, QStringLiteral("retain"),
                QStringLiteral("toast structured"), QStringLiteral("terminal pasted"), archivedAI },
            { QStringLiteral("after-deliverable-export"), QStringLiteral("after-structure-await"),
                QStringLiteral("after-target-ready-structured"),
                QStringLiteral("after-commit-prepared-structured!") } },
        { "shortcut copy, structured first from the selection's source", true, Policy::clipboardOnly,
            PostDictationAction::pasteStructured,
            { QStringLiteral("structure streaming"), toClipboard, QStringLiteral("copy ") + kStructured,
                QStringLiteral("retain"), QStringLiteral("toast structured"),
                QStringLiteral("terminal clipboardWritten"), archivedAI, QStringLiteral("close") },
            { QStringLiteral("after-deliverable-clipboard-only"),
                QStringLiteral("after-structure-clipboard-only"),
                QStringLiteral("before-clipboard-write!") } },
        { "shortcut paste, structure beside before the target", true, Policy::pasteIntoTarget,
            PostDictationAction::structureThenPaste,
            { QStringLiteral("toast start"), QStringLiteral("structure deliverable"),
                QStringLiteral("resolve"), toApp, QStringLiteral("close"), pasted, QStringLiteral("retain"),
                QStringLiteral("terminal pasted"), archived, replaced, QStringLiteral("toast feedback") },
            { QStringLiteral("after-deliverable-export"), QStringLiteral("after-structure-yield"),
                QStringLiteral("after-target-ready"), QStringLiteral("after-commit-prepared!") } },
        { "shortcut copy, structure beside after the journal", true, Policy::clipboardOnly,
            PostDictationAction::structureThenPaste,
            { toClipboard, copied, QStringLiteral("retain"), copyNotice,
                QStringLiteral("terminal clipboardWritten"), archived, QStringLiteral("toast start"),
                QStringLiteral("structure deliverable"), replaced, QStringLiteral("toast feedback"),
                QStringLiteral("close") },
            copyStages },
        { "panel copy, raw: confirmed after the journal", false, Policy::clipboardOnly,
            PostDictationAction::pasteRaw,
            { toClipboard, copied, QStringLiteral("retain"), QStringLiteral("terminal clipboardWritten"),
                archived, copyNotice, QStringLiteral("close") },
            copyStages },
        { "panel copy, structured first from the commit's source", false, Policy::clipboardOnly,
            PostDictationAction::pasteStructured,
            { QStringLiteral("toast start"), QStringLiteral("structure frozenStreaming"), toClipboard,
                QStringLiteral("copy ") + kStructured, QStringLiteral("retain"),
                QStringLiteral("terminal clipboardWritten"), archivedAI, QStringLiteral("toast structured"),
                QStringLiteral("close") },
            { QStringLiteral("after-deliverable-clipboard-only"),
                QStringLiteral("after-structure-clipboard-only"),
                QStringLiteral("before-clipboard-write!") } },
        { "panel copy, structure beside before the commit, no confirmation", false, Policy::clipboardOnly,
            PostDictationAction::structureThenPaste,
            { QStringLiteral("toast start"), QStringLiteral("structure deliverable"), toClipboard, copied,
                QStringLiteral("retain"), QStringLiteral("terminal clipboardWritten"), archived, replaced,
                QStringLiteral("toast feedback"), QStringLiteral("close") },
            { QStringLiteral("after-deliverable-clipboard-only"), QStringLiteral("after-structure-yield"),
                QStringLiteral("before-clipboard-write!") } },
    };
    for (const Case& c : cases) {
        // Adds the row's name to any failure below, since all rows share the same assertion lines.
        SCOPED_TRACE(c.name);
        UseCaseRig rig(c.shortcut ? shortcutRules() : panelRules());
        rig.deliver(c.policy, c.action);
        // These checks do not end the test on failure, so a wrong step order still lets the stages
        // and the remaining rows be reported.
        EXPECT_EQ(rig.steps, c.steps);
        EXPECT_EQ(rig.stages, c.stages);
        EXPECT_EQ(rig.openWork, 0) << "every work item the delivery opened is closed";
    }
}

// A delivery's operations cannot be made without a language provider.
static_assert(!std::is_default_constructible_v<Delivery::Operations>);

// Covers the two early ends of a delivery: no words to deliver, and words whose commit cannot be
// reserved. Neither may reach a paste, a copy or the archive.
TEST(ShortDictationDelivery, NothingRecognisedAndRefusedReservationFollowTheRules)
{
    struct Case {
        const char* name;
        bool shortcut;
        Policy policy;
        bool blank;
        QStringList steps;
    };
    const QString nothing = QStringLiteral("toast No speech recognized");
    // The record of a blank dictation: source "empty", no target, outcome "empty". No archive step
    // follows it.
    const QStringList emptyCommit { QStringLiteral("reserve empty none"), QStringLiteral("terminal empty") };
    // The two blank shortcut rows differ solely in where "close" stands: before the journal for a
    // paste, after it for a copy. A refused reservation shows no notice under either rule set, and
    // the rules decide whether "close" still follows.
    const std::vector<Case> cases {
        { "shortcut paste, blank: closes before the journal", true, Policy::pasteIntoTarget, true,
            QStringList { nothing, QStringLiteral("close") } + emptyCommit },
        { "shortcut copy, blank: closes after the journal", true, Policy::clipboardOnly, true,
            QStringList { nothing } + emptyCommit + QStringList { QStringLiteral("close") } },
        { "panel, blank: only closes", false, Policy::clipboardOnly, true, { QStringLiteral("close") } },
        { "shortcut, refused reservation: stops where it stands", true, Policy::clipboardOnly, false,
            { QStringLiteral("reserve frozenStreaming clipboard") } },
        { "panel, refused reservation: still closes", false, Policy::clipboardOnly, false,
            { QStringLiteral("reserve frozenStreaming clipboard"), QStringLiteral("close") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseCaseRig rig(c.shortcut ? shortcutRules() : panelRules());
        // Spaces and a line break, not an empty string, so the row also requires that whitespace
        // alone counts as nothing recognised.
        if (c.blank)
            rig.deliverable = QStringLiteral(" \n ");
        else
            rig.refuseReservation = true;
        rig.deliver(c.policy, PostDictationAction::pasteRaw);
        EXPECT_EQ(rig.steps, c.steps);
        // Early ends have to close their work items as well.
        EXPECT_EQ(rig.openWork, 0);
    }
}

// Words recognised while a step before waited, whose delivery then is no
// longer the caller's: when nobody else delivers them (the dictation's
// session ended meanwhile), they are committed to the short-record archive
// and the person is told; when another owner holds the delivery, or nothing
// was recognised, nothing is written here.
TEST(ShortDictationDelivery, AnAbandonedDictationIsKeptInTheArchiveWhereverItsDeliveryStoodDown)
{
    // A row names the stage at which mayContinue starts to refuse and says whether the session had
    // ended by then. The steps are what the delivery did before that point plus whatever it does
    // to keep the words.
    struct Case {
        const char* name;
        PostDictationAction action;
        const char* stopsFrom;
        bool abandoned;
        bool blank;
        QStringList steps;
    };
    // The target kind is "none" because the words reached neither an application nor the
    // clipboard. The archive step holds the raw words as "processed", even in the row whose
    // structured text was already available.
    const QStringList kept { QStringLiteral("reserve frozenStreaming none"), QStringLiteral("terminal keptInArchive"),
        QStringLiteral("archive processed ") + kSaid, QStringLiteral("toast Not pasted · the text is kept in History") };
    // In the target row, for example, "resolve" is traced, the check named "after-target-ready"
    // refuses, and the four kept steps follow with no paste between them. The last row expects no
    // steps at all, although the shortcut rules otherwise journal a blank dictation: standing down
    // takes precedence over that rule.
    const std::vector<Case> cases {
        { "after the deliverable's wait", PostDictationAction::pasteRaw, "after-deliverable-export", true, false,
            kept },
        { "after the structure step's wait", PostDictationAction::pasteStructured, "after-structure-await", true,
            false, QStringList { QStringLiteral("structure frozenStreaming") } + kept },
        { "after the target's wait", PostDictationAction::pasteRaw, "after-target-ready", true, false,
            QStringList { QStringLiteral("resolve") } + kept },
        { "another owner delivers", PostDictationAction::pasteRaw, "after-deliverable-export", false, false, {} },
        { "nothing recognised", PostDictationAction::pasteRaw, "after-deliverable-export", true, true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseCaseRig rig(shortcutRules());
        rig.stopsFrom = QString::fromLatin1(c.stopsFrom);
        // Assigning either value makes the optional non-empty, so even the false row sends the
        // abandoned callback and has it answer no.
        rig.abandoned = c.abandoned;
        if (c.blank)
            rig.deliverable = QStringLiteral(" ");
        rig.deliver(Policy::pasteIntoTarget, c.action);
        EXPECT_EQ(rig.steps, c.steps);
        EXPECT_EQ(rig.openWork, 0);
    }
}

// The stage times of a dictation note the paste's moments as the delivery
// passes them: the target, the keystroke inside the writer, the verdict,
// verified only for a paste whose check found the text. A clipboard copy has
// none of them, and a missing writer writes nothing and verifies nothing.
TEST(ShortDictationDelivery, PasteMomentsAreNotedInOrderAndOnlyForAPaste)
{
    using M = Delivery::PasteMilestone;
    // An empty written text means that the row expects neither a paste nor a copy.
    struct Case {
        const char* name;
        Policy policy;
        bool withoutWriter;
        QList<M> milestones;
        QString written;
    };
    // In the row without a writer the target milestone is still expected, followed directly by
    // unverified. The keystroke milestone is absent because nothing posts a keystroke.
    const std::vector<Case> cases {
        { "paste", Policy::pasteIntoTarget, false, { M::targetResolved, M::keystrokePosted, M::verified },
            QStringLiteral("paste ") + kSaid },
        { "clipboard copy", Policy::clipboardOnly, false, {}, QStringLiteral("copy ") + kSaid },
        { "paste without a writer", Policy::pasteIntoTarget, true, { M::targetResolved, M::unverified }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseCaseRig rig(shortcutRules());
        // Replaces the delivery that the rig's constructor built, before deliver uses it. The
        // writer's callbacks stay unset, and none of those set here adds to steps, so that list
        // remains empty.
        if (c.withoutWriter) {
            Delivery::Operations ops { .interfaceLanguage = [] { return AppLanguage::en; } };
            ops.isAlive = [] { return true; };
            // Captures the rig by reference. This holds because the rig owns the delivery and so
            // outlives the callback.
            ops.notePasteMilestone = [&rig](M milestone) { rig.milestones << milestone; };
            // Without a reservation the delivery would stop before the paste, and the milestones
            // after it could not be observed.
            ops.reserveCommit = [](const QString& source, const QString&, const QString& targetKind,
                                    const std::optional<QString>&, const std::optional<QString>&) {
                return std::optional(Delivery::CommitReservation { QStringLiteral("R1"), QStringLiteral("entry-1"),
                    source, targetKind, QStringLiteral("hash") });
            };
            ops.terminalPayload = &CommitTerminalRecord::payload;
            rig.delivery = std::make_shared<Delivery>(std::move(ops), shortcutRules());
        }
        rig.deliver(c.policy, PostDictationAction::pasteRaw);
        EXPECT_EQ(rig.milestones, c.milestones);
        // Keeps just the write steps. A raw paste traces seven steps, from "resolve" to "archive
        // processed hello world", and the pattern leaves the single entry "paste hello world".
        // Comparing whole lists also catches a second write.
        EXPECT_EQ(rig.steps.filter(QRegularExpression(QStringLiteral("^(paste|copy) "))),
            c.written.isEmpty() ? QStringList {} : QStringList { c.written });
    }
}

} // namespace
} // namespace velmora::test
