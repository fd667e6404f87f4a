#include "VelmoraTrovik/app/GracefulQuitAlerts.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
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
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(text);
    // The kit's colours in the user's appearance, so title, text and buttons
    // stay readable in dark as in light, and the faces of the alert's language.
    VelmoraThemedRoot::applyStoredPreference(box);
    box->setFont(VLFont::system(13, VLFontWeight::regular, language));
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
    QMessageBox* box
        = makeWarning(language, localizedLiteral(language, "正在录音", "正在錄音", "Recording in Progress"),
            localizedLiteral(language,
                "退出前会先停止录音并完成收尾（释放麦克风与会话）。未完成的转写可能无法完整交付。",
                "結束前會先停止錄音並完成收尾（釋放麥克風與工作階段）。未完成的轉寫可能無法完整交付。",
                "Velmora will stop capture and finish teardown before quitting. Incomplete transcripts may "
                "not be "
                "fully delivered."),
            nullptr);
    QPushButton* cancel
        = box->addButton(localizedLiteral(language, "取消", "取消", "Cancel"), QMessageBox::RejectRole);
    QPushButton* quit
        = box->addButton(localizedLiteral(language, "退出", "結束", "Quit"), QMessageBox::AcceptRole);
    box->setDefaultButton(cancel);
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
    QMessageBox* box = makeWarning(language,
        localizedLiteral(
            language, "录音结果仍在处理中", "錄音結果仍在處理中", "Recording Result Still Processing"),
        localizedLiteral(language,
            "Velmora "
            "正在等待识别、整理、交付或保存完成。继续等待会在处理结束后退出；暂不退出会让应用继续运行。"
            "放弃结果并退出可能丢失尚未交付或保存的内容。",
            "Velmora "
            "正在等待辨識、整理、交付或儲存完成。繼續等待會在處理結束後結束應用程式；暫不結束會讓應用程式繼續"
            "執行。"
            "放棄結果並結束可能遺失尚未交付或儲存的內容。",
            "Velmora is waiting for recognition, processing, delivery or saving to finish. Keep Waiting "
            "quits when "
            "this finishes. Cancel Quit keeps the app running. Discard and Quit may lose content that has "
            "not been "
            "delivered or saved."),
        parent);
    QPushButton* keepWaiting = box->addButton(
        localizedLiteral(language, "继续等待", "繼續等待", "Keep Waiting"), QMessageBox::AcceptRole);
    QPushButton* cancelQuit = box->addButton(
        localizedLiteral(language, "暂不退出", "暫不結束", "Cancel Quit"), QMessageBox::RejectRole);
    QPushButton* discard
        = box->addButton(localizedLiteral(language, "放弃结果并退出", "放棄結果並結束", "Discard and Quit"),
            QMessageBox::DestructiveRole);
    discard->setAutoDefault(false);
    discard->setDefault(false);
    box->setDefaultButton(keepWaiting);
    box->setEscapeButton(cancelQuit);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::finished, box, [box, keepWaiting, discard, answered, done] {
        if (*answered)
            return;
        *answered = true;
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
