#pragma once

#include "VelmoraTrovik/workbench/LongSessionWorkbenchTurn.h"

#include <QObject>
#include <QString>

namespace velmora {

class AppSettings;
class LongSessionCommands;
class LongSessionWorkbenchDialogs;
class LongSessionWorkbenchState;
class WorkbenchNavigation;

// The folder new sessions are filed under, as the settings configure it:
// a change is stored with the session being started, sets the purpose the
// record-start dialog offers to the folder's own, and, for the default
// folder while it is hidden, lists the folders again. It follows the
// settings. Acts only between start() and stop(), never for the value it
// started with. Main thread only; what it is given outlives it.
class LongSessionWorkbenchRecordFolder final : public QObject {
    Q_OBJECT

public:
    struct Environment {
        AppSettings& settings;
        LongSessionWorkbenchState& state;
        const WorkbenchNavigation& navigation;
        LongSessionCommands& commands;
        LongSessionWorkbenchDialogs& dialogs;
    };

    explicit LongSessionWorkbenchRecordFolder(Environment environment, QObject* parent = nullptr);

    void start();
    void stop();

private:
    // The configured name, normalised; empty for the default folder.
    QString read() const;
    void evaluate();
    void folderChanged(const QString& name);

    Environment m_env;
    LongSessionWorkbenchTurn m_turn;
    bool m_started = false;
    QString m_last;
};

} // namespace velmora
