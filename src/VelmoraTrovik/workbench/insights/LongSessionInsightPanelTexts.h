#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

// The insight panel's own words, in the interface language. Texts shared
// with other screens come from LongSessionL10n. Pure; any thread.
namespace velmora::LongSessionInsightPanelTexts {

// Status banners.
QString transcriptChanged(AppLanguage language);
QString paused(AppLanguage language);

// The purpose chooser.
QString chooserTitle(AppLanguage language);
QString chooserSubtitle(AppLanguage language);
QString meetingTitle(AppLanguage language);
QString meetingSubtitle(AppLanguage language);
QString personalTitle(AppLanguage language);
QString personalSubtitle(AppLanguage language);
QString chooserHint(AppLanguage language);

// Actions.
QString cancel(AppLanguage language);
QString generateOverview(AppLanguage language);
QString extractInsights(AppLanguage language);
QString extractAgain(AppLanguage language);
QString extractFromBeginning(AppLanguage language);
QString continueOrganizing(AppLanguage language);
QString backToLatest(AppLanguage language);
QString showMore(AppLanguage language);
QString showLess(AppLanguage language);
QString locateInTranscript(AppLanguage language);

// The summary card.
QString summary(AppLanguage language);

// The empty state.
QString appearsAfterGeneration(AppLanguage language);
QString appearsAutomatically(AppLanguage language);
QString extractAfterRecording(AppLanguage language);
QString manualNoteHint(AppLanguage language);
QString startRecordingHint(AppLanguage language);

// Progress.
QString extracting(AppLanguage language);
QString finalizingMinutes(AppLanguage language);

// Failure.
QString generationFailed(AppLanguage language);
QString checkSetupHint(AppLanguage language);
// The count line over a failed run's kept cards.
QString previousResultCount(AppLanguage language, qint64 count);
QString partialRetryCount(AppLanguage language, qint64 count);
QString preservedCount(AppLanguage language, qint64 count);

// Cards.
QString refinedBadge(AppLanguage language);
QString directExcerptBadge(AppLanguage language);
QString writingMinutes(AppLanguage language);
QString queued(AppLanguage language);

} // namespace velmora::LongSessionInsightPanelTexts
