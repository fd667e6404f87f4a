#include "VelmoraTrovik/dictation/ShortDictationDeliverySession.h"

#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"

namespace velmora {

namespace {

using Session = ShortDictationDelivery::Session;

QCoro::Task<QString> readyText(QString text)
{
    co_return text;
}

QCoro::Task<ShortDictationDelivery::StructureInput> readyInput(QString text)
{
    co_return ShortDictationDelivery::StructureInput { QStringLiteral("frozenStreaming"), text };
}

// The deliverable comes back corrected and cleaned: a stage of the stop.
QCoro::Task<QString> notingCorrectionDone(QCoro::Task<QString> exporting, QPointer<RecordingViewModel> vm)
{
    QString text = co_await std::move(exporting);
    if (vm)
        vm->state().markDictationStage(DictationStage::correctionDone);
    co_return text;
}

} // namespace

Session ShortDictationDeliverySession::over(RecordingViewModel* viewModel, QPointer<AppSettings> settings,
    std::optional<RecordingViewModel::DeliveryObservationContext> observation, QString frozenStreaming,
    std::function<std::shared_ptr<StructurePipeline>()> makePipeline)
{
    QPointer<RecordingViewModel> vm(viewModel);
    Session session;
    session.isAlive = [vm] { return !vm.isNull(); };
    session.deliverable = [vm, observation, frozenStreaming] {
        return vm ? notingCorrectionDone(vm->deliverableForExport(observation, frozenStreaming), vm)
                  : readyText(frozenStreaming);
    };
    session.selectedSource = [vm, observation]() -> std::optional<QString> {
        if (!vm)
            return std::nullopt;
        const std::optional<RecordingViewModel::DeliverySelectionSnapshot> selection
            = vm->deliverySelection(observation);
        return selection ? std::optional(selection->source) : std::nullopt;
    };
    session.structureInput = [vm, observation, frozenStreaming] {
        return vm ? structureInputOf(vm->finalDeliverableForStructure(observation, frozenStreaming))
                  : readyInput(frozenStreaming);
    };
    session.structuredText = [vm, settings, makePipeline = std::move(makePipeline)](
                                 ShortDictationDelivery::StructureArguments arguments) {
        if (!vm)
            return readyText(arguments.from);
        return vm->structuredTextForExport(arguments.from, settings.data(), arguments.inputSource,
            arguments.sampleDirectory, arguments.requestID, arguments.token, arguments.owner, makePipeline(),
            std::move(arguments.onValidatedStructure));
    };
    session.canStructure = [settings] { return !settings.isNull(); };
    session.structureStartNotice = [settings](const QString& text) -> std::optional<DeliveryNotice> {
        if (!settings)
            return std::nullopt;
        return structureStartNotice(text, *settings);
    };
    session.structuredResultNotice = [vm](const QString& commitText, const QString& rawText) {
        if (!vm)
            return QString();
        return ShortDictationNotices::structuredResult(
            commitText, rawText, vm->lastStructureFeedback(), vm->structuredAdviceAccepted());
    };
    session.structuredAdviceAccepted = [vm] { return vm && vm->structuredAdviceAccepted(); };
    session.lastStructureFeedback
        = [vm]() -> std::optional<QString> { return vm ? vm->lastStructureFeedback() : std::nullopt; };
    session.retainUndelivered = [vm](const QString& text, const ShortDictationDelivery::PasteResult& result,
                                    const DeliverySessionToken& token) {
        if (vm)
            vm->retainUndeliveredClipboardText(text, result, token);
    };
    session.beginWork = [vm] { return vm ? vm->beginShortDeliveryWork() : QUuid(); };
    session.endWork = [vm](const QUuid& id) {
        if (vm)
            vm->endShortDeliveryWork(id);
    };
    return session;
}

QCoro::Task<ShortDictationDelivery::StructureInput> ShortDictationDeliverySession::structureInputOf(
    QCoro::Task<RecordingViewModel::StructureInputSnapshot> reading)
{
    const RecordingViewModel::StructureInputSnapshot snapshot = co_await std::move(reading);
    co_return ShortDictationDelivery::StructureInput { snapshot.source, snapshot.text };
}

std::optional<DeliveryNotice> ShortDictationDeliverySession::structureStartNotice(
    const QString& text, const AppSettings& settings)
{
    return ShortDictationNotices::structureStart(text, settings, [&settings](qint64 inputChars) {
        return RecordingViewModel::structureStartToastMessage(
            inputChars, settings, StructureModeCatalog::mode(settings.structureModeId()));
    });
}

} // namespace velmora
