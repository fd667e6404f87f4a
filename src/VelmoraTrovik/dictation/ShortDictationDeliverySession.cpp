/*
 * Wraps the recording coordinator, the published state and the settings in callbacks that a
 * delivery can call later. The callbacks capture QPointers, test them when called and give a
 * neutral answer once the target is gone: the unchanged text, an empty notice, false or no value.
 * Where a task must be returned even then, the two small coroutines at the top supply a finished
 * one.
 */
#include "VelmoraTrovik/dictation/ShortDictationDeliverySession.h"

#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"
#include "VelmoraTrovik/llm/ShortDictationStructureStep.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"

namespace velmora {

namespace {

using Delivery = ShortDictationDelivery;

// Lets a plain lambda return the same task type whether or not the coordinator is alive. The text
// is taken by value, so the coroutine frame owns it.
QCoro::Task<QString> readyText(QString text)
{
    co_return text;
}

// Labels the text as the frozen live one, which is all there is when the coordinator cannot be
// asked.
QCoro::Task<Delivery::StructureInput> readyInput(QString text)
{
    co_return Delivery::StructureInput { QStringLiteral("frozenStreaming"), text };
}

} // namespace

Delivery::Session ShortDictationDeliverySession::workItems(TrovikRecordingCoordinator* coordinator)
{
    QPointer<TrovikRecordingCoordinator> keeper(coordinator);
    Delivery::Session session;
    session.isAlive = [keeper] { return !keeper.isNull(); };
    // Gives a null ID when the coordinator is gone, since no work item was begun.
    session.beginWork = [keeper] { return keeper ? keeper->beginShortDeliveryWork() : QUuid(); };
    session.endWork = [keeper](const QUuid& id) {
        if (keeper)
            keeper->endShortDeliveryWork(id);
    };
    return session;
}

// Sets only the operations assigned below; the others in `operations` keep what they had.
void ShortDictationDeliverySession::bindDictation(Delivery::Operations& operations,
    TrovikRecordingCoordinator* coordinator, const RecordingSessionState* state, QPointer<AppSettings> settings,
    std::function<std::shared_ptr<StructurePipeline>()> makePipeline)
{
    QPointer<TrovikRecordingCoordinator> dictation(coordinator);
    QPointer<const RecordingSessionState> published(state);
    operations.structuredText
        = [dictation, settings, makePipeline = std::move(makePipeline)](Delivery::StructureArguments arguments) {
              // The unstructured text comes back as the result, so the delivery still has a text
              // to go on with.
              if (!dictation)
                  return readyText(arguments.from);
              return dictation->structuredTextForExport(arguments.from, settings.data(),
                  arguments.inputSource, arguments.sampleDirectory, arguments.requestID, arguments.token,
                  arguments.owner, makePipeline ? makePipeline() : nullptr,
                  std::move(arguments.onValidatedStructure));
          };
    // Asked at call time, so the answer turns false once the settings are destroyed.
    operations.canStructure = [settings] { return !settings.isNull(); };
    operations.structureStartNotice = [settings](const QString& text) -> std::optional<DeliveryNotice> {
        if (!settings)
            return std::nullopt;
        return structureStartNotice(text, *settings);
    };
    // Copies the language function as it is now, so replacing it in `operations` later changes
    // nothing here. The copy is called for each notice and must not be empty, since calling an
    // empty std::function throws.
    operations.structuredResultNotice = [published, language = operations.interfaceLanguage](
                                            const QString& commitText, const QString& rawText) {
        if (!published)
            return QString();
        return ShortDictationNotices::structuredResult(commitText, rawText, published->lastStructureFeedback(),
            published->structuredAdviceAccepted(), language());
    };
    operations.structuredAdviceAccepted = [published] { return published && published->structuredAdviceAccepted(); };
    operations.lastStructureFeedback = [published]() -> std::optional<QString> {
        return published ? published->lastStructureFeedback() : std::nullopt;
    };
    operations.retainUndelivered
        = [dictation](const QString& text, const Delivery::PasteResult& result, const DeliverySessionToken& token) {
              if (dictation)
                  dictation->retainUndeliveredClipboardText(text, result, token);
          };
}

// Starts nothing itself: each call of the returned function begins a new read, or wraps the frozen
// text if the coordinator has gone by then.
std::function<QCoro::Task<Delivery::StructureInput>()> ShortDictationDeliverySession::structureInput(
    TrovikRecordingCoordinator* coordinator,
    std::optional<RecordingSessionState::DeliveryObservationContext> observation, QString frozenStreaming)
{
    QPointer<TrovikRecordingCoordinator> dictation(coordinator);
    return [dictation, observation = std::move(observation), frozenStreaming = std::move(frozenStreaming)] {
        return dictation ? structureInputOf(dictation->structureInputForExport(observation, frozenStreaming))
                         : readyInput(frozenStreaming);
    };
}

// Takes the task by value so that the frame owns it while waiting, and passes on only the source
// and the text of the snapshot.
QCoro::Task<Delivery::StructureInput> ShortDictationDeliverySession::structureInputOf(
    QCoro::Task<RecordingSessionState::StructureInputSnapshot> reading)
{
    const RecordingSessionState::StructureInputSnapshot snapshot = co_await std::move(reading);
    co_return Delivery::StructureInput { snapshot.source, snapshot.text };
}

std::optional<DeliveryNotice> ShortDictationDeliverySession::structureStartNotice(
    const QString& text, const AppSettings& settings)
{
    // The lambda holds the settings by reference, so it may be used only while they live. It is
    // given the character count and words the message for the mode selected at that moment.
    return ShortDictationNotices::structureStart(text, settings, [&settings](qint64 inputChars) {
        return ShortDictationStructureStep::structureStartToastMessage(
            inputChars, settings, StructureModeCatalog::mode(settings.structureModeId()));
    });
}

} // namespace velmora
