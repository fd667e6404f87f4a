/*
 * Puts the release download control into the header, the toolbar, the document title bar and the
 * floating slot, and starts the update when one is pressed. Each control reports to
 * pressReleaseDownload, which has an open record save its raw draft before the install goes ahead.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionReleaseDownloadControl.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"

#include <QBoxLayout>

namespace velmora {

LongSessionReleaseDownloadControl* LongSessionWorkbenchView::makeReleaseDownloadControl(bool onRail, QWidget* parent)
{
    // The button's travelling dash runs on the window's clock.
    if (!m_dependencies.updates || !m_dependencies.clock)
        return nullptr;
    return new LongSessionReleaseDownloadControl(*m_dependencies.updates, onRail,
        m_dependencies.isAppStoreCapturePreview, m_dependencies.language, *m_dependencies.clock,
        [this] { pressReleaseDownload(); }, parent);
}

void LongSessionWorkbenchView::buildReleaseDownloadControls()
{
    // Repeats the check in makeReleaseDownloadControl, so that no null widget reaches addWidget
    // below.
    if (!m_dependencies.updates || !m_dependencies.clock)
        return;
    for (QHBoxLayout* slot : { m_header->updateControlSlot(), m_toolbar->updateControlSlot(),
             m_documentTitlebar ? m_documentTitlebar->updateControlSlot() : nullptr }) {
        if (slot)
            slot->addWidget(makeReleaseDownloadControl(false, slot->parentWidget()));
    }
    auto* floating = makeReleaseDownloadControl(false, m_updateControlSlot);
    static_cast<QBoxLayout*>(m_updateControlSlot->layout())->addWidget(floating, 0, Qt::AlignHCenter);
}

// With a record, install is handed to saveThen as the action to follow the save; without one it
// runs directly. Because install serves both paths, it checks m_record itself, and it closes an
// open title edit before asking for the update.
void LongSessionWorkbenchView::pressReleaseDownload()
{
    const auto install = [this] {
        if (m_record)
            m_record->commitTitleEditIfOpen();
        if (m_dependencies.installAvailableUpdate)
            m_dependencies.installAvailableUpdate(m_dependencies.language());
    };
    if (m_record)
        m_record->drafts()->saveThen(LongSessionWorkbenchDrafts::BeforeAction::rawDraft, install);
    else
        install();
}

} // namespace velmora
