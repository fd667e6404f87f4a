/*
 * Holds the state behind the folder manager: the folder list, the selected page, and the drafts
 * for name, icon, prompt purpose and hotwords. Moving to another page first goes through
 * commitPendingFolderEditsIfNeeded, and the move happens in its callback, so a failed save keeps
 * the user where they are. Creating, renaming and deleting run on a worker through runArchive;
 * settings, profiles, corrections and counts follow after the archive has succeeded.
 * m_isMutatingFolder marks such a change as running. The empty name stands for the default folder
 * throughout, and changed tells the view to read the model again.
 */
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerModel.h"

#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerTexts.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordMutations.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/records/folders/RecordFolderReorder.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/text/Graphemes.h"

#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace velmora {

namespace Texts = LongSessionFolderManagerTexts;

namespace {

// The current recording folder as it is compared: normalised, the empty
// name when it does not normalise.
QString normalizedOrDefault(const QString& name)
{
    return LongSessionRecordArchive::normalizedConfiguredFolderName(name).value_or(QString());
}

// Hotword text as a save would store it, for telling whether it changed.
QString normalizedKeywordText(const QString& text)
{
    // Runs the text through the same replace and join steps as saveKeywordDraft, but against an
    // empty earlier list, so two texts can be compared by their content alone.
    return LongSessionFolderLibrary::joinedKeywordsText(LongSessionFolderLibrary::replacingKeywords(text, {}));
}

} // namespace

LongSessionFolderManagerModel::LongSessionFolderManagerModel(Dependencies dependencies, Start start, QObject* parent)
    : QObject(parent),
      m_settings(dependencies.settings),
      m_appFolders(std::move(dependencies.folders)),
      m_corrections(dependencies.corrections),
      m_archive(std::move(dependencies.archive)),
      m_language(dependencies.language)
{
    const LongSessionSettings longSession(m_settings.defaults());
    m_folderNames = LongSessionFolderLibrary::orderedFolderNames(start.folderNames, longSession.folderOrder());
    m_documentCounts = std::move(start.documentCounts);
    // A listed initial folder wins, then the default folder if it was asked for and is listed,
    // then the first name. With A and B listed, an unknown C selects A, and so does the empty name
    // while the default folder is hidden. With no names at all the default folder is selected.
    if (m_folderNames.contains(start.initialFolder))
        m_selectedFolder = start.initialFolder;
    else if ((start.initialFolder.isEmpty() && isDefaultFolderListed()) || m_folderNames.isEmpty())
        m_selectedFolder = QString();
    else
        m_selectedFolder = m_folderNames.first();
    m_isCreatingFolder = start.startsCreatingFolder;
    if (m_isCreatingFolder) {
        m_folderIconDraft = kNewFolderIcon;
    } else {
        const LongSessionFolderProfile profile = longSessionFolderProfile(m_settings, m_selectedFolder);
        m_folderNameDraft = m_selectedFolder;
        m_folderIconDraft = profile.iconName;
        m_defaultPromptPurposeDraft = profile.defaultPromptPurpose;
        m_keywordDraft = LongSessionFolderLibrary::joinedKeywordsText(profile.keywords);
        // The folder page is shown from the start.
        m_correctionGroups = m_corrections.activeRuleGroups(m_selectedFolder);
    }

    // Both observers refresh the cached correction groups. The hotword draft is reloaded just for
    // a lexicon change, and not while its editor has the focus or a folder is being created,
    // because the reload would overwrite what is being typed.
    m_lexiconObservation = dependencies.notifications.addObserver(
        kLexiconDidApplyNotification, this, [this](const Notification&) {
            reloadCorrectionGroups();
            if (!m_keywordEditorFocused && !m_isCreatingFolder)
                reloadKeywordDraftFromProfile();
            Q_EMIT changed();
        });
    m_correctionsObservation = dependencies.notifications.addObserver(
        LearnedCorrectionStore::kDidChangeNotification, this, [this](const Notification&) {
            reloadCorrectionGroups();
            Q_EMIT changed();
        });
}

LongSessionFolderManagerModel::~LongSessionFolderManagerModel() = default;

// Runs work on the thread pool and hands its result to finished on the model's thread. As work may
// still be running when the model is gone, it must hold copies of what it needs and not touch the
// model; finished may use the model freely.
template <class T>
void LongSessionFolderManagerModel::runArchive(
    std::function<Result<T>()> work, std::function<void(const Result<T>&)> finished)
{
    // The watcher is a child of the model: once the model is gone the answer
    // of a change still running is dropped, never delivered to freed state.
    auto slot = std::make_shared<std::optional<Result<T>>>();
    auto* watcher = new QFutureWatcher<void>(this);
    // Connected before setFuture, so that work which ends at once is still noticed.
    connect(watcher, &QFutureWatcher<void>::finished, this, [watcher, slot, finished = std::move(finished)] {
        watcher->deleteLater();
        finished(**slot);
    });
    // The worker fills the slot before the future counts as finished, so the handler above finds a
    // value in it. The shared pointer keeps the slot alive for whichever side ends last.
    watcher->setFuture(QtConcurrent::run([work = std::move(work), slot] { *slot = work(); }));
}

// MARK: folder list

int LongSessionFolderManagerModel::documentCount(const QString& name) const
{
    // A folder without an entry counts as zero, which is also what a newly created folder relies
    // on: createFolder adds no count for it.
    const auto it = m_documentCounts.find(name);
    return it == m_documentCounts.end() ? 0 : it->second;
}

QString LongSessionFolderManagerModel::folderIcon(const QString& name) const
{
    return LongSessionFolderLibrary::validatedIconName(longSessionFolderProfile(m_settings, name).iconName);
}

QString LongSessionFolderManagerModel::folderLabel(const QString& name) const
{
    return name.isEmpty() ? Texts::defaultFolderLabel(m_language) : name;
}

bool LongSessionFolderManagerModel::isDefaultFolderListed() const
{
    // Without named folders the default folder is listed whatever the setting says, so the list
    // has at least one row.
    return m_folderNames.isEmpty() || LongSessionSettings(m_settings.defaults()).showsDefaultRecordFolder();
}

int LongSessionFolderManagerModel::visibleFolderCount() const
{
    // Two named folders and a shown default folder make 3; no named folders make 1.
    return static_cast<int>(m_folderNames.size()) + (isDefaultFolderListed() ? 1 : 0);
}

void LongSessionFolderManagerModel::setFolderQuery(const QString& query)
{
    if (m_folderQuery == query)
        return;
    m_folderQuery = query;
    Q_EMIT changed();
}

QStringList LongSessionFolderManagerModel::filteredFolderNames() const
{
    // A query of nothing but spaces counts as no query, here and in isFolderReorderEnabled.
    const QString query = m_folderQuery.trimmed();
    if (query.isEmpty())
        return m_folderNames;
    // Letter case is ignored under the user's locale and canonically equal
    // spellings match; accents and full-width forms still count.
    const QLocale locale;
    // Composing first makes an accented letter match whether it is stored as one code point or as
    // a base letter with a combining mark.
    const QString needle = locale.toLower(query.normalized(QString::NormalizationForm_C));
    QStringList result;
    for (const QString& name : m_folderNames) {
        if (locale.toLower(name.normalized(QString::NormalizationForm_C)).contains(needle))
            result.append(name);
    }
    return result;
}

bool LongSessionFolderManagerModel::isFolderReorderEnabled() const
{
    // A filtered list does not show the neighbours a row would really be moved between, and a
    // running change will itself rewrite m_folderNames when it finishes.
    return m_folderQuery.trimmed().isEmpty() && !m_isMutatingFolder;
}

void LongSessionFolderManagerModel::reorderFolder(const QString& moving, const QString& target)
{
    m_folderNames = RecordFolderReorder::reorderedNames(m_folderNames, moving, target);
    persistFolderOrder();
    Q_EMIT changed();
}

// Stores the whole list as a compact JSON array such as ["A","B"]. Creating, renaming and deleting
// come through here as well as dragging, so folderReordered is also emitted for those.
// m_folderNames must have its new content before the call.
void LongSessionFolderManagerModel::persistFolderOrder()
{
    LongSessionSettings(m_settings.defaults())
        .setFolderOrderData(QJsonDocument(QJsonArray::fromStringList(m_folderNames)).toJson(QJsonDocument::Compact));
    Q_EMIT m_settings.objectWillChange();
    Q_EMIT folderReordered(m_folderNames);
}

// MARK: selection and pages

bool LongSessionFolderManagerModel::isRowSelected(const QString& name) const
{
    // During creation m_selectedFolder still holds the folder shown before, so the flag has to be
    // checked too or that row would stay highlighted.
    return !m_isCreatingFolder && m_selectedFolder == name;
}

QString LongSessionFolderManagerModel::contentPageTitle() const
{
    if (m_isCreatingFolder)
        return Texts::newFolder(m_language);
    return folderLabel(m_selectedFolder);
}

// The callback may run at once or after a rename has finished on the worker. If the commit fails,
// the selection and the drafts stay as they are and the error is left for the view.
void LongSessionFolderManagerModel::selectManagerFolder(const QString& name)
{
    commitPendingFolderEditsIfNeeded([this, name](bool committed) {
        if (!committed)
            return;
        // Hotwords are saved to m_selectedFolder, so this must come before the selection moves, or
        // the old folder's words would land in the new one.
        commitKeywordDraftIfNeeded();
        // Both are read before the members change, since they decide below whether the drafts
        // belong to another page.
        const bool wasCreating = m_isCreatingFolder;
        const bool selectionChanges = m_selectedFolder != name;
        m_selectedFolder = name;
        m_isCreatingFolder = false;
        m_showsDeleteFolderControls = false;
        reloadKeywordDraftFromProfile();
        if (wasCreating || selectionChanges)
            resetFolderDrafts();
        Q_EMIT changed();
    });
}

// m_selectedFolder is left alone, so that cancelCreatingFolder can return to the folder shown
// before. The hotwords of that folder are saved before the drafts are emptied.
void LongSessionFolderManagerModel::beginCreatingFolder()
{
    commitPendingFolderEditsIfNeeded([this](bool committed) {
        if (!committed)
            return;
        commitKeywordDraftIfNeeded();
        m_isCreatingFolder = true;
        m_folderNameDraft.clear();
        m_folderIconDraft = kNewFolderIcon;
        m_defaultPromptPurposeDraft.reset();
        m_showsIconPicker = false;
        m_showsDeleteFolderControls = false;
        m_keywordDraft.clear();
        m_keywordSaveState = KeywordSaveState::idle;
        Q_EMIT changed();
    });
}

// Drops what was typed for the new folder and loads the drafts of the still selected one. The flag
// is cleared first because the reset emits changed, and the view should then see the folder page.
void LongSessionFolderManagerModel::cancelCreatingFolder()
{
    m_isCreatingFolder = false;
    resetFolderDrafts();
}

// Does nothing while an archive change runs. An unfinished new folder is dropped without asking,
// while edits to an existing folder are saved first, and a failed save keeps the manager open.
void LongSessionFolderManagerModel::requestClose()
{
    if (m_isMutatingFolder)
        return;
    if (m_isCreatingFolder) {
        Q_EMIT closeRequested();
        return;
    }
    commitPendingFolderEditsIfNeeded([this](bool committed) {
        if (!committed)
            return;
        commitKeywordDraftIfNeeded();
        Q_EMIT closeRequested();
    });
}

void LongSessionFolderManagerModel::showOnHome()
{
    // Only the name and the icon are committed here: a hotword draft is left.
    commitPendingFolderEditsIfNeeded([this](bool committed) {
        if (!committed)
            return;
        // Read after the commit, so a folder that was just renamed is announced under its new
        // name.
        Q_EMIT selectFolderRequested(m_selectedFolder);
        Q_EMIT closeRequested();
    });
}

// MARK: drafts

void LongSessionFolderManagerModel::setFolderNameDraft(const QString& text)
{
    if (m_folderNameDraft == text)
        return;
    m_folderNameDraft = text;
    Q_EMIT changed();
}

// For an existing folder the choice is stored at once; for a new one it stays a draft until
// createFolder writes it into the new profile.
void LongSessionFolderManagerModel::setDefaultPromptPurpose(const std::optional<LongSessionPromptPurpose>& purpose)
{
    m_defaultPromptPurposeDraft = purpose;
    if (!m_isCreatingFolder) {
        // The stored profile is read again and one field changed, so that icon and hotwords are
        // kept and unsaved drafts of them are not stored along the way.
        LongSessionFolderProfile profile = longSessionFolderProfile(m_settings, m_selectedFolder);
        profile.defaultPromptPurpose = purpose;
        setLongSessionFolderProfile(m_settings, m_appFolders, profile, m_selectedFolder);
    }
    Q_EMIT changed();
}

// Replaces each draft with what is stored for m_selectedFolder and closes the icon picker and the
// delete controls. Edits not yet saved are lost, so callers set the selection and commit
// beforehand where the edits matter.
void LongSessionFolderManagerModel::resetFolderDrafts()
{
    const LongSessionFolderProfile profile = longSessionFolderProfile(m_settings, m_selectedFolder);
    m_folderNameDraft = m_selectedFolder;
    m_folderIconDraft = profile.iconName;
    m_defaultPromptPurposeDraft = profile.defaultPromptPurpose;
    m_showsDeleteFolderControls = false;
    m_showsIconPicker = false;
    reloadKeywordDraftFromProfile();
    reloadCorrectionGroups();
    Q_EMIT changed();
}

// MARK: folder changes

void LongSessionFolderManagerModel::commitPendingFolderEditsIfNeeded(std::function<void(bool)> done)
{
    // done gets true when the edits are saved or there is nothing to save, and false when the save
    // failed. During creation the drafts belong to a folder that does not exist yet, so there is
    // nothing to commit.
    if (m_isCreatingFolder) {
        done(true);
        return;
    }
    // A caller that arrives during a save joins its queue and shares its outcome, which keeps a
    // second rename from starting beside the first.
    if (m_inFlightFolderCommit) {
        m_inFlightFolderCommit->push_back(std::move(done));
        return;
    }
    const QString trimmed = m_folderNameDraft.trimmed();
    const LongSessionFolderProfile profile = longSessionFolderProfile(m_settings, m_selectedFolder);
    const bool iconChanged = m_folderIconDraft != profile.iconName;
    if (!m_selectedFolder.isEmpty() && trimmed.isEmpty()) {
        // A cleared name field turns back to the folder's name; no rename.
        if (iconChanged)
            storeIcon(m_selectedFolder, m_folderIconDraft);
        m_folderNameDraft = m_selectedFolder;
        Q_EMIT changed();
        done(true);
        return;
    }
    // The default folder cannot be renamed, so just its icon counts. For a folder named Work, a
    // draft with spaces around Work trims to the same name and starts no save.
    const bool nameChanged = !m_selectedFolder.isEmpty() && trimmed != m_selectedFolder;
    if (!nameChanged && !iconChanged) {
        done(true);
        return;
    }
    // The queue must exist before the save starts: for the default folder saveFolderDetails
    // answers at once, and finishCommit then reads the queue.
    m_inFlightFolderCommit.emplace();
    m_inFlightFolderCommit->push_back(std::move(done));
    saveFolderDetails([this](bool saved) { finishCommit(saved); });
}

// The queue is taken out and reset before the callbacks run, because a callback may begin another
// commit, which must open a queue of its own instead of growing the one being walked.
void LongSessionFolderManagerModel::finishCommit(bool saved)
{
    std::vector<std::function<void(bool)>> waiting = std::move(*m_inFlightFolderCommit);
    m_inFlightFolderCommit.reset();
    for (const auto& done : waiting)
        done(saved);
}

// Stores name and icon together. The default folder gets its icon directly; a named one is first
// renamed in the archive, and only if that succeeds are the things kept under its name moved too.
// done is called exactly once on each of these paths.
void LongSessionFolderManagerModel::saveFolderDetails(std::function<void(bool)> done)
{
    const QString oldName = m_selectedFolder;
    const QString draft = m_folderNameDraft;
    const QString icon = m_folderIconDraft;
    if (oldName.isEmpty()) {
        storeIcon(oldName, icon);
        done(true);
        return;
    }
    m_isMutatingFolder = true;
    Q_EMIT changed();
    runArchive<QString>(
        [rename = m_archive.renameFolder, oldName, draft]() -> Result<QString> {
            // A draft that does not normalise ends as an error before the archive is touched. One
            // that normalises to the old name skips the rename but still counts as saved, so the
            // icon is stored.
            const std::optional<QString> newName = LongSessionRecordArchive::normalizedConfiguredFolderName(draft);
            if (!newName)
                return std::unexpected(Error(LongSessionRecordArchive::ArchiveError::invalidFolderName));
            if (*newName != oldName) {
                if (const Result<void> renamed = rename(oldName, *newName); !renamed)
                    return std::unexpected(renamed.error());
            }
            return *newName;
        },
        [this, oldName, icon, done = std::move(done)](const Result<QString>& saved) {
            // On failure the list, the profile and the drafts stay as they were, so the user can
            // correct the name and try again.
            if (!saved) {
                m_operationError = LongSessionRecordArchive::userFacingErrorMessage(
                    saved.error(), Texts::saveFailed(m_language))
                                       .text(m_language);
                m_isMutatingFolder = false;
                Q_EMIT changed();
                done(false);
                return;
            }
            const QString newName = *saved;
            if (newName != oldName) {
                // The renamed folder keeps its place: A, B, C with B renamed to D becomes A, D, C.
                // A name that is no longer in the list goes to the end.
                const qsizetype index = m_folderNames.indexOf(oldName);
                if (index >= 0)
                    m_folderNames[index] = newName;
                else
                    m_folderNames.append(newName);
                persistFolderOrder();
                // Counts, profile, corrections and the recording folder are all kept by folder
                // name, so each has to move or it would stay behind under the old one.
                countMoved(oldName, newName);
                moveLongSessionFolderProfile(m_settings, m_appFolders, oldName, newName);
                m_corrections.moveFolder(oldName, newName);
                rewriteRecordingFolder(oldName, newName);
                // Set before done is called, since waiting steps such as
                // commitKeywordDraftIfNeeded store under m_selectedFolder and must reach the new
                // name.
                m_selectedFolder = newName;
                Q_EMIT folderRenamed(oldName, newName);
            }
            // Comes after the profile has moved, so the icon is written into the profile that now
            // carries the folder's other settings.
            storeIcon(newName, icon);
            // The draft takes the normalised name, so the next commit sees no change.
            m_folderNameDraft = newName;
            Q_EMIT archiveChanged();
            m_isMutatingFolder = false;
            Q_EMIT changed();
            done(true);
        });
}

void LongSessionFolderManagerModel::commitFolderName()
{
    // Nothing waits on the outcome here; a failed rename shows through m_operationError.
    commitPendingFolderEditsIfNeeded([](bool) {});
}

bool LongSessionFolderManagerModel::canCreateFolder() const
{
    return !m_isMutatingFolder && !m_folderNameDraft.trimmed().isEmpty();
}

void LongSessionFolderManagerModel::createFolder()
{
    // A create or delete already under way: Return or a second click must not
    // start another beside it.
    if (m_isMutatingFolder)
        return;
    const QString name = m_folderNameDraft.trimmed();
    if (name.isEmpty())
        return;
    // Icon and purpose are copied now, because the drafts may change while the archive works.
    const QString icon = m_folderIconDraft;
    const std::optional<LongSessionPromptPurpose> purpose = m_defaultPromptPurposeDraft;
    m_isMutatingFolder = true;
    Q_EMIT changed();
    runArchive<QString>([create = m_archive.createFolder, name] { return create(name); },
        [this, icon, purpose](const Result<QString>& created) {
            if (!created) {
                m_operationError = LongSessionRecordArchive::userFacingErrorMessage(
                    created.error(), Texts::createFailed(m_language))
                                       .text(m_language);
                m_isMutatingFolder = false;
                Q_EMIT changed();
                return;
            }
            // From here on the archive's normalised name is used, which can differ from the typed
            // one.
            const QString newName = *created;
            m_folderNames.append(newName);
            persistFolderOrder();
            LongSessionFolderProfile profile = longSessionFolderProfile(m_settings, newName);
            profile.iconName = icon;
            profile.defaultPromptPurpose = purpose;
            setLongSessionFolderProfile(m_settings, m_appFolders, profile, newName);
            // The selection comes before resetFolderDrafts, which loads the drafts from the
            // selected folder, here the profile stored just above.
            m_selectedFolder = newName;
            m_isCreatingFolder = false;
            resetFolderDrafts();
            Q_EMIT archiveChanged();
            m_isMutatingFolder = false;
            Q_EMIT changed();
        });
}

// The last visible folder cannot be deleted: with A alone and the default folder hidden the count
// is 1 and the answer is no. Otherwise a named folder must be in the list and the default folder
// must be shown.
bool LongSessionFolderManagerModel::canDeleteFolder(const QString& name) const
{
    if (visibleFolderCount() < 2)
        return false;
    if (!name.isEmpty())
        return m_folderNames.contains(name);
    if (m_folderNames.isEmpty())
        return false;
    return LongSessionSettings(m_settings.defaults()).showsDefaultRecordFolder();
}

// The default folder comes first, as the empty name. With A and B listed and the default shown,
// deleting A offers the default and B, and deleting the default offers A and B.
QStringList LongSessionFolderManagerModel::deleteDestinationOptions(const QString& excluding) const
{
    QStringList options;
    if (isDefaultFolderListed() && !excluding.isEmpty())
        options.append(QString());
    for (const QString& name : m_folderNames) {
        if (name != excluding)
            options.append(name);
    }
    return options;
}

void LongSessionFolderManagerModel::beginDeletingFolder(const QString& name)
{
    if (!canDeleteFolder(name))
        return;
    commitPendingFolderEditsIfNeeded([this, name](bool committed) {
        if (!committed)
            return;
        // Saves the hotwords of the folder being left, so it must precede the change of selection.
        commitKeywordDraftIfNeeded();
        const bool wasCreating = m_isCreatingFolder;
        const bool selectionChanges = m_selectedFolder != name;
        m_selectedFolder = name;
        m_isCreatingFolder = false;
        // The drafts of the folder to delete first; the reset would close the
        // controls, so they open after it.
        if (wasCreating || selectionChanges)
            resetFolderDrafts();
        openDeleteControls();
        reloadKeywordDraftFromProfile();
        Q_EMIT changed();
    });
}

void LongSessionFolderManagerModel::openDeleteControls()
{
    const QStringList options = deleteDestinationOptions(m_selectedFolder);
    // Preselects the first option, which is the default folder when that one is listed and is not
    // the one to delete.
    m_deleteDestination = options.isEmpty() ? QString() : options.first();
    m_showsDeleteFolderControls = true;
    Q_EMIT changed();
}

void LongSessionFolderManagerModel::closeDeleteControls()
{
    m_showsDeleteFolderControls = false;
    Q_EMIT changed();
}

void LongSessionFolderManagerModel::setDeleteDestination(const QString& destination)
{
    if (m_deleteDestination == destination)
        return;
    m_deleteDestination = destination;
    Q_EMIT changed();
}

bool LongSessionFolderManagerModel::canConfirmDelete() const
{
    // An empty destination is valid for a named folder, where it means the default folder, but the
    // default folder cannot be emptied into itself.
    return !m_isMutatingFolder && !deleteDestinationOptions(m_selectedFolder).isEmpty()
        && !(m_selectedFolder.isEmpty() && m_deleteDestination.isEmpty());
}

// Checks the rules again before starting, as the state may have changed since the controls were
// opened. Folder and destination are copied, so later changes to the selection do not reach the
// running deletion.
void LongSessionFolderManagerModel::deleteFolder()
{
    if (m_isMutatingFolder)
        return;
    const QString folder = m_selectedFolder;
    const QString destination = m_deleteDestination;
    if (!canDeleteFolder(folder))
        return;
    if (!folder.isEmpty() && destination == folder)
        return;
    if (folder.isEmpty() && destination.isEmpty())
        return;
    m_isMutatingFolder = true;
    Q_EMIT changed();
    using Moved = LongSessionRecordArchive::FolderMutationResult;
    runArchive<Moved>(
        [remove = m_archive.deleteFolder, removeDefault = m_archive.deleteDefaultFolder, folder,
            destination]() -> Result<Moved> {
            if (folder.isEmpty())
                return removeDefault(destination);
            // In m_deleteDestination the empty name means the default folder; the archive call
            // expresses the same with no value.
            return remove(folder, destination.isEmpty() ? std::nullopt : std::optional<QString>(destination));
        },
        [this, folder, destination](const Result<Moved>& deleted) {
            // The delete controls stay open after a failure, with settings and list unchanged.
            if (!deleted) {
                m_operationError = LongSessionRecordArchive::userFacingErrorMessage(
                    deleted.error(), Texts::deleteFailed(m_language))
                                       .text(m_language);
                m_isMutatingFolder = false;
                Q_EMIT changed();
                return;
            }
            LongSessionSettings longSession(m_settings.defaults());
            // The default folder is hidden by a setting instead of being taken from the list, as
            // m_folderNames does not carry it.
            if (folder.isEmpty())
                longSession.setShowsDefaultRecordFolder(false);
            else
                m_folderNames.removeAll(folder);
            removeLongSessionFolderProfile(m_settings, m_appFolders, folder);
            m_corrections.removeAll(folder);
            persistFolderOrder();
            m_documentCounts.erase(folder);
            // Adds the moved documents to those already there: a destination with 4 that receives
            // 3 now shows 7.
            m_documentCounts[destination] = documentCount(destination) + deleted->documentCount;
            // If recordings were going into the deleted folder, they go to the destination from
            // now on.
            rewriteRecordingFolder(folder, destination);
            // With the last named folder gone, the default folder is the one place left and has to
            // be shown again.
            if (m_folderNames.isEmpty())
                longSession.setShowsDefaultRecordFolder(true);
            // Must precede resetFolderDrafts, which would otherwise load the drafts of the folder
            // just deleted.
            m_selectedFolder = destination;
            m_showsDeleteFolderControls = false;
            resetFolderDrafts();
            // The deletion is announced as a rename to the destination, so a listener that follows
            // folder names moves on to where the documents went.
            Q_EMIT folderRenamed(folder, destination);
            Q_EMIT archiveChanged();
            m_isMutatingFolder = false;
            Q_EMIT changed();
        });
}

void LongSessionFolderManagerModel::clearOperationError()
{
    if (!m_operationError)
        return;
    m_operationError.reset();
    Q_EMIT changed();
}

void LongSessionFolderManagerModel::storeIcon(const QString& folder, const QString& icon)
{
    // Reads the stored profile first, so purpose and hotwords survive the write.
    LongSessionFolderProfile profile = longSessionFolderProfile(m_settings, folder);
    profile.iconName = icon;
    setLongSessionFolderProfile(m_settings, m_appFolders, profile, folder);
}

void LongSessionFolderManagerModel::rewriteRecordingFolder(const QString& from, const QString& to)
{
    LongSessionSettings longSession(m_settings.defaults());
    // Acts just when the stored recording folder is the one that changed. A stored name that does
    // not normalise counts as the default folder, so it follows when the default folder is
    // deleted.
    if (normalizedOrDefault(longSession.recordFolderNameStorage()) != from)
        return;
    longSession.setRecordFolderNameStorage(normalizedOrDefault(to));
    Q_EMIT m_settings.objectWillChange();
}

void LongSessionFolderManagerModel::countMoved(const QString& from, const QString& to)
{
    // The count is read before its entry is erased, or it would always come out as zero.
    const int count = documentCount(from);
    m_documentCounts.erase(from);
    m_documentCounts[to] = count;
}

// MARK: icon picker

void LongSessionFolderManagerModel::setShowsIconPicker(bool shows)
{
    // Search and group are reset on opening alone, so a repeated call with true keeps what the
    // user has typed. The recent group is the start when it has entries, smileys otherwise.
    if (shows && !m_showsIconPicker) {
        m_emojiSearch.clear();
        m_emojiGroup = FolderEmojiCatalog::recents(m_settings.defaults()).isEmpty()
            ? FolderEmojiCatalog::Group::smileys
            : FolderEmojiCatalog::Group::recent;
    }
    m_showsIconPicker = shows;
    Q_EMIT changed();
}

void LongSessionFolderManagerModel::setEmojiSearch(const QString& text)
{
    m_emojiSearch = text;
    const QString trimmed = text.trimmed();
    // An emoji typed or pasted into the search field is taken as the choice, and applying it
    // closes the picker. Any other text just filters emojiItems.
    if (LongSessionFolderLibrary::isEmojiIcon(trimmed))
        applyFolderIcon(trimmed);
    Q_EMIT changed();
}

void LongSessionFolderManagerModel::setEmojiGroup(FolderEmojiCatalog::Group group)
{
    m_emojiGroup = group;
    Q_EMIT changed();
}

QList<FolderEmojiCatalog::Group> LongSessionFolderManagerModel::emojiTabs() const
{
    const bool hasRecents = !FolderEmojiCatalog::recents(m_settings.defaults()).isEmpty();
    QList<FolderEmojiCatalog::Group> tabs;
    for (FolderEmojiCatalog::Group group : FolderEmojiCatalog::kGroups) {
        // The recent tab is left out while it would be empty; the other groups keep the catalog's
        // order.
        if (group != FolderEmojiCatalog::Group::recent || hasRecents)
            tabs.append(group);
    }
    return tabs;
}

bool LongSessionFolderManagerModel::isEmojiQueryEmpty() const
{
    return m_emojiSearch.trimmed().isEmpty();
}

QStringList LongSessionFolderManagerModel::emojiItems() const
{
    // A search ignores the chosen group, which takes effect again once the field is blank.
    if (!isEmojiQueryEmpty())
        return FolderEmojiCatalog::search(m_emojiSearch, m_language, m_settings.defaults());
    return FolderEmojiCatalog::emojis(m_emojiGroup, m_settings.defaults());
}

void LongSessionFolderManagerModel::applyFolderIcon(const QString& value)
{
    // Validated before it is drafted, remembered or stored, so all three hold the same value.
    const QString icon = LongSessionFolderLibrary::validatedIconName(value);
    m_folderIconDraft = icon;
    FolderEmojiCatalog::remember(icon, m_settings.defaults());
    // An existing folder's icon is saved at once; a new folder's waits for its creation.
    if (!m_isCreatingFolder)
        storeIcon(m_selectedFolder, icon);
    m_showsIconPicker = false;
    Q_EMIT changed();
}

// MARK: hotwords

void LongSessionFolderManagerModel::setKeywordDraft(const QString& text)
{
    if (m_keywordDraft == text)
        return;
    m_keywordDraft = text;
    // Any edit withdraws the saved or cleared notice, which no longer fits the text.
    m_keywordSaveState = KeywordSaveState::idle;
    Q_EMIT changed();
}

int LongSessionFolderManagerModel::keywordTermCount() const
{
    // Counts the terms the parser finds in the draft, saved or not.
    return static_cast<int>(LongSessionFolderLibrary::parsedKeywords(m_keywordDraft).size());
}

bool LongSessionFolderManagerModel::canClearKeywords() const
{
    // True as well when the field is empty but words are still stored, since clearing also writes
    // the empty list.
    return !m_keywordDraft.isEmpty() || !longSessionFolderProfile(m_settings, m_selectedFolder).keywords.isEmpty();
}

void LongSessionFolderManagerModel::setKeywordEditorFocused(bool focused)
{
    m_keywordEditorFocused = focused;
}

void LongSessionFolderManagerModel::saveKeywordsPressed()
{
    saveKeywordDraft();
    // Set after the save and followed by another changed, because the one emitted during the save
    // still went out with the previous state.
    m_keywordSaveState = KeywordSaveState::saved;
    Q_EMIT changed();
}

void LongSessionFolderManagerModel::clearKeywordsConfirmed()
{
    m_keywordDraft.clear();
    // Clearing is a save of an empty draft, so it goes through the same profile update as any
    // other edit.
    saveKeywordDraft();
    m_keywordSaveState = KeywordSaveState::cleared;
    Q_EMIT changed();
}

// Hands the stored list over together with the new text and then rewrites the draft from the
// result, so the field shows what was really stored.
void LongSessionFolderManagerModel::saveKeywordDraft()
{
    LongSessionFolderProfile profile = longSessionFolderProfile(m_settings, m_selectedFolder);
    profile.keywords = LongSessionFolderLibrary::replacingKeywords(m_keywordDraft, profile.keywords);
    setLongSessionFolderProfile(m_settings, m_appFolders, profile, m_selectedFolder);
    m_keywordDraft = LongSessionFolderLibrary::joinedKeywordsText(profile.keywords);
    Q_EMIT changed();
}

void LongSessionFolderManagerModel::commitKeywordDraftIfNeeded()
{
    // During creation m_selectedFolder still names the earlier folder while the draft has been
    // emptied, so a save here would wipe that folder's hotwords.
    if (m_isCreatingFolder)
        return;
    const QString stored = LongSessionFolderLibrary::joinedKeywordsText(
        longSessionFolderProfile(m_settings, m_selectedFolder).keywords);
    // Both sides are normalised, so differences in layout alone cause no write.
    if (normalizedKeywordText(m_keywordDraft) != normalizedKeywordText(stored))
        saveKeywordDraft();
}

void LongSessionFolderManagerModel::reloadKeywordDraftFromProfile()
{
    // Overwrites the draft with the stored words; callers that want to keep an edit commit it
    // first.
    m_keywordDraft = LongSessionFolderLibrary::joinedKeywordsText(
        longSessionFolderProfile(m_settings, m_selectedFolder).keywords);
    m_keywordSaveState = KeywordSaveState::idle;
    Q_EMIT changed();
}

// MARK: learned corrections

void LongSessionFolderManagerModel::reloadCorrectionGroups()
{
    // Refreshes the cached groups without emitting changed, which is left to the callers.
    m_correctionGroups = m_corrections.activeRuleGroups(m_selectedFolder);
}

// One eligible source makes the whole group active. Otherwise the progress is shown from the first
// source's count: 2 with 3 confirmations needed reads 2/3, and a group without sources starts at
// 0. The number needed depends on the replacement's length in graphemes, so a letter with a
// combining mark counts once.
QString LongSessionFolderManagerModel::correctionGroupStatus(const LearnedCorrectionStore::RuleGroup& group) const
{
    const bool active = std::any_of(group.sources.begin(), group.sources.end(),
        [](const LearnedCorrectionStore::RuleGroup::Source& source) { return source.isEligible; });
    if (active)
        return Texts::activeStatus(m_language);
    const qint64 best = group.sources.isEmpty() ? 0 : group.sources.first().count;
    return Texts::learningPrefix(m_language) + QString::number(best) + u'/'
        + QString::number(LearnedCorrectionStore::minimumConfirmations(Graphemes::count(group.replacement)));
}

void LongSessionFolderManagerModel::removeCorrection(const QString& source, const QString& replacement)
{
    m_corrections.remove(m_selectedFolder, source, replacement);
    reloadCorrectionGroups();
    Q_EMIT changed();
}

void LongSessionFolderManagerModel::clearCorrectionsConfirmed()
{
    // Clears the corrections of the selected folder; those of other folders are not addressed.
    m_corrections.removeAll(m_selectedFolder);
    reloadCorrectionGroups();
    Q_EMIT changed();
}

bool LongSessionFolderManagerModel::autoCorrectionEnabled() const
{
    return m_settings.autoCorrectionEnabled();
}

void LongSessionFolderManagerModel::setAutoCorrectionEnabled(bool enabled)
{
    // Unlike the corrections themselves, this switch is one setting for the app and does not
    // depend on the selected folder.
    m_settings.setAutoCorrectionEnabled(enabled);
    Q_EMIT changed();
}

} // namespace velmora
