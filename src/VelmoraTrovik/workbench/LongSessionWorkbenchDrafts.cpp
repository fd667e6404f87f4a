#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"
#include "VelmoraTrovik/sessions/archive/LongSessionMarkdownExporter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordNaming.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordSnapshot.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchState.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace velmora {

namespace {

using Fields = LongSessionWorkbenchState::Fields;
using Boundary = LongRecordSubmitter::Boundary;

std::optional<QString> standardizedOrNone(const std::optional<QString>& path)
{
    return path ? std::optional(CanonicalPath::standardized(*path)) : std::nullopt;
}

// The editing baseline of the record the session's "record-archive.json"
// names; none without a state or without its content digest.
std::optional<LongSessionRecordArchive::EditingBaseline> archiveBaseline(const QString& directory)
{
    const auto state = LongSessionRecordArchive::loadState(directory);
    if (!state || !state->contentSHA256)
        return std::nullopt;
    return LongSessionRecordArchive::EditingBaseline { *state->contentSHA256, state->sectionSHA256,
        state->appSectionSHA256 };
}

} // namespace

LongSessionWorkbenchDrafts::LongSessionWorkbenchDrafts(Environment environment)
    : m_env(std::move(environment))
{
}

bool LongSessionWorkbenchDrafts::isSameRecord(
    const std::optional<QString>& a, const std::optional<QString>& b)
{
    return standardizedOrNone(a) == standardizedOrNone(b);
}

std::optional<QString> LongSessionWorkbenchDrafts::resolvedDirectory(
    const std::optional<QString>& directory) const
{
    if (directory)
        return directory;
    if (const std::optional<LongSessionTranscriptStore>& store = m_env.commands.transcriptStore())
        return store->directory();
    return std::nullopt;
}

void LongSessionWorkbenchDrafts::showRefusal()
{
    m_env.screen.setRawEditError(LongSessionMessage::of<&LongSessionL10n::transcriptNotYetSavable>());
}

std::optional<LongRecordSubmitter::Context> LongSessionWorkbenchDrafts::capturedContext() const
{
    Result<LongRecordSubmitter::Context> context = LongRecordSubmitter::Context::capture(m_env.roots);
    return context ? std::optional(*std::move(context)) : std::nullopt;
}

void LongSessionWorkbenchDrafts::synchronizeRawDraft(
    const QString& text, const std::optional<QString>& directory)
{
    m_checkpoint.lastSuccessful.reset();
    const std::optional<QString> resolved = resolvedDirectory(directory);
    const bool sameDirectory = isSameRecord(resolved, m_env.state.fields().rawEditDirectory);
    const bool keepsOwnership = sameDirectory && m_env.state.fields().editorOwnsWorkingDraft;
    std::optional<LongRecordSubmitter::Context> context;
    if (!sameDirectory)
        context = capturedContext();
    std::optional<LongSessionRecordArchive::EditingBaseline> baseline;
    if (!keepsOwnership && resolved)
        baseline = archiveBaseline(*resolved);
    m_env.state.update([&](Fields& f) {
        f.rawEditDraft = text;
        f.rawEditBaseline = text;
        f.rawEditDirectory = resolved;
        if (keepsOwnership)
            return;
        if (!sameDirectory) {
            f.editorOwnsWorkingDraft = false;
            f.rawEditContext = context;
        }
        f.rawEditArchiveBaseline = baseline;
    });
    if (!resolved)
        return;
    Result<std::optional<LongRecordSubmitter::Draft>> recovered = m_env.submitter.recoveredDraft(*resolved);
    if (!recovered) {
        showRefusal();
        return;
    }
    if (!*recovered)
        return;
    const LongRecordSubmitter::Draft& draft = **recovered;
    m_env.state.update([&](Fields& f) {
        f.rawEditDraft = draft.text;
        if (draft.context)
            f.rawEditContext = draft.context;
        if (draft.editingBaseline)
            f.rawEditArchiveBaseline = draft.editingBaseline;
        f.editorOwnsWorkingDraft = true;
    });
}

void LongSessionWorkbenchDrafts::synchronizeStructuredDraft(
    const QString& text, const std::optional<QString>& directory)
{
    const std::optional<QString> resolved = resolvedDirectory(directory);
    m_env.state.update([&](Fields& f) {
        f.structuredEditDraft = text;
        f.structuredEditBaseline = text;
        f.structuredEditDirectory = resolved;
    });
}

void LongSessionWorkbenchDrafts::markHumanDraftMutation()
{
    const std::optional<QString> directory = m_env.state.fields().rawEditDirectory;
    if (!directory)
        return;
    m_env.state.update([](Fields& f) { f.editorOwnsWorkingDraft = true; });
    m_env.submitter.holdEditor(*directory);
}

void LongSessionWorkbenchDrafts::commitEditorMarkedTextIfNeeded()
{
    const std::optional<QString> committed = m_env.rawBridge.commitMarkedTextIfNeeded();
    if (!committed || *committed == m_env.state.fields().rawEditDraft)
        return;
    m_env.state.update([&](Fields& f) { f.rawEditDraft = *committed; });
    markHumanDraftMutation();
}

void LongSessionWorkbenchDrafts::commitStructuredEditorMarkedTextIfNeeded()
{
    const std::optional<QString> committed = m_env.structuredBridge.commitMarkedTextIfNeeded();
    if (!committed || *committed == m_env.state.fields().structuredEditDraft)
        return;
    m_env.state.update([&](Fields& f) { f.structuredEditDraft = *committed; });
}

bool LongSessionWorkbenchDrafts::checkpointRawDraftLocally(bool commitMarkedText)
{
    if (commitMarkedText)
        commitEditorMarkedTextIfNeeded();
    // A checkpoint of any session still held only in memory goes first.
    if (!m_env.submitter.retryFailedCheckpoints())
        showRefusal();
    if (m_env.screen.isDeletingSession())
        return true;
    const Fields& f = m_env.state.fields();
    if (!f.editorOwnsWorkingDraft || !f.rawEditDirectory)
        return true;
    const LongSessionRawDraftCheckpoint::Signature signature { CanonicalPath::standardized(
                                                                   *f.rawEditDirectory),
        LongRecordSubmitter::fileIdentity(*f.rawEditDirectory), f.rawEditDraft, f.rawEditBaseline,
        f.rawEditContext, f.rawEditArchiveBaseline };
    if (m_checkpoint.lastSuccessful == signature)
        return true;
    m_checkpoint.lastSuccessful.reset();
    const auto written = m_env.submitter.checkpointDraft(
        f.rawEditDraft, f.rawEditBaseline, *f.rawEditDirectory, f.rawEditContext, f.rawEditArchiveBaseline);
    if (!written) {
        showRefusal();
        return false;
    }
    m_checkpoint.lastSuccessful = signature;
    return true;
}

bool LongSessionWorkbenchDrafts::saveRawDraftIfNeeded(bool commitMarkedText)
{
    if (m_env.screen.isDeletingSession())
        return false;
    if (commitMarkedText)
        commitEditorMarkedTextIfNeeded();
    if (m_env.state.fields().rawEditDraft == m_env.state.fields().rawEditBaseline)
        return true;
    markHumanDraftMutation();
    if (!checkpointRawDraftLocally(false))
        return false;
    const QString draft = m_env.state.fields().rawEditDraft;
    if (!m_env.commands.saveRawEdits(draft, m_env.state.fields().rawEditDirectory))
        return false;
    m_env.state.update([&](Fields& f) { f.rawEditBaseline = draft; });
    return true;
}

bool LongSessionWorkbenchDrafts::saveStructuredDraftIfNeeded(bool commitMarkedText)
{
    if (m_env.screen.isDeletingSession())
        return false;
    if (commitMarkedText)
        commitStructuredEditorMarkedTextIfNeeded();
    const Fields& f = m_env.state.fields();
    if (f.structuredEditDraft == f.structuredEditBaseline)
        return true;
    const QString draft = f.structuredEditDraft;
    if (!m_env.commands.saveStructuredEdits(draft, f.structuredEditDirectory))
        return false;
    m_env.state.update([&](Fields& fields) { fields.structuredEditBaseline = draft; });
    return true;
}

LongSessionPromptPurpose LongSessionWorkbenchDrafts::recordArchivePurpose() const
{
    if (m_env.page() == WorkbenchPage::recordingConfirmation)
        return m_env.state.fields().recordingConfirmationPurpose;
    if (m_env.screen.isManualNote())
        return LongSessionPromptPurpose::personal;
    return m_env.screen.insightPromptPurpose().value_or(LongSessionPromptPurpose::meeting);
}

bool LongSessionWorkbenchDrafts::archiveCurrentSessionIfReady(Boundary boundary)
{
    const LongSessionViewModel& screen = m_env.screen;
    if (screen.isDeletingSession())
        return false;
    const Fields& f = m_env.state.fields();
    // Automatic hand-offs wait while the user holds an edited draft; only
    // leaving the record hands it over.
    if (boundary != Boundary::leaveDocument && f.editorOwnsWorkingDraft)
        return true;
    switch (screen.phase()) {
    case LongSessionPhase::completed:
    case LongSessionPhase::incomplete:
    case LongSessionPhase::failed:
    case LongSessionPhase::cancelled:
        break;
    default:
        return true;
    }
    if (screen.isLiveActive())
        return true;
    const std::optional<LongSessionTranscriptStore>& store = m_env.commands.transcriptStore();
    if (!store)
        return true;
    const QString directory = CanonicalPath::standardized(store->directory());
    const Result<LongSessionTranscriptStore::Manifest> manifest
        = LongSessionTranscriptStore(directory, store->environment()).load();
    if (!manifest || !LongSessionRecordArchive::isReadyForReadableArchive(*manifest))
        return true;
    const AppLanguage language = m_env.language();
    const QString rawText
        = LongSessionViewModel::transcriptCopyPayload(m_env.currentRawForActions(), screen.partialText());
    const std::optional<QString> overview = screen.insightSummaryDisplayText();
    const QList<LongSessionInsightItem> insights = screen.displayedInsightItems();
    if (!LongSessionMarkdownExporter::hasExportableContent(
            overview, insights, screen.structuredText(), rawText))
        return true;

    const auto handOver = [&]() -> Result<void> {
        const std::optional<QString> identity = LongRecordSubmitter::fileIdentity(directory);
        if (!identity)
            return std::unexpected(Error(LongRecordSubmitter::SubmissionError::missingSession));
        QFile source(LongSessionTranscriptStore::preferredRawURL(directory));
        if (!source.open(QIODevice::ReadOnly))
            return std::unexpected(Error(LongRecordSubmitter::SubmissionError::sourceChanged));
        const QByteArray bytes = source.readAll();
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString sourceText = decoder(bytes);
        if (decoder.hasError() || TextTrimming::isBlank(sourceText))
            return std::unexpected(Error(LongRecordSubmitter::SubmissionError::sourceChanged));
        LongRecordSubmitter::Context context;
        if (f.rawEditContext) {
            context = *f.rawEditContext;
        } else {
            Result<LongRecordSubmitter::Context> captured
                = LongRecordSubmitter::Context::capture(m_env.roots);
            if (!captured)
                return std::unexpected(captured.error());
            context = *captured;
        }
        // A record in no folder goes where its session asked to be filed,
        // else where new sessions go; a filed record stays in its folder.
        const std::optional<QString> configured = LongSessionRecordArchive::normalizedConfiguredFolderName(
            LongSessionSettings(m_env.settings.defaults()).recordFolderNameStorage());
        const QString current
            = LongSessionRecordArchive::historyFolderName(directory, context.root, m_env.roots);
        const std::optional<QString> folder = current == LongSessionRecordArchive::untrackedFolderMarker()
            ? LongSessionRecordArchive::normalizedConfiguredFolderName(
                manifest->recordFolderName ? manifest->recordFolderName : configured)
            : LongSessionRecordArchive::normalizedConfiguredFolderName(current);

        LongRecordSubmitter::Content content { { .language = LongSessionRecordLanguage(language) } };
        content.sessionDirectory = directory;
        content.sessionID = manifest->sessionID;
        content.sessionIdentity = *identity;
        content.context = context;
        content.configuredFolderName = folder;
        content.purpose = recordArchivePurpose();
        content.title = m_env.displaySessionTitle();
        content.startedAt = manifest->startedAt;
        content.overview = overview;
        content.insights = insights;
        content.structuredText = screen.structuredText();
        content.rawText = rawText;
        content.sourceRawHash = LongSessionStableSHA256::hexDigest(sourceText);
        content.preferredLanguages
            = m_env.preferredLanguages ? m_env.preferredLanguages() : systemPreferredLanguages();
        if (f.editorOwnsWorkingDraft)
            content.editingBaseline = f.rawEditArchiveBaseline;
        const auto queued = m_env.submitter.enqueue(content, boundary, f.editorOwnsWorkingDraft);
        if (!queued)
            return std::unexpected(queued.error());
        return {};
    };
    const Result<void> outcome = handOver();
    if (outcome)
        return true;
    // "%s" keeps the folder name and the description out of the log unless
    // private logging is switched on.
    TROVLOG_ERROR(Trovlog::general(), "LongSession: automatic record archive failed session=%s error=%s",
        QFileInfo(directory).fileName(), outcome.error().message(AppLanguage::en));
    showRefusal();
    return false;
}

bool LongSessionWorkbenchDrafts::persistCurrentSessionBeforeLeaving()
{
    commitEditorMarkedTextIfNeeded();
    commitStructuredEditorMarkedTextIfNeeded();
    const Fields& f = m_env.state.fields();
    const bool mustArchive = f.editorOwnsWorkingDraft || f.rawEditDraft != f.rawEditBaseline
        || f.structuredEditDraft != f.structuredEditBaseline || m_env.screen.isEditingSessionTitle();
    if (m_env.screen.isEditingSessionTitle() && m_env.commitSessionTitleEdit)
        m_env.commitSessionTitleEdit();
    if (!saveRawDraftIfNeeded(true))
        return false;
    if (!saveStructuredDraftIfNeeded(true))
        return false;
    m_env.commands.discardEmptyManualNoteIfNeeded(
        m_env.state.fields().rawEditDirectory, m_env.state.fields().rawEditDraft);
    if (mustArchive && !archiveCurrentSessionIfReady(Boundary::leaveDocument))
        return false;
    m_env.state.update([](Fields& fields) { fields.editorOwnsWorkingDraft = false; });
    m_checkpoint.lastSuccessful.reset();
    return true;
}

} // namespace velmora
