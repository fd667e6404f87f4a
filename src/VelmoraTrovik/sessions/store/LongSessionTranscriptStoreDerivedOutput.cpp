// What a session derives from its transcript, kept in its manifest: the
// display title and who set it, the structured text in "clean.txt", the
// insights and the analysis runs, and when they must not be shown.
//
// The record archive is asked about the title protection before the
// manifest's transaction lock is taken: the archive's lock ranks before it.
// A title that changed in between wins over a generated one.

#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraTrovik/sessions/store/LongSessionAnalysisRepositoryError.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"

#include "VelmoraBase/concurrency/OrderedMutex.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <mutex>

namespace velmora {

using Store = LongSessionTranscriptStore;
using namespace longsession_store;

namespace {

// Applied after trimming, so surrounding whitespace does not use up the limit.
constexpr qsizetype kMaximumTitleCharacters = 120;

// Whitespace alone comes back empty, which the title code below treats as having no title.
QString trimmed(const QString& text)
{
    return TextTrimming::trimmedWhitespacesAndNewlines(text);
}

// The members the title decisions read.
bool sameTitleInputs(const Store::Manifest& left, const Store::Manifest& right)
{
    // Compares a manifest loaded before the lock with the one seen inside the transaction. Other
    // members, such as updatedAt, may differ without making a title decision outdated.
    return left.displayTitle == right.displayTitle && left.displayTitleSource == right.displayTitleSource
        && left.startedAt == right.startedAt;
}

// The reasons are UTF-8 literals with Chinese text, so they must be decoded as UTF-8.
Error activationFailed(const char* why)
{
    return Error(LongSessionAnalysisRepositoryError::activationFailed(QString::fromUtf8(why)));
}

} // namespace

// ---- Title ----

Result<void> Store::updateDisplayTitle(
    const std::optional<QString>& title, LongSessionDisplayTitleSource source) const
{
    // A missing title, an empty one and one of whitespace alone all end up as a cleared title.
    const QString cut = title ? trimmed(*title) : QString();
    auto updated = updateManifest([&](Manifest& manifest) -> Result<ManifestChange> {
        if (cut.isEmpty())
            manifest.displayTitle.reset();
        else
            manifest.displayTitle = Graphemes::prefix(cut, kMaximumTitleCharacters);
        // The source is stored even when the title is cleared. That is how a title cleared by the
        // user is later told from one that was never set.
        manifest.displayTitleSource = source;
        manifest.updatedAt = m_environment->clock.wallNow();
        return ManifestChange::write;
    });
    if (!updated)
        return std::unexpected(updated.error());
    return {};
}

// A title that is present is judged by its text alone, whoever set it; the source counts only when
// there is none. The start time is passed along because default titles are built from it.
bool Store::isPlaceholderTitleEligibleForAI(const Manifest& manifest) const
{
    const QString title = manifest.displayTitle ? trimmed(*manifest.displayTitle) : QString();
    if (!title.isEmpty()) {
        return LongSessionL10n::isMeaninglessDefaultSessionTitle(
            title, manifest.startedAt, Calendar::current(m_environment->clock));
    }
    // A user who cleared the title keeps it cleared.
    return manifest.displayTitleSource != LongSessionDisplayTitleSource::user;
}

LongSessionPortableTitleProtection Store::portableTitleProtection(const Manifest& manifest) const
{
    // An ineligible title ends here without a question to the record presentation. Both callers
    // test the eligibility themselves before they take a generated title.
    if (!isPlaceholderTitleEligibleForAI(manifest))
        return {};
    // The titles this session may itself have written into its record.
    QStringList titles;
    const QString title = manifest.displayTitle ? trimmed(*manifest.displayTitle) : QString();
    if (!title.isEmpty()) {
        titles.append(title);
    } else {
        // With no stored title the record may carry a default in any of these languages, whatever
        // the current one is. Each language adds three candidates, nine in all, before the
        // untitled names.
        for (const AppLanguage lang : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
            titles.append(LongSessionL10n::defaultLiveTitle(lang, manifest.startedAt));
            titles.append(LongSessionL10n::defaultNeutralSessionTitle(lang, manifest.startedAt));
            titles.append(LongSessionL10n::newNoteTitle(lang));
        }
        titles.append(LongSessionL10n::untitledRecordTitles());
    }
    return m_environment->recordPresentation.portableTitleProtection(m_directory, titles, manifest.startedAt);
}

// Stores the insights and, where allowed, the generated title in one transaction, then returns the
// title to show. The insights are stored even if the title is refused.
Result<std::optional<QString>> Store::activateAnalysisResult(const LongSessionInsightState& insights,
    const QUuid& runID, const std::optional<QString>& generatedTitle) const
{
    // This snapshot is what the protection answer refers to; inside the transaction it serves to
    // detect a title changed meanwhile.
    const Result<Manifest> before = load();
    if (!before)
        return std::unexpected(before.error());
    const LongSessionPortableTitleProtection protection = portableTitleProtection(*before);
    const QString generated = generatedTitle ? trimmed(*generatedTitle) : QString();
    const Calendar calendar = Calendar::current(m_environment->clock);

    std::optional<QString> effective;
    auto activated = updateManifest([&](Manifest& manifest) -> Result<ManifestChange> {
        manifest.insights = insights;
        manifest.insightsSourceStale = false;
        manifest.activeAnalysisRunID = runID;
        // Cleared in the same write that sets the active run, so a successful activation leaves no
        // run pending.
        manifest.pendingAnalysisRunID.reset();
        // If the title inputs changed, the protection was asked about an outdated title. Neither
        // the generated title nor the record's title is then used, and the manifest's own title is
        // returned.
        const bool titleUnchanged = sameTitleInputs(manifest, *before);
        if (titleUnchanged && !generated.isEmpty()
            && !LongSessionL10n::isMeaninglessDefaultSessionTitle(generated, manifest.startedAt, calendar)
            && isPlaceholderTitleEligibleForAI(manifest) && !protection.protectsRecordTitle) {
            manifest.displayTitle = generated;
            manifest.displayTitleSource = LongSessionDisplayTitleSource::ai;
        }
        manifest.updatedAt = m_environment->clock.wallNow();
        // The record's title is only returned, not copied into the manifest. Otherwise the title
        // is read after the assignment above, so a generated title just taken is the one reported.
        if (titleUnchanged && protection.protectsRecordTitle && protection.recordTitle)
            effective = protection.recordTitle;
        else
            effective = manifest.displayTitle;
        return ManifestChange::write;
    });
    if (!activated)
        return std::unexpected(activated.error());
    return effective;
}

// Sets a generated title without touching the insights. The caller passes the hash of the
// transcript the title was made from, and a mismatch is an error rather than a silent skip.
Result<std::optional<QString>> Store::applyGeneratedAnalysisTitle(
    const QString& title, const QString& sourceSHA256) const
{
    const Result<Manifest> before = load();
    if (!before)
        return std::unexpected(before.error());
    const std::optional<QString> presented = recoverPresentedRaw();
    if (!presented)
        return std::unexpected(activationFailed("当前原文不可读取"));
    // The hash is taken over the presented transcript, so sourceSHA256 must come from that same
    // text.
    if (LongSessionStableSHA256::hexDigest(*presented) != sourceSHA256)
        return std::unexpected(activationFailed("原文版本已经变化"));
    const LongSessionPortableTitleProtection protection = portableTitleProtection(*before);
    const QString generated = trimmed(title);
    const bool takesTitle = !generated.isEmpty()
        && !LongSessionL10n::isMeaninglessDefaultSessionTitle(
            generated, before->startedAt, Calendar::current(m_environment->clock))
        && isPlaceholderTitleEligibleForAI(*before);
    // A protected record title answers the call before the generated one is considered, and
    // nothing is written.
    if (protection.protectsRecordTitle && protection.recordTitle)
        return protection.recordTitle;
    // Refusing the title is not an error: the stored title, possibly none, comes back and
    // updatedAt stays as it was.
    if (!takesTitle || protection.protectsRecordTitle)
        return before->displayTitle;

    std::optional<QString> effective;
    auto applied = updateManifest([&](Manifest& manifest) -> Result<ManifestChange> {
        // The transcript was checked before the lock: an edit committed since
        // is a change of the source, and a title set since wins.
        if (manifest.rawEditedAt != before->rawEditedAt
            || manifest.rawCharacterCount != before->rawCharacterCount)
            return std::unexpected(activationFailed("原文版本已经变化"));
        // For example, if the user sets "Plan" between the load and the lock, "Plan" is returned
        // and the generated title is dropped. A title cleared meanwhile comes back as no title.
        if (!sameTitleInputs(manifest, *before)) {
            effective = manifest.displayTitle;
            return ManifestChange::keep;
        }
        manifest.displayTitle = generated;
        manifest.displayTitleSource = LongSessionDisplayTitleSource::ai;
        manifest.updatedAt = m_environment->clock.wallNow();
        effective = generated;
        return ManifestChange::write;
    });
    if (!applied)
        return std::unexpected(applied.error());
    return effective;
}

// Passing no value clears the pending run; the active run is left as it is.
Result<void> Store::setPendingAnalysisRunID(const std::optional<QUuid>& runID) const
{
    auto updated = updateManifest([&](Manifest& manifest) -> Result<ManifestChange> {
        manifest.pendingAnalysisRunID = runID;
        manifest.updatedAt = m_environment->clock.wallNow();
        return ManifestChange::write;
    });
    if (!updated)
        return std::unexpected(updated.error());
    return {};
}

// ---- Structure ----

Result<void> Store::updateStructure(const QString& text, const QString& modeID, const QString& status) const
{
    // Both conditions are needed: blank text counts as no output even when the status reports
    // success.
    const bool produced = status != QLatin1String("failed") && !TextTrimming::isBlank(text);
    auto updated = updateManifest([&](Manifest& manifest) -> Result<ManifestChange> {
        if (produced) {
            // The text goes first: a failed write leaves the manifest as it was.
            if (auto written = replaceTextFile(cleanURL(), text); !written)
                return std::unexpected(written.error());
            // Whitespace is not counted, so "a b c" gives 3.
            manifest.structuredCharacterCount
                = qint64(PublishedTranscriptAssembler::nonWhitespaceCharacterCount(text));
            manifest.structureSourceStale = false;
        } else {
            // An older "clean.txt" stays on disk but is no longer shown.
            manifest.structuredCharacterCount = 0;
            manifest.structureSourceStale = true;
        }
        // Mode and status are recorded for either outcome, so a failed attempt remains visible in
        // the manifest.
        manifest.structureModeID = modeID;
        manifest.structureStatus = status;
        manifest.updatedAt = m_environment->clock.wallNow();
        return ManifestChange::write;
    });
    if (!updated)
        return std::unexpected(updated.error());
    return {};
}

Result<Store::Manifest> Store::promoteStructuredToRaw(const QString& text, const QDateTime& editedAt) const
{
    // Blank text is turned away before the commit, so it cannot replace the current transcript.
    if (TextTrimming::isBlank(text))
        return std::unexpected(Error(StructurePromotionError::emptyStructuredText));
    return commitEditedRaw(text, editedAt, true);
}

// Fills "raw.txt" only when it has no usable text. An existing nonblank transcript stays, even if
// it differs from the text passed in.
Result<void> Store::ensureNonemptyRawSnapshotForAnalysis(const QString& text) const
{
    if (TextTrimming::isBlank(text))
        return std::unexpected(Error(LongSessionAnalysisRepositoryError::invalidSession()));
    // Under the lock, so that no segment merge rewrites "raw.txt" between
    // the check and the write.
    std::lock_guard lock(continuationTransactionLock());
    // An edited transcript is the session's text, even an empty one.
    if (hasEditedRawFiles())
        return {};
    // A file that is missing or unreadable is treated like a blank one and falls through to the
    // write.
    if (const Result<QString> raw = readUtf8File(rawURL()); raw && !TextTrimming::isBlank(*raw))
        return {};
    return replaceTextFile(rawURL(), text);
}

// Gives one answer for structure and insights together: a change of transcript still under way, an
// unreadable manifest or either stale flag hides both.
bool Store::sourceBoundDerivedOutputMustBeHidden() const
{
    if (exists(continuationJournalFileName())) {
        // A journal that cannot be read says nothing here.
        if (auto bytes = PosixFile::readFile(continuationJournalURL())) {
            // A journal that does not decode, or has no pending transcript, leaves the decision to
            // the checks below.
            const auto journal = ContinuationJournal::decode(*bytes);
            if (journal && journal->pendingRaw)
                return true;
        }
    }
    // The presence of the file is enough; its content is not read.
    if (exists(pendingEditedRawFileName()))
        return true;
    const auto bytes = PosixFile::readFile(manifestURL());
    // Without a readable manifest the stale flags are unknown, so the output is hidden. The same
    // holds when decoding fails.
    if (!bytes)
        return true;
    const JsonReadResult<Manifest> manifest = Manifest::decode(*bytes);
    if (!manifest)
        return true;
    if (manifest->structureSourceStale == true)
        return true;
    // A manifest without this flag counts as not stale.
    return manifest->insightsSourceStale.value_or(false);
}

QString errorDomain(Store::StructurePromotionError)
{
    return QStringLiteral("Velmora.LongSessionTranscriptStore.StructurePromotion");
}

int errorCode(Store::StructurePromotionError error)
{
    // The enumerator's number is the reported code, so renumbering the enum changes what callers
    // see.
    return static_cast<int>(error);
}

// The message depends on the language alone; a further enumerator would get this same text unless
// a case is added.
QString errorMessage(Store::StructurePromotionError, AppLanguage language)
{
    return LongSessionL10n::structuredTextEmpty(language);
}

} // namespace velmora
