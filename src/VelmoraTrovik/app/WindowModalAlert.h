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
    // Return chooses the confirm button instead of cancel; Escape still
    // cancels.
    bool confirmIsDefault = false;
};

// Shows the alert window-modal on the window of `anchor` (application-modal
// when there is none) and resumes once it closes: true only when the
// confirm button was chosen. Escape answers cancel, and so does Return
// unless the request makes confirm the default; an alert whose window goes
// away answers cancel too. The information icon draws the kit's
// information sign, the others its warning sign.
QCoro::Task<bool> confirm(QWidget* anchor, Request request);

} // namespace WindowModalAlert

} // namespace velmora
