#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

namespace velmora {

class AppSettings;
class LongSessionSessionBinding;
class LongSessionSessionModel;

// Whether the transcript bound now is due its automatic clean-up, asked
// without holding the caller up (the decision may wait for the keyring):
// false for a note, once `owner` is gone, once another session was bound
// meanwhile, or where no clean-up can start. `model`, `binding` and
// `settings` are looked at again only while `owner` lives.
QCoro::Task<bool> automaticCleanUpStillDue(QPointer<QObject> owner, LongSessionSessionModel& model,
    LongSessionSessionBinding& binding, AppSettings& settings);

} // namespace velmora
