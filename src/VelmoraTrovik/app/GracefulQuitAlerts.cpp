/*
 * Builds two non-blocking message boxes and turns the way each one closes into a single call of
 * `done`. Both take their look from makeWarning, then get their buttons, their default and escape
 * buttons and a handler on `finished` before they are opened and raised. The handler compares the
 * clicked button with the ones it knows, and whatever it does not recognise counts as the answer
 * that keeps the app running.
 */
#include "VelmoraTrovik/app/GracefulQuitAlerts.h"

#include "VelmoraTrovik/app/AppTexts.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VelmoraThemedRoot.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace velmora::GracefulQuitAlerts {

namespace {

QMessageBox* makeWarning(AppLanguage language, const QString& title, const QString& text, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    // The default format guesses, and a title that looks like markup would be rendered as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(text);
    // The kit's colours in the user's appearance, so title, text and buttons
    // stay readable in dark as in light, and the faces of the alert's language.
    VelmoraThemedRoot::applyStoredPreference(box);
    box->setFont(VLFont::system(13, VLFontWeight::regular, language));
    // The headline is found by the object name Qt gives its label; where no such label exists, the
    // title simply keeps the 13 point face set above.
    if (auto* headline = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        headline->setFont(VLFont::system(14, VLFontWeight::semibold, language));
    return box;
}

void bringForward(QMessageBox* box)
{
    box->raise();
    box->activateWindow();
}

} // namespace

QMessageBox* showConfirmation(AppLanguage language, std::function<void(bool quit)> done)
{
    QMessageBox* box = makeWarning(language, AppTexts::recordingInProgress(language),
        AppTexts::recordingInProgressMessage(language), nullptr);
    QPushButton* cancel = box->addButton(AppTexts::cancel(language), QMessageBox::RejectRole);
    QPushButton* quit = box->addButton(AppTexts::quit(language), QMessageBox::AcceptRole);
    box->setDefaultButton(cancel);
    // Cancel is both default and escape button, so Return and Escape alike keep the app running.
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::ApplicationModal);
    // Closing the box any other way than the Quit button keeps the app.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::finished, box, [box, quit, answered, done] {
        if (*answered)
            return;
        *answered = true;
        done(box->clickedButton() == quit);
    });
    box->open();
    bringForward(box);
    return box;
}

QMessageBox* showPendingQuit(
    AppLanguage language, std::function<void(GracefulQuitController::PendingQuitChoice)> done)
{
    using Choice = GracefulQuitController::PendingQuitChoice;
    QWidget* parent = QApplication::activeWindow();
    // A window that already carries a modal child gets no second one.
    if (parent && QApplication::activeModalWidget())
        parent = nullptr;
    QMessageBox* box = makeWarning(language, AppTexts::resultStillProcessing(language),
        AppTexts::resultStillProcessingMessage(language), parent);
    QPushButton* keepWaiting = box->addButton(AppTexts::keepWaiting(language), QMessageBox::AcceptRole);
    QPushButton* cancelQuit = box->addButton(AppTexts::cancelQuit(language), QMessageBox::RejectRole);
    QPushButton* discard = box->addButton(AppTexts::discardAndQuit(language), QMessageBox::DestructiveRole);
    // Push buttons in a dialog are auto-default, so Return would press this one once it had the
    // focus.
    discard->setAutoDefault(false);
    discard->setDefault(false);
    box->setDefaultButton(keepWaiting);
    box->setEscapeButton(cancelQuit);
    // Window modality blocks the parent's window; without a parent there is none to block, so the
    // whole application is blocked instead.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::finished, box, [box, keepWaiting, discard, answered, done] {
        if (*answered)
            return;
        *answered = true;
        // Null when the box was closed by code rather than by a button; that lands in the last
        // branch and cancels the quit.
        const QAbstractButton* clicked = box->clickedButton();
        if (clicked == keepWaiting)
            done(Choice::keepWaiting);
        else if (clicked == discard)
            done(Choice::discardAndQuit);
        else
            done(Choice::cancelQuit);
    });
    box->open();
    bringForward(box);
    return box;
}

} // namespace velmora::GracefulQuitAlerts
