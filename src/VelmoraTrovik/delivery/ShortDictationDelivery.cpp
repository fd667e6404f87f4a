/*
 * Runs a stopped dictation through one coroutine, deliver, which sends blank text to a short
 * ending and other text to deliverNonBlank. That path optionally structures the text, picks a
 * target, reserves the commit, writes, then shows the notice and records the result. A shared Flow
 * carries the decisions and the text across the suspensions. Because the client or the claim can
 * vanish during a wait, the path asks isGone and then mayContinue at its stages before the write.
 * The reservation must come before the write, since a refused one means that nothing may be
 * written.
 */
#include "VelmoraTrovik/delivery/ShortDictationDelivery.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/delivery/DeliveryTexts.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <variant>

namespace velmora {

namespace {

using Policy = ShortDictationDelivery::Policy;

const QString kSourceDeliverable = QStringLiteral("deliverable");
const QString kSourceFrozenStreaming = QStringLiteral("frozenStreaming");
const QString kSourceEmpty = QStringLiteral("empty");
const QString kTargetApplication = QStringLiteral("targetApplication");
const QString kTargetClipboard = QStringLiteral("clipboard");
const QString kTargetNone = QStringLiteral("none");
// Same spelling as kTargetNone but another role: this one is compared with the recorded selection,
// the other is passed to the ledger as a target kind.
const QString kSelectionNone = QStringLiteral("none");

// The writer lives in this frame until its write has finished.
QCoro::Task<AccessibilityWriter::PasteResult> writeWithNewWriter(std::shared_ptr<DeliveryDesktop> desktop,
    Clock* clock, QString text, AccessibilityWriter::AutomaticDeliveryGuard guard)
{
    AccessibilityWriter writer(std::move(desktop), *clock);
    auto writing = writer.writeToClipboard(std::move(text), std::move(guard));
    co_return co_await std::move(writing);
}

// Resumes on a later turn of the main event loop, so that the work queued
// before it (a newer start, a released claim) runs first.
QCoro::Task<void> nextMainTurn()
{
    // The queued call holds a copy of this OneShot, and fulfilling the copy wakes the wait below.
    // The queued connection matters: a direct call on the main thread would run at once and let
    // nothing else go first.
    OneShot<std::monostate> turn;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [turn] { turn.fulfil(std::monostate {}); }, Qt::QueuedConnection);
    co_await turn.wait();
}

} // namespace

// What one delivery holds from its start to its end.
struct ShortDictationDelivery::Flow {
    // Owned here so that references to its members stay valid across each co_await of the
    // delivery.
    Request request;
    QString source;
    // The structure step runs before the commit, or beside it.
    bool structureFirst = false;
    // At most one of the two flags is true, because they are set from different actions.
    bool structureBeside = false;
    // The notice and the archive follow the structured text.
    bool structuredDelivery = false;
    // Starts as the deliverable and is replaced by the structured text when the structure step ran
    // first and returned something that isn't blank.
    QString commitText;
    // A paste's structured notice is worded before the paste.
    std::optional<QString> structuredNotice;
    // Empty until the step beside has been started, which for some copies happens only after the
    // terminal record.
    std::optional<StructureDraft> draft;

    bool pastes() const { return request.policy == Policy::pasteIntoTarget; }
    const Session& session() const { return request.session; }
    const QString& deliverable() const { return request.deliverable; }
};

ShortDictationDelivery::ShortDictationDelivery(Operations operations, Rules rules)
    : m_ops(std::move(operations)), m_rules(rules)
{
}

ShortDictationDelivery::~ShortDictationDelivery() = default;

QString ShortDictationDelivery::sourceLabel(const std::optional<QString>& selectedSource)
{
    // An absent selection and the value "none" both give "frozenStreaming", as does anything else
    // that isn't exactly "deliverable".
    return selectedSource && *selectedSource == kSourceDeliverable ? kSourceDeliverable
                                                                   : kSourceFrozenStreaming;
}

QString ShortDictationDelivery::committedText(const QString& raw, const QString& structured)
{
    // An empty AI reply therefore commits the dictated words instead of wiping them out. The
    // structured text is returned as it came, untrimmed.
    return TextTrimming::isBlank(structured) ? raw : structured;
}

// ---- The delivery

QCoro::Task<void> ShortDictationDelivery::deliver(Request request)
{
    // A member coroutine holds only a bare this. Without this reference, a caller that drops the
    // object during a suspension would leave the later steps running on a destroyed one.
    const std::shared_ptr<ShortDictationDelivery> keep = shared_from_this();
    auto flow = std::make_shared<Flow>();
    flow->request = std::move(request);

    // The caller has just awaited the deliverable.
    if (isGone(*flow)
        || standsDownAt(*flow, stage(*flow, "after-deliverable-export", "after-deliverable-clipboard-only")))
        co_return;
    // Checked after the stand-down test, so a delivery that is no longer ours shows no "nothing
    // recognised" notice and reserves no empty commit.
    if (TextTrimming::isBlank(flow->deliverable())) {
        deliverNothingRecognised(*flow);
        co_return;
    }
    auto delivering = deliverNonBlank(flow);
    co_await std::move(delivering);
}

// The order of steps is the contract here: structure, target, reservation, panel, write, notice
// and record. Moving a step across a co_await also moves it relative to the checks that follow the
// wait.
QCoro::Task<void> ShortDictationDelivery::deliverNonBlank(std::shared_ptr<Flow> flow)
{
    // These references point into the Flow, which the coroutine's own shared_ptr keeps alive until
    // it returns.
    const Request& request = flow->request;
    const Session& session = flow->session();
    const bool pastes = flow->pastes();
    const bool partOfDelivery = m_rules.structureStep == StructureStep::partOfDelivery;
    const std::optional<QString>& selected = request.selectedSource;
    flow->source = sourceLabel(selected);
    flow->commitText = flow->deliverable();
    // A missing operation counts as "cannot structure". A pasteStructured paste then goes out as
    // dictated: structureFirst and structuredDelivery are both false, and a complete paste shows
    // no notice. The same action as a copy keeps structuredDelivery true.
    const bool canStructure = m_ops.canStructure && m_ops.canStructure();
    flow->structureFirst = request.action == PostDictationAction::pasteStructured && canStructure;
    flow->structureBeside = request.action == PostDictationAction::structureThenPaste && canStructure;
    // A copy without the structure step still words its notice and files its
    // archive entry as a structured delivery.
    flow->structuredDelivery
        = request.action == PostDictationAction::pasteStructured && (flow->structureFirst || !pastes);
    // Holds copies rather than references, so the step beside can go on using it after this
    // delivery has ended.
    const StructureScope scope { request.sampleDirectory, request.requestID, request.token, request.owner,
        request.structureInput };

    if (partOfDelivery && (flow->structureFirst || flow->structureBeside))
        show(structureStartNotice(flow->deliverable()));

    const qint64 deliverableChars = AccessibilityWriter::characterCount(flow->deliverable());
    if (flow->structureFirst) {
        if (pastes)
            TROVLOG_INFO(Trovlog::general, "%{public}s: pasteStructured await AI chars=%ld", m_rules.logName,
                static_cast<long>(deliverableChars));
        // By default the step is told the same source as the commit. With
        // structureInputFromSelection, a copy passes the recorded value through: a selection "abc"
        // stays "abc" here, while sourceLabel has already turned it into "frozenStreaming" for the
        // commit. Only "none" is mapped.
        std::optional<QString> inputSource = flow->source;
        if (!pastes && m_rules.structureInputFromSelection && selected)
            inputSource = *selected == kSelectionNone ? kSourceFrozenStreaming : *selected;
        StructureArguments arguments { flow->deliverable(), inputSource, request.sampleDirectory,
            request.requestID, request.token, request.owner, {} };
        auto structuring = structuredText(std::move(arguments));
        const QString structured = co_await std::move(structuring);
        // isGone comes first because standsDownAt calls back into the request and may archive and
        // show a notice; with the client gone, the delivery ends without any of that.
        if (isGone(*flow)
            || standsDownAt(*flow, stage(*flow, "after-structure-await", "after-structure-clipboard-only")))
            co_return;
        flow->commitText = committedText(flow->deliverable(), structured);
        if (pastes)
            flow->structuredNotice = structuredResultNotice(flow->commitText, flow->deliverable());
    } else if (pastes) {
        TROVLOG_INFO(Trovlog::general, "%{public}s: deliverable-only paste chars=%ld parallelAI=%{bool}d",
            m_rules.logName, static_cast<long>(deliverableChars),
            request.action == PostDictationAction::structureThenPaste);
    }

    // A paste never waits for the step beside it; it starts first.
    if (flow->structureBeside && (pastes || partOfDelivery)) {
        // A copy under taskOfItsOwn doesn't get here; its step starts near the end, after the
        // terminal record.
        flow->draft = beginStructureBeside(session, scope);
        co_await nextMainTurn();
        if (isGone(*flow))
            co_return;
        if (stopsAt(*flow, Stage { QStringLiteral("after-structure-yield") })) {
            // The delivery's work item covers a step that has none of its own.
            if (partOfDelivery)
                (void)co_await flow->draft->wait();
            co_return;
        }
    }

    std::optional<TargetContext> target;
    QString targetKind = kTargetClipboard;
    if (pastes) {
        // Resolved after any wait for the AI, so the choice reflects the desktop shortly before
        // the paste and not as it was before that wait.
        auto resolving = resolveTarget(request.startTarget);
        const TargetSelection selection = co_await std::move(resolving);
        if (isGone(*flow)
            || standsDownAt(*flow,
                Stage { flow->structureFirst ? QStringLiteral("after-target-ready-structured")
                                             : QStringLiteral("after-target-ready") }))
            co_return;
        target = selection.target;
        // Without a target the paste writer is still called, with an empty target, and the commit
        // is reserved as going to the clipboard.
        targetKind = target ? kTargetApplication : kTargetClipboard;
    }

    // Taken only now because the reservation names the final text and the target kind, both of
    // which the steps above may change.
    const std::optional<CommitReservation> reservation
        = reserve(*flow, flow->source, flow->commitText, targetKind);
    if (!reservation) {
        TROVLOG_INFO(
            Trovlog::general, "%{public}s: commit already reserved, nothing written", m_rules.logName);
        if (m_rules.finishesWithoutReservation) {
            // The draft is presented without an archive entry, since this delivery has archived
            // nothing that it could replace.
            if (flow->draft)
                presentStructureBeside(session, *flow->draft, std::nullopt);
            closePanel();
        }
        co_return;
    }
    const char* committedStage
        = flow->structureFirst ? "after-commit-prepared-structured" : "after-commit-prepared";
    // No co_await lies between the reservation and this check, hence the false for
    // afterSuspension.
    if (stopsAt(*flow, stage(*flow, committedStage, "before-clipboard-write", false)))
        co_return;

    // The panel goes before the paste, so that the target gets the focus back.
    if (pastes)
        closePanel();
    // A QCoro task begins running when it is called, not when it is awaited, so the panel has to
    // be closed before this line. The text is copied, because the retention, the log, the notice
    // and the record below still read it.
    QCoro::Task<PasteResult> writing = pastes ? paste(flow->commitText, target, request.guard)
                                              : writeToClipboard(flow->commitText, request.guard);
    const PasteResult result = co_await std::move(writing);
    if (isGone(*flow))
        co_return;
    // Called for any result, a verified paste included; the operation receives the result and has
    // to tell from it whether there is something to keep.
    if (m_ops.retainUndelivered)
        m_ops.retainUndelivered(flow->commitText, result, request.token);
    if (pastes && result.clipboardOnlyReason) {
        TROVLOG_ERROR(Trovlog::general, "%{public}s: paste incomplete status=%{public}s stage=%{public}s",
            m_rules.logName, qUtf8Printable(toString(result.status)),
            qUtf8Printable(result.failureStage ? toString(*result.failureStage) : QStringLiteral("none")));
    } else if (!pastes) {
        TROVLOG_INFO(Trovlog::general, "%{public}s: auto-paste off clipboard status=%{public}s chars=%ld",
            m_rules.logName, qUtf8Printable(toString(result.status)),
            static_cast<long>(AccessibilityWriter::characterCount(flow->commitText)));
    }

    // Exactly one of the two show calls below runs. Under afterJournalWhenWritten, a result with a
    // clipboard-only reason is announced before the record and one without it afterwards.
    const bool noticeFirst
        = m_rules.confirmation == Confirmation::beforeJournal || result.clipboardOnlyReason.has_value();
    if (noticeFirst)
        show(outcomeNotice(*flow, result));
    // Asked after the step has run. If its advice was not accepted, the text is archived as
    // processed, even for a structured delivery.
    const bool structuredArchive = flow->structuredDelivery && structuredAdviceAccepted();
    recordTerminal(flow->source, flow->commitText, result.outcomeName(), result, reservation,
        structuredArchive ? ArchiveKind::aiStructured : ArchiveKind::processed, request.sampleDirectory,
        request.requestID);
    if (!noticeFirst)
        show(outcomeNotice(*flow, result));

    // Must follow recordTerminal: the draft is meant to replace the text archived there, and the
    // reservation's sessionKey is passed as the ID of that entry.
    if (flow->structureBeside) {
        if (!flow->draft)
            flow->draft = beginStructureBeside(session, scope);
        presentStructureBeside(session, *flow->draft, reservation->sessionKey);
    }
    // A paste has already closed the panel before writing; a copy needs no focus change and closes
    // it last.
    if (!pastes)
        closePanel();
}

void ShortDictationDelivery::deliverNothingRecognised(const Flow& flow)
{
    // Without this rule a blank dictation leaves no trace: no notice, no reservation and no
    // record.
    if (!m_rules.journalsNothingRecognised) {
        closePanel();
        return;
    }
    if (flow.pastes())
        TROVLOG_INFO(Trovlog::general, "%{public}s: finish flow empty stream+deliverable", m_rules.logName);
    show(Notice { DeliveryTexts::nothingRecognised(m_ops.interfaceLanguage()),
        ShortDictationNotices::kOutcomeSeconds });
    // The paste closes the panel before the journal, the copy after it.
    if (flow.pastes())
        closePanel();
    // Reserves with source "empty", no text and target "none". If the ledger refuses, the record
    // is skipped, but the panel still closes.
    const std::optional<CommitReservation> reservation = reserve(flow, kSourceEmpty, QString(), kTargetNone);
    if (reservation)
        recordTerminal(kSourceEmpty, QString(), QStringLiteral("empty"), std::nullopt, reservation,
            ArchiveKind::processed, flow.request.sampleDirectory, flow.request.requestID);
    if (!flow.pastes())
        closePanel();
}

// ---- Steps

std::optional<ShortDictationDelivery::CommitReservation> ShortDictationDelivery::reserve(
    const Flow& flow, const QString& source, const QString& text, const QString& targetKind) const
{
    // Without the commit ledger nothing may be committed.
    if (!m_ops.reserveCommit)
        return std::nullopt;
    return m_ops.reserveCommit(
        source, text, targetKind, flow.request.sampleDirectory, flow.request.requestID);
}

// ---- The writer

ShortDictationDelivery::PasteWriter ShortDictationDelivery::PasteWriter::completedBy(
    AccessibilityWriter* writer) const
{
    // Works on a copy, so the original keeps its gaps. A null writer fills nothing and returns the
    // copy as it is.
    PasteWriter completed = *this;
    if (!writer)
        return completed;
    if (!completed.resolvePasteTarget) {
        // Captures the bare pointer, so this operation doesn't keep the writer alive.
        completed.resolvePasteTarget = [writer](std::optional<TargetContext> recordingStart) {
            return writer->resolvePreferredPasteTargetForDelivery(std::move(recordingStart));
        };
    }
    if (!completed.paste) {
        completed.paste = [writer](QString text, std::optional<TargetContext> target, DeliveryGuard guard) {
            return writer->insertBySimulatedPaste(std::move(text), std::move(target), std::move(guard));
        };
    }
    if (!completed.writeToClipboard) {
        completed.writeToClipboard = [writer](QString text, DeliveryGuard guard) {
            return writer->writeToClipboard(std::move(text), std::move(guard));
        };
    }
    return completed;
}

std::function<QCoro::Task<ShortDictationDelivery::PasteResult>(QString, ShortDictationDelivery::DeliveryGuard)>
ShortDictationDelivery::PasteWriter::clipboardWriterOver(std::shared_ptr<DeliveryDesktop> desktop, Clock& clock)
{
    Clock* clockPointer = &clock;
    return [desktop = std::move(desktop), clockPointer](QString text, DeliveryGuard guard) {
        // This lambda is not a coroutine itself. It passes its captures by value into the frame of
        // writeWithNewWriter, so a running write doesn't depend on the lambda surviving. The
        // desktop is copied and not moved, because a move would leave nothing for the next write.
        return writeWithNewWriter(desktop, clockPointer, std::move(text), std::move(guard));
    };
}

QCoro::Task<ShortDictationDelivery::TargetSelection> ShortDictationDelivery::resolveTarget(
    std::optional<TargetContext> recordingStart) const
{
    TargetSelection selection;
    if (m_ops.writer.resolvePasteTarget) {
        auto resolving = m_ops.writer.resolvePasteTarget(std::move(recordingStart));
        selection = co_await std::move(resolving);
    }
    // Noted even when there is no resolver and the selection is empty, so the milestone marks the
    // end of the step, not a found target.
    note(PasteMilestone::targetResolved);
    co_return selection;
}

QCoro::Task<ShortDictationDelivery::PasteResult> ShortDictationDelivery::paste(
    QString text, std::optional<TargetContext> target, DeliveryGuard guard) const
{
    // Replaces any handler the caller put in the guard. It captures a copy of the notifier instead
    // of this, so the callback stays valid independently of this object.
    guard.onPasteKeystrokePosted = [notify = m_ops.notePasteMilestone] {
        if (notify)
            notify(PasteMilestone::keystrokePosted);
    };
    PasteResult result;
    if (m_ops.writer.paste) {
        auto pasting = m_ops.writer.paste(std::move(text), std::move(target), std::move(guard));
        result = co_await std::move(pasting);
    } else {
        TROVLOG_ERROR(Trovlog::general, "%{public}s: no delivery writer", m_rules.logName);
    }
    // The milestone is decided by the status alone; a missing writer reaches this line too, with a
    // default result.
    note(result.status == AccessibilityWriter::PasteStatus::verified ? PasteMilestone::verified
                                                                      : PasteMilestone::unverified);
    co_return result;
}

QCoro::Task<ShortDictationDelivery::PasteResult> ShortDictationDelivery::writeToClipboard(
    QString text, DeliveryGuard guard) const
{
    // Unlike paste, this notes no milestones, since those describe a paste.
    if (m_ops.writer.writeToClipboard) {
        auto writing = m_ops.writer.writeToClipboard(std::move(text), std::move(guard));
        co_return co_await std::move(writing);
    }
    TROVLOG_ERROR(Trovlog::general, "%{public}s: no delivery writer", m_rules.logName);
    co_return PasteResult {};
}

void ShortDictationDelivery::note(PasteMilestone milestone) const
{
    if (m_ops.notePasteMilestone)
        m_ops.notePasteMilestone(milestone);
}

// ---- The dictation's structure step and its notices

QCoro::Task<QString> ShortDictationDelivery::structuredText(StructureArguments arguments) const
{
    // Returning the input makes a missing step harmless: committedText then yields the dictated
    // words.
    if (!m_ops.structuredText)
        co_return arguments.from;
    auto structuring = m_ops.structuredText(std::move(arguments));
    co_return co_await std::move(structuring);
}

std::optional<ShortDictationDelivery::Notice> ShortDictationDelivery::structureStartNotice(
    const QString& text) const
{
    return m_ops.structureStartNotice ? m_ops.structureStartNotice(text) : std::nullopt;
}

QString ShortDictationDelivery::structuredResultNotice(const QString& commitText, const QString& rawText) const
{
    return m_ops.structuredResultNotice ? m_ops.structuredResultNotice(commitText, rawText) : QString();
}

bool ShortDictationDelivery::structuredAdviceAccepted() const
{
    return m_ops.structuredAdviceAccepted && m_ops.structuredAdviceAccepted();
}

bool ShortDictationDelivery::isGone(const Flow& flow) const
{
    // Both functions are called without a test for emptiness, so the client must set them. Either
    // one answering false ends the delivery.
    return !m_ops.isAlive() || !flow.session().isAlive();
}

bool ShortDictationDelivery::stopsAt(const Flow& flow, const Stage& stage) const
{
    // Required as well: mayContinue is called without a test for emptiness.
    if (flow.request.mayContinue(stage))
        return false;
    TROVLOG_INFO(Trovlog::general,
        "%{public}s: delivery no longer ours at %{public}s, stopping without a write", m_rules.logName,
        qUtf8Printable(stage.name));
    return true;
}

bool ShortDictationDelivery::standsDownAt(const Flow& flow, const Stage& stage)
{
    if (!stopsAt(flow, stage))
        return false;
    const Request& request = flow.request;
    // Gives up without archiving when another owner may still deliver the dictation or when there
    // are no words to keep. In these cases the caller still stops.
    if (!request.abandoned || !request.abandoned() || TextTrimming::isBlank(flow.deliverable()))
        return true;
    // Nobody else delivers these words any more; they were recognised, and
    // are never dropped for a wait: the short-record archive keeps them.
    const QString source = sourceLabel(request.selectedSource);
    // The reservation guards against a second record: if the dictation is already reserved,
    // nothing is archived or shown here. What is kept is the deliverable, even at a stage where
    // structured text has already been prepared.
    const std::optional<CommitReservation> reservation = reserve(flow, source, flow.deliverable(), kTargetNone);
    if (!reservation)
        return true;
    TROVLOG_INFO(Trovlog::general, "%{public}s: undelivered dictation kept in the archive chars=%ld",
        m_rules.logName, static_cast<long>(AccessibilityWriter::characterCount(flow.deliverable())));
    // No result is passed because nothing was written; the outcome "keptInArchive" tells this
    // ending apart from a delivered one.
    recordTerminal(source, flow.deliverable(), QStringLiteral("keptInArchive"), std::nullopt, reservation,
        ArchiveKind::processed, request.sampleDirectory, request.requestID);
    show(Notice { DeliveryTexts::keptInHistory(m_ops.interfaceLanguage()), ShortDictationNotices::kOutcomeSeconds });
    return true;
}

ShortDictationDelivery::Stage ShortDictationDelivery::stage(
    const Flow& flow, const char* pasteName, const char* clipboardName, bool afterSuspension) const
{
    // The same point has a name for each policy: after the AI wait, a paste reports
    // "after-structure-await" and a copy "after-structure-clipboard-only". A mayContinue that
    // compares names has to know both.
    return Stage { QString::fromLatin1(flow.pastes() ? pasteName : clipboardName), afterSuspension };
}

std::optional<ShortDictationDelivery::Notice> ShortDictationDelivery::outcomeNotice(
    const Flow& flow, const PasteResult& result) const
{
    const AppLanguage language = m_ops.interfaceLanguage();
    const double seconds = ShortDictationNotices::kOutcomeSeconds;
    // Tested first, so a structured paste that only reached the clipboard tells the user that, not
    // that the AI text was pasted.
    if (result.clipboardOnlyReason)
        return Notice { AccessibilityWriter::shortToastMessage(*result.clipboardOnlyReason, language),
            seconds };
    if (flow.structuredDelivery) {
        // Only pastes word this notice in advance; a structured copy asks for it here, after its
        // write.
        const QString text = flow.structuredNotice
            ? *flow.structuredNotice
            : structuredResultNotice(flow.commitText, flow.deliverable());
        return Notice { text, seconds };
    }
    // A complete paste speaks for itself.
    if (flow.pastes())
        return std::nullopt;
    // From here on only raw copies and copies with a step beside them remain. Under this rule both
    // get the same confirmation.
    if (m_rules.confirmation == Confirmation::beforeJournal)
        return Notice { DeliveryTexts::copiedToClipboard(language), seconds };
    // Stays silent because presentStructureBeside shows the feedback of the step later.
    if (flow.structureBeside)
        return std::nullopt;
    return ShortDictationNotices::copiedConfirmation(result, language);
}

void ShortDictationDelivery::show(const std::optional<Notice>& notice) const
{
    if (notice && m_ops.presentToast)
        m_ops.presentToast(notice->text, notice->seconds);
}

void ShortDictationDelivery::closePanel() const
{
    if (m_ops.closePanel)
        m_ops.closePanel();
}

} // namespace velmora
