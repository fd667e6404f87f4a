/*
 * Turns pending entries in the workbench state into window-modal dialogs, one at a time. A state
 * change leads to present(), which picks the first pending entry and hands it either to
 * runAlert(), a coroutine that awaits a yes or no from ask(), or to promptForFolder(), which works
 * through a signal handler. Both carry out the answer through the environment's dialogs object and
 * then clear the entry or, for the folder, clear it first. m_presenting stays up from the choice
 * until that is done, so further changes open no second dialog.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkbenchAlerts.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchDialogs.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace velmora {

namespace {

using Fields = LongSessionWorkbenchState::Fields;
namespace Texts = LongSessionRecordTexts;

// Values start at 1 because present() uses 0 for nothing pending. They don't set the priority; the
// order of its if chain does.
enum Which { deletePast = 1, cleanHistory = 2, deleteOpen = 3, newFolder = 4, archiveError = 5, startupNotice = 6 };

} // namespace

LongSessionWorkbenchAlerts::LongSessionWorkbenchAlerts(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment))
{
    connect(&m_env.state, &LongSessionWorkbenchState::changed, this, &LongSessionWorkbenchAlerts::present);
}

// Deleting an open message box fires its destroyed signal, which answers false and lets a waiting
// ask() finish. runAlert() then finds its guard null and stops.
LongSessionWorkbenchAlerts::~LongSessionWorkbenchAlerts()
{
    if (m_dialog)
        m_dialog->deleteLater();
}

void LongSessionWorkbenchAlerts::present()
{
    if (m_presenting)
        return;
    const Fields& f = m_env.state.fields();
    // With several entries set, the first match wins: a pending delete together with a startup
    // notice gives 1, and the notice stays in the state.
    int which = 0;
    if (f.pendingDelete)
        which = deletePast;
    else if (f.pendingConfirmRecordsRootDeletion)
        which = cleanHistory;
    else if (f.pendingDiscardCurrent)
        which = deleteOpen;
    else if (f.isCreatingRecordFolder)
        which = newFolder;
    else if (f.recordArchiveError)
        which = archiveError;
    else if (f.startupNotice)
        which = startupNotice;
    if (!which)
        return;
    m_presenting = true;
    if (which == newFolder) {
        promptForFolder();
        return;
    }
    (void)runAlert(which);
}

// Returns true only for the confirm button. A confirm function in the environment replaces the
// message box entirely.
QCoro::Task<bool> LongSessionWorkbenchAlerts::ask(Alert alert)
{
    if (m_env.confirm) {
        auto asking = m_env.confirm(&m_env.anchor, std::move(alert));
        co_return co_await std::move(asking);
    }
    auto* box = new QMessageBox(m_env.anchor.window());
    box->setObjectName(QStringLiteral("long-session-workbench-alert"));
    box->setWindowModality(Qt::WindowModal);
    VLAppKitTheme::setWindowAppearance(box, VLAppKitTheme::effectiveAppearance(&m_env.anchor));
    box->setTextFormat(Qt::PlainText);
    box->setIcon(alert.destructive ? QMessageBox::Warning : QMessageBox::Information);
    box->setWindowTitle(alert.title);
    box->setText(alert.title);
    box->setInformativeText(alert.message);
    // Stays null for plain notices, which have no confirm title, so their answer is false however
    // the box closes.
    QPushButton* confirm = nullptr;
    if (!alert.confirmTitle.isEmpty())
        confirm = box->addButton(
            alert.confirmTitle, alert.destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(alert.cancelTitle, QMessageBox::RejectRole);
    // Enter and Escape both land on cancel, so a deletion needs a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = box;
    // Shared by both handlers below, as either may run last. After a confirmed close the box is
    // also destroyed, so fulfil(true) is followed by fulfil(false), and the first answer has to
    // hold.
    auto answer = std::make_shared<OneShot<bool>>();
    connect(box, &QMessageBox::finished, box,
        [box, confirm, answer] { answer->fulfil(confirm && box->clickedButton() == confirm); });
    // Without a context: a box that outlives this object (its window goes
    // later) still answers when it goes, so the waiting alert ends.
    connect(box, &QObject::destroyed, [answer] { answer->fulfil(false); });
    box->open();
    co_return co_await answer->wait();
}

QCoro::Task<> LongSessionWorkbenchAlerts::runAlert(int which)
{
    // This object may be destroyed while the question is open; no member may be touched after the
    // wait until this is checked.
    QPointer<LongSessionWorkbenchAlerts> self(this);
    const AppLanguage l = m_env.language();
    // Starts as a destructive question with a cancel button; the two notice cases turn it into a
    // single OK.
    Alert alert { l, {}, {}, Texts::cancel(l), {}, true };
    switch (which) {
    case deletePast:
    case deleteOpen:
        alert.title = Texts::deleteRecordTitle(l);
        alert.message = Texts::deleteRecordMessage(l);
        alert.confirmTitle = Texts::deleteButton(l);
        break;
    case cleanHistory:
        alert.title = Texts::recordsRootDeletionTitle(l);
        alert.message = Texts::recordsRootDeletionMessage(l);
        alert.confirmTitle = Texts::recordsRootDeletionConfirm(l);
        break;
    case startupNotice:
        alert.title = m_env.state.fields().startupNotice->title.text(l);
        alert.message = m_env.state.fields().startupNotice->message.text(l);
        alert.cancelTitle = Texts::ok(l);
        alert.destructive = false;
        break;
    default:
        alert.title = Texts::archiveErrorTitle(l);
        alert.message = m_env.state.fields().recordArchiveError.value_or(LocalizedMessage()).text(l);
        alert.cancelTitle = Texts::ok(l);
        alert.destructive = false;
        break;
    }
    const bool confirmed = co_await ask(alert);
    if (!self)
        co_return;
    const Fields& f = m_env.state.fields();
    switch (which) {
    case deletePast:
        // The entry is looked at again because the state may have changed during the wait. The
        // deletion comes before the reset, which would empty the value it reads.
        if (confirmed && f.pendingDelete)
            m_env.dialogs.deleteHistoricalSessionWithPendingSubmission(*f.pendingDelete);
        // Cleared on refusal too, or the next state change would ask again.
        m_env.state.update([](Fields& fields) { fields.pendingDelete.reset(); });
        break;
    case cleanHistory:
        if (confirmed)
            m_env.dialogs.confirmRecordsRootDeletion();
        m_env.state.update([](Fields& fields) { fields.pendingConfirmRecordsRootDeletion = false; });
        break;
    case deleteOpen:
        if (confirmed)
            m_env.dialogs.discardCurrentSessionWithPendingSubmission();
        m_env.state.update([](Fields& fields) { fields.pendingDiscardCurrent = false; });
        break;
    case startupNotice:
        m_env.state.update([](Fields& fields) { fields.startupNotice.reset(); });
        break;
    default:
        m_env.state.update([](Fields& fields) { fields.recordArchiveError.reset(); });
        break;
    }
    // Lowered last: if it fell before the entry was cleared, a change in between could show the
    // same alert twice.
    m_presenting = false;
}

void LongSessionWorkbenchAlerts::promptForFolder()
{
    const AppLanguage l = m_env.language();
    auto* prompt = new QInputDialog(m_env.anchor.window());
    prompt->setObjectName(QStringLiteral("long-session-new-folder-prompt"));
    prompt->setWindowModality(Qt::WindowModal);
    VLAppKitTheme::setWindowAppearance(prompt, VLAppKitTheme::effectiveAppearance(&m_env.anchor));
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setWindowTitle(Texts::newFolderTitle(l));
    prompt->setLabelText(Texts::newFolderTitle(l));
    prompt->setOkButtonText(Texts::newFolderConfirm(l));
    prompt->setCancelButtonText(Texts::cancel(l));
    prompt->setTextValue(m_env.state.fields().recordFolderDraft);
    // QInputDialog has no placeholder setter, so its line edit is looked up among its children.
    if (auto* field = prompt->findChild<QLineEdit*>())
        field->setPlaceholderText(Texts::newFolderPlaceholder(l));
    m_dialog = prompt;
    connect(prompt, &QInputDialog::finished, this, [this, prompt](int result) {
        const QString typed = prompt->textValue();
        // The draft is stored before the folder is created, since that call takes no name. Typing
        // "Work" and accepting leaves "Work" in the draft; cancelling leaves it empty.
        m_env.state.update([&](Fields& f) {
            f.isCreatingRecordFolder = false;
            f.recordFolderDraft = result == QDialog::Accepted ? typed : QString();
        });
        if (result == QDialog::Accepted)
            m_env.dialogs.createAndSelectRecordFolder();
        m_presenting = false;
    });
    prompt->open();
}

} // namespace velmora
