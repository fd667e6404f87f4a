#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace velmora {

class LongSessionWorkbenchDialogs;
class LongSessionWorkbenchState;

// The five questions of the workbench window, shown window-modal over it
// while their state asks for them: deleting a past record, cleaning the
// history after the records folder went away, deleting the open record, the
// name of a new record folder, and "Couldn’t save record". Closing an alert
// clears what opened it; a confirmed one runs its deletion or creation.
// One alert at a time, in that order. Main thread only.
class LongSessionWorkbenchAlerts final : public QObject {
    Q_OBJECT

public:
    // What one alert asks.
    struct Alert {
        AppLanguage language = AppLanguage::en;
        QString title;
        QString message;
        QString cancelTitle;
        // Empty: the alert only informs.
        QString confirmTitle;
        bool destructive = false;
    };
    // Shows an alert over `anchor`'s window and resumes when it closes: true
    // when confirmed. None: the kit's own message box, opened window-modal.
    using Confirm = std::function<QCoro::Task<bool>(QWidget* anchor, Alert alert)>;

    struct Environment {
        QWidget& anchor;
        LongSessionWorkbenchState& state;
        LongSessionWorkbenchDialogs& dialogs;
        LanguageProvider language;
        Confirm confirm {};
    };

    explicit LongSessionWorkbenchAlerts(Environment environment, QObject* parent = nullptr);
    ~LongSessionWorkbenchAlerts() override;

    // The alert or prompt shown now, when it is the kit's own.
    QDialog* shownDialog() const { return m_dialog; }

private:
    void present();
    QCoro::Task<bool> ask(Alert alert);
    QCoro::Task<> runAlert(int which);
    void promptForFolder();

    Environment m_env;
    bool m_presenting = false;
    QPointer<QDialog> m_dialog;
};

} // namespace velmora
