#include "VelmoraTrovik/app/WindowModalAlert.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/designkit/VelmoraThemedRoot.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace velmora::WindowModalAlert {

namespace {

constexpr int kMinimumWidth = 360;

} // namespace

QCoro::Task<bool> confirm(QWidget* anchor, Request request)
{
    QWidget* window = anchor ? anchor->window() : nullptr;
    auto* box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The question is the headline; the title bar only names the
    // application, so a narrow alert never cuts the question there.
    box->setWindowTitle(QStringLiteral("Velmora"));
    box->setTextFormat(Qt::PlainText);
    box->setText(request.message);
    box->setInformativeText(request.informativeText);
    // The kit's colours in the user's appearance and the faces of the
    // alert's language, as the other alerts of the application.
    VelmoraThemedRoot::applyStoredPreference(box);
    box->setFont(VLFont::system(13, VLFontWeight::regular, request.language));
    if (auto* headline = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        headline->setFont(VLFont::system(14, VLFontWeight::semibold, request.language));
    // The kit's own sign rather than the desktop theme's: the same in every
    // desktop and appearance.
    const bool warns = request.icon == QMessageBox::Warning || request.icon == QMessageBox::Critical;
    const qreal ratio = window ? window->devicePixelRatioF() : 1.0;
    const QString sign = request.icon == QMessageBox::Information
        ? QStringLiteral("info.circle.fill")
        : QStringLiteral("exclamationmark.triangle.fill");
    box->setIconPixmap(VLSymbols::pixmap(
        sign, (warns ? VLColor::vlDanger() : VLColor::vlPrimary()).resolve(box), 40, ratio));
    // Wide enough for the headline and both buttons on one line each.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(kMinimumWidth, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
            grid->rowCount(), 0, 1, grid->columnCount());
    // A button title is shown as written: "&" ("Confirm & enable") is no mnemonic.
    const auto shown = [](QString title) { return title.replace(u'&', QStringLiteral("&&")); };
    QPushButton* cancel = box->addButton(shown(request.cancelTitle), QMessageBox::RejectRole);
    // No confirm title: an alert that can only be dismissed.
    QPushButton* confirmButton = nullptr;
    if (!request.confirmTitle.isEmpty()) {
        confirmButton = box->addButton(shown(request.confirmTitle), QMessageBox::AcceptRole);
        confirmButton->setAutoDefault(false);
    }
    box->setDefaultButton(confirmButton && request.confirmIsDefault ? confirmButton : cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);

    OneShot<bool> answer;
    QObject::connect(box, &QMessageBox::finished, box, [box, confirmButton, answer] {
        answer.fulfil(confirmButton != nullptr && box->clickedButton() == confirmButton);
    });
    // Closed with its window before any answer.
    QObject::connect(box, &QObject::destroyed, [answer] { answer.fulfil(false); });
    // Not open(): it would make even a parentless box window-modal, which
    // blocks nothing.
    box->show();
    box->raise();
    box->activateWindow();
    const bool confirmed = co_await answer.wait();
    co_return confirmed;
}

} // namespace velmora::WindowModalAlert
