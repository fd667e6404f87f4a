#include "VelmoraTrovik/delivery/ShortDictationDelivery.h"

#include "VelmoraBase/text/TextTrimming.h"

namespace velmora {

namespace {

// Fulfils a draft with nothing on any way out that did not fulfil it.
struct DraftFallback {
    ShortDictationDelivery::StructureDraft draft;
    ~DraftFallback() { draft.fulfil(std::nullopt); }
};

// The input of a structure step; without a reader, nothing.
QCoro::Task<ShortDictationDelivery::StructureInput> readInput(
    std::function<QCoro::Task<ShortDictationDelivery::StructureInput>()> read)
{
    if (!read)
        co_return ShortDictationDelivery::StructureInput { QStringLiteral("frozenStreaming"), QString() };
    auto reading = read();
    co_return co_await std::move(reading);
}

std::optional<QString> payloadText(const JsonObject& payload, QStringView key)
{
    const JsonValue* value = payload.find(key);
    if (!value || !value->asString())
        return std::nullopt;
    return *value->asString();
}

} // namespace

// ---- The structure step beside a delivery

ShortDictationDelivery::StructureDraft ShortDictationDelivery::beginStructureBeside(
    Session session, StructureScope scope)
{
    StructureDraft draft;
    if (!session.isAlive()) {
        draft.fulfil(std::nullopt);
        return draft;
    }
    // A task of its own holds a work item of its own, so that quit and update
    // restart wait for the draft too.
    std::optional<QUuid> workID;
    if (m_rules.structureStep == StructureStep::taskOfItsOwn)
        workID = session.beginWork();
    const std::shared_ptr<ShortDictationDelivery> keep = shared_from_this();
    auto work = [keep, session, scope, draft, workID]() -> QCoro::Task<> {
        DraftFallback fallback { draft };
        const StructureInput input = co_await readInput(scope.input);
        if (workID) {
            if (!session.isAlive())
                co_return;
            if (TextTrimming::isBlank(input.text)) {
                session.endWork(*workID);
                co_return;
            }
            keep->show(keep->structureStartNotice(input.text));
        }
        auto validated = std::make_shared<std::optional<QString>>();
        StructureArguments arguments { input.text, input.source, scope.sampleDirectory, scope.requestID,
            scope.token, scope.owner, [validated](const QString& text) { *validated = text; } };
        auto structuring = keep->structuredText(std::move(arguments));
        (void)co_await std::move(structuring);
        if (workID && session.isAlive())
            session.endWork(*workID);
        draft.fulfil(*validated);
    };
    m_background.start(std::move(work));
    return draft;
}

void ShortDictationDelivery::presentStructureBeside(
    Session session, StructureDraft draft, std::optional<QString> archiveEntryID)
{
    if (!session.isAlive())
        return;
    // The presentation still counts as pending delivery work after the panel
    // closed.
    const QUuid workID = session.beginWork();
    const std::shared_ptr<ShortDictationDelivery> keep = shared_from_this();
    auto work = [keep, session, draft, workID, archiveEntryID]() -> QCoro::Task<> {
        const std::optional<QString> value = co_await draft.wait();
        // The archived dictation shows the AI draft whether or not the user
        // adopts it.
        if (value && archiveEntryID && !TextTrimming::isBlank(*value) && keep->m_ops.replaceArchived)
            keep->m_ops.replaceArchived(*value, *archiveEntryID);
        if (!session.isAlive())
            co_return;
        const auto& lastFeedback = keep->m_ops.lastStructureFeedback;
        if (const std::optional<QString> feedback = lastFeedback ? lastFeedback() : std::nullopt)
            keep->show(Notice { *feedback, ShortDictationNotices::kOutcomeSeconds });
        session.endWork(workID);
    };
    m_background.start(std::move(work));
}

// ---- The terminal record

void ShortDictationDelivery::recordTerminal(const QString& source, const QString& text,
    const QString& outcome, const std::optional<PasteResult>& result,
    const std::optional<CommitReservation>& reservation, ArchiveKind archiveKind,
    const std::optional<QString>& sampleDirectory, const std::optional<QString>& requestID)
{
    const JsonObject payload = m_ops.terminalPayload(source, text, outcome, result);
    if (!reservation) {
        if (m_ops.emitJournal)
            m_ops.emitJournal(QStringLiteral("commit.terminal_without_reservation.prevented"), requestID,
                sampleDirectory, payload);
        return;
    }
    const QString verification
        = payloadText(payload, u"verification").value_or(QStringLiteral("unavailable"));
    const std::optional<QString> insertedHash = payloadText(payload, u"insertedHash");
    const bool accepted = m_ops.finishCommit
        && m_ops.finishCommit(
            *reservation, outcome, verification, insertedHash, payload, sampleDirectory, requestID);
    // A dictation reaches the archive only once its commit was closed.
    if (!accepted || TextTrimming::isBlank(text) || !m_ops.archive)
        return;
    m_ops.archive(text, reservation->sessionKey, archiveKind);
}

} // namespace velmora
