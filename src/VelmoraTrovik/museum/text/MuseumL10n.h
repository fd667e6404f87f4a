#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>
#include <QStringList>

#include <optional>

#include <array>
#include <cstddef>

namespace velmora {

// Every user-visible text of the idea museum, in the three interface
// languages. Pure and without state; safe from any thread.
class MuseumL10n {
public:
    // Declaration order is fixed: it is the order of `allKeys`.
    enum class Key {
        title,
        navigationHelp,
        allRecords,
        noFolders,
        defaultFolder,
        retry,
        emptyLibrary,
        emptyScope,
        manageKeywords,
        connecting,
        backToRecords,
        search,
        filterNetwork,
        vocabulary,
        filterHelp,
        vocabularyHelp,
        expandConnections,
        pathStart,
        connectHere,
        clearPathStart,
        previousView,
        wholeNetwork,
        zoomOut,
        zoomLevel,
        zoomIn,
        fitWindow,
        relayout,
        unpinAll,
        refreshRecords,
        networkActions,
        findOrAddKeyword,
        keywords,
        addKeyword,
        closeVocabulary,
        vocabularyTabs,
        enabled,
        candidates,
        disabled,
        candidateHint,
        disabledHint,
        occurrenceLegend,
        findingCandidates,
        discoverWords,
        includeVerbs,
        undoVocabulary,
        closeSource,
        excludeFromNetwork,
        sourceKeywords,
        viewSource,
        restoreAnnotation,
        removeAnnotation,
        collapseSource,
        fullSource,
        openRecord,
        openFile,
        folderSelection,
        done,
        dateRange,
        allTime,
        last7Days,
        last30Days,
        last90Days,
        documents,
        shortRecordings,
        showingAllRecords,
        shortReviewHint,
        searchShortRecordings,
        manuallyIncluded,
        manuallyExcluded,
        includeInNetwork,
        restoreAutomatic,
        searchPlaceholder,
        clearSearch,
        editNameAliases,
        restoreKeywordAnnotations,
        disable,
        deleteKeyword,
        keywordDeleted,
        undoDelete,
        mergeInto,
        searchMergeTarget,
        cancel,
        editKeyword,
        keywordPlaceholder,
        aliasesPlaceholder,
        keywordSaveHint,
        save,
        closeReading,
        noRelatedContent,
        relatedReading,
        expand,
        nextPassageHelp,
        openOriginalRecord,
        removeKeywordAnnotation,
        recordActions,
        locateNode,
        unpin,
        pin,
        keywordNode,
        fileNode,
        canvasHelp,
        allContent,
        noContentSelected,
        shortConfirmation,
        thoughtReason,
        instructionReason,
        statementReason,
        uncertainReason,
        readError,
        candidateError,
        notLoadedError,
        keywordSaveError,
        undoError,
        readingError,
        layoutSaveError,
        noPath,
        pathFiles,
        recordCount,
        nextPath,
        matchedNodeCount,
        occurrenceCount,
        selectedFolderCount,
        manageKeyword,
        mergeKeyword,
        nextPassage,
        nodeHelp,
        crossProjectOnly,
        crossProjectHelp,
        crossProjectBadge,
        projectDomainCount,
        readingSortRelevance,
        readingSortTimeline,
        unorganizedHint,
        jumpToOriginal,
        unorganizedQueueButton,
        unorganizedQueueTitle,
        unorganizedQueueSubtitle,
        extractSingle,
        extractAll,
        extractStop,
        extractRunning,
        extractRunningWithStage,
        extractStagePreparing,
        extractStageWindow,
        extractStageMerge,
        extractStageOrganize,
        extractStageSummary,
        extractRecordLengthApprox,
        extractPausedForLive,
        extractFailed,
        allOrganized,
        readingGroupByProject,
        hideGraphSidebar,
        showGraphSidebar,
        topicGraphActions,
        coreViewpointSummary,
        moreInSameRecord,
        collapseMoreInSameRecord,
        sourceLinkShort,
        defaultRecordingAttribution,
        chainStagePreparing,
        chainStageShort,
        chainStageNodes,
        chainStageLink,
        chainStageHistory,
        chainPaused,
        chainNoMaterials,
        chainFailed,
        chainRun,
        chainRerun,
        chainIntro,
        chainEmpty,
        chainStale,
        chainOmitted,
        chainAITag,
        chainConflicts,
        chainStop,
        chainIncludeShort,
        chainCloudShortNote,
        chainAllowCloudShort,
        chainShortLabel,
        chainKindProblem,
        chainKindAttempt,
        chainKindConstraint,
        chainKindPivot,
        chainKindResolution,
        chainKindOpen,
        findingConflict,
        findingPremise,
        findingChanged,
        chainSeedAction,
        historyAction,
        chainSeedTitle,
        historyTitle,
        historyNone,
        historyCompared,
        historyDismiss,
        chainClose,
        chainVerifyHint,
        chainCreatedAt,
        chainEdgeLeadsTo,
        chainEdgeBlockedBy,
        chainEdgeAnswers,
        chainEdgeRevises,
        chainEdgeConflicts,
        chainStageMeta,
        chainExtend,
        chainExtendShort,
        chainNeedsUpgrade,
        chainUpToDate,
        chainNewCount,
        projectDomainCountOne,
        chainStageMetaOne,
    };
    static constexpr std::size_t keyCount = static_cast<std::size_t>(Key::chainStageMetaOne) + 1;
    static const std::array<Key, keyCount> allKeys;

    // The museum's views are handed their language; none is assumed.
    explicit MuseumL10n(AppLanguage language) : language(language) { }
    AppLanguage language;

    // The text of `key` in `language`. Without arguments the text is returned
    // as written, so a "%@" in it stays literal; with arguments each "%@"
    // takes the next one in a single pass (an argument is never read as a
    // placeholder itself), a placeholder without an argument shows empty and
    // surplus arguments are ignored.
    static QString format(Key key, AppLanguage language, const QStringList& arguments = {});
    QString text(Key key, const QStringList& arguments = {}) const
    {
        return format(key, language, arguments);
    }

    // A whole-number percentage of `done` out of `total` ("13%"), `done`
    // clamped to 0…total, halves rounded away from zero; "0%" when `total` is
    // below 1. The same in every language.
    static QString percentString(int done, int total);

    // How many notes a folder, a keyword or a reading section holds ("3 篇",
    // "3 notes"); English says "1 note" for one.
    static QString noteCount(qsizetype count, AppLanguage language);

    // The title of a record that keeps its default one; the chains' model
    // reads it in their materials too.
    static QString defaultRecordTitle(AppLanguage language);
    // What stands between a keyword's aliases, and between folder names.
    static QString aliasSeparator(AppLanguage language);
    static QString nameSeparator(AppLanguage language);
    // The label over a record's overview.
    static QString overviewLabel(AppLanguage language);
    // A record's length in characters: in English, and below ten thousand,
    // the number as the language writes it; otherwise in ten thousands with
    // one decimal ("1.2 万").
    static QString recordLengthCount(qsizetype characters, AppLanguage language);
    // The pattern of a reading card's date in Chinese, "M月d日 HH:mm" with the
    // time and "yyyy年M月d日" without; none in English, which takes the
    // formatter's styles.
    static std::optional<QString> readingDatePattern(AppLanguage language, bool includesTime);
};

// A museum text kept as its key and arguments until a view shows it in its
// current language.
struct MuseumMessage {
    MuseumL10n::Key key = MuseumL10n::Key::title;
    QStringList arguments;

    QString text(AppLanguage language) const { return MuseumL10n::format(key, language, arguments); }
    bool operator==(const MuseumMessage&) const = default;
};

} // namespace velmora
