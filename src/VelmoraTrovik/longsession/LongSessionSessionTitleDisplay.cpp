// What the screen shows of a session's title beside the title the user
// typed: its origin's default title, and a rename the store did not save.

#include "VelmoraTrovik/longsession/LongSessionSessionHousekeeping.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/settings/AppSettings.h"

namespace velmora {

// Shows the default title that fits the session's origin, then asks for the history to be
// reloaded. Nothing is written to the session's store here.
void LongSessionSessionHousekeeping::showDefaultTitle(const QDateTime& date, LongSessionSessionOrigin origin)
{
    const AppLanguage lang = m_settings.appLanguage();
    // With no file selected the name is empty, which sends a file session to the neutral title
    // below instead of showing a blank one.
    const QString fileName = m_screen.selectedFileName().value_or(QString());
    QString fallback;
    if (origin == LongSessionSessionOrigin::live) {
        fallback = LongSessionL10n::defaultLiveTitle(lang, date);
    } else if (origin == LongSessionSessionOrigin::file && !fileName.isEmpty()) {
        // Only the last extension goes: "talk.v2.mp3" has its last dot at 7 and gives "talk.v2". A
        // name without a dot (-1) or with only a leading one (0, as in ".mp3") stays whole, so the
        // title never ends up empty.
        const qsizetype dot = fileName.lastIndexOf(u'.');
        fallback = dot > 0 ? fileName.left(dot) : fileName;
    } else {
        fallback = LongSessionL10n::defaultNeutralSessionTitle(lang, date);
    }
    m_transcript.titleShown(fallback);
    TROVLOG_INFO(Trovlog::general(), "LongSession: title renamed titleLen=0 clearedToNil=true");
    (void)m_historyPaging.reloadAsked();
}

// Reports the failure in the log and on the session's error line; the title shown is left as it
// is.
void LongSessionSessionHousekeeping::reportFailedRename()
{
    TROVLOG_ERROR(Trovlog::general(), "LongSession: title rename not saved");
    m_session.errorReported(LongSessionMessage::of<&LongSessionL10n::errSaveSessionTitle>());
}

} // namespace velmora
