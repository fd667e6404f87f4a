#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QMessageBox>
#include <QString>

#include <QCoro/QCoroTask>

class QWidget;

namespace velmora {

// An alert with a cancel and a confirm button, awaited without a nested
// event loop.
namespace WindowModalAlert {

struct Request {
    AppLanguage language = AppLanguage::en;
    QMessageBox::Icon icon = QMessageBox::Warning;
    QString message;
    QString informativeText;
    QString cancelTitle;
    // Empty: no confirm button, the alert only informs (and answers false).
    QString confirmTitle;
};

// Shows the alert window-modal on the window of `anchor` (application-modal
// when there is none) and resumes once it closes: true only when the
// confirm button was clicked. Escape and Return answer cancel; an alert
// whose window goes away answers cancel too.
QCoro::Task<bool> confirm(QWidget* anchor, Request request);

} // namespace WindowModalAlert

} // namespace velmora
