/*
 * Turns dropped files into a staged import and later starts that import. handleAudioDrop reduces a
 * drop's data to URLs and passes them to acceptDroppedAudioURLs, which gives the first one to
 * stage; beginPendingImport is a separate, later step that needs a staged URL. Screen state is
 * only read here, and changes to it are requested through the commands object. Live sessions are
 * checked before anything else is switched or staged, so a refused drop leaves the current mode as
 * it was.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionImportDrop.h"

#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionImportTypes.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/workbench/kit/LongSessionImportTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QMimeData>
#include <QPointer>
#include <QTimer>

namespace velmora {

namespace {

// The first URL a drop names under `format`: a URI list, or a URL on its
// first line (the "text/x-moz-url" form puts the title on the second).
QUrl firstURL(const QMimeData& data, const QString& format)
{
    const QString text = QString::fromUtf8(data.data(format));
    for (const QString& line : text.split(u'\n')) {
        const QString trimmed = line.trimmed();
        // Lines starting with # are comments in a URI list. Trimming also removes the carriage
        // return that a CRLF line keeps after the split on the newline.
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        return QUrl(trimmed);
    }
    return {};
}

} // namespace

LongSessionImportDrop::LongSessionImportDrop(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
    // State, screen and commands are used without a null check from here on and must outlive this
    // object. Navigation and the language provider may be left out.
    Q_ASSERT(m_dependencies.state && m_dependencies.screen && m_dependencies.commands);
}

AppLanguage LongSessionImportDrop::language() const
{
    // Without a provider the texts come out in simplified Chinese.
    return m_dependencies.language ? m_dependencies.language() : AppLanguage::zhCN;
}

bool LongSessionImportDrop::isStaged() const
{
    return m_dependencies.screen->pendingImportURL().has_value()
        && m_dependencies.screen->pendingImportDisplayName().has_value();
}

void LongSessionImportDrop::setDropTargeted(bool targeted)
{
    // Drags can report the same hover again and again; an unchanged value is not written, so it
    // causes no state update.
    if (m_dependencies.state->fields().isDropTargeted == targeted)
        return;
    m_dependencies.state->update(
        [targeted](LongSessionWorkbenchState::Fields& f) { f.isDropTargeted = targeted; });
}

void LongSessionImportDrop::stage(const QUrl& url)
{
    // A refused URL only shows the error; this path does not clear a file staged earlier. The
    // message carries the list of accepted kinds, built here in the current language.
    const std::optional<QString> file = LongSessionImportTypes::stageableLocalFile(url);
    if (!file) {
        m_dependencies.commands->showError(LongSessionMessage::of<&LongSessionL10n::errUnsupportedType>(
            LongSessionL10n::openPanelFileKinds(language())));
        return;
    }
    m_dependencies.commands->stageImportForConfirmation(*file);
}

void LongSessionImportDrop::acceptDroppedAudioURLs(const QList<QUrl>& urls)
{
    const LongSessionViewModel& screen = *m_dependencies.screen;
    // Cleared ahead of every early return, so a refusal cannot leave the zone in its hover look.
    setDropTargeted(false);
    if (screen.isLiveActive()) {
        m_dependencies.commands->showError(LongSessionMessage::of<&LongSessionL10n::importWhileLiveActive>());
        return;
    }
    // The mode is switched before the list is examined, so an empty drop's error and a staged file
    // both appear in file mode.
    if (screen.mode() != LongSessionMode::file)
        m_dependencies.commands->showMode(LongSessionMode::file);
    if (urls.isEmpty()) {
        m_dependencies.commands->showError(LongSessionMessage::of<&LongSessionImportTexts::emptyDrop>());
        return;
    }
    stage(urls.first());
}

bool LongSessionImportDrop::handleAudioDrop(const QMimeData& data)
{
    const LongSessionViewModel& screen = *m_dependencies.screen;
    setDropTargeted(false);
    if (screen.isLiveActive()) {
        m_dependencies.commands->showError(LongSessionMessage::of<&LongSessionL10n::importWhileLiveActive>());
        return false;
    }
    if (screen.mode() != LongSessionMode::file)
        m_dependencies.commands->showMode(LongSessionMode::file);

    QList<QUrl> urls;
    if (data.hasUrls()) {
        urls = data.urls();
    } else {
        const QStringList formats = data.formats();
        for (const QString& format : formats) {
            if (!format.contains(u"url", Qt::CaseInsensitive))
                continue;
            // The first format that yields a usable URL wins, and the search stops there; formats
            // whose text is no valid URL are passed over.
            if (const QUrl url = firstURL(data, format); url.isValid() && !url.isEmpty()) {
                urls.append(url);
                break;
            }
        }
    }
    // True means that a URL was found, not that a file was staged: a URL of an unsupported type
    // still returns true, with stage showing the error.
    const bool accepted = !urls.isEmpty();
    if (accepted)
        acceptDroppedAudioURLs(urls);
    else
        m_dependencies.commands->showError(
            LongSessionMessage::of<&LongSessionImportTexts::dropNotAccepted>());
    // The drag's own leave may still be queued; the hover look ends after it.
    QPointer<LongSessionWorkbenchState> state(m_dependencies.state);
    // The zero timer runs once control is back in the event loop. `state` is also its context
    // object, so the call is dropped if the view state is destroyed first, and the lambda does not
    // capture this object.
    QTimer::singleShot(0, state, [state] {
        if (state && state->fields().isDropTargeted)
            state->update([](LongSessionWorkbenchState::Fields& f) { f.isDropTargeted = false; });
    });
    return accepted;
}

void LongSessionImportDrop::beginPendingImport()
{
    const LongSessionViewModel& screen = *m_dependencies.screen;
    // Makes the call harmless when nothing is staged, for instance on a stray Return, and keeps an
    // import from starting during a live session.
    if (!screen.pendingImportURL() || screen.isLiveActive())
        return;
    setDropTargeted(false);
    m_dependencies.commands->showMode(LongSessionMode::file);
    m_dependencies.commands->closeHistoryList();
    if (m_dependencies.navigation)
        m_dependencies.navigation->setPage(WorkbenchPage::workspace);
    // Started last, after the mode, the history list and the page have been dealt with. Without a
    // navigation object the page stays as it is and the import still starts.
    m_dependencies.commands->startPendingImport();
}

void LongSessionImportDrop::removeStagedFile()
{
    m_dependencies.commands->clearPendingImport();
}

} // namespace velmora
