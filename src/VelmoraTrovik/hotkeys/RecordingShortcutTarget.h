#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

namespace velmora {

// What the recording shortcut drives, as the hotkey service sees it: whether
// a dictation records, starting one and handing its stop over. The service
// decides when; the target decides what happens to the dictation.
//
// Lives on the main thread.
class RecordingShortcutTarget : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~RecordingShortcutTarget() override = default;

    virtual bool isRecording() const = 0;
    virtual bool isIdle() const = 0;
    // A start waits for a microphone to appear.
    virtual bool isWaitingForDevice() const = 0;
    // A shortcut stop of the previous dictation is still being delivered.
    virtual bool isDeliveringPreviousStop() const = 0;

    // Refuse a start (with the notice that says why) while the application
    // quits or restarts for an update, or while a long session holds the
    // microphone; true when refused.
    virtual bool refuseStartWhileQuitting() = 0;
    virtual bool refuseStartForLongSession() = 0;
    // Starts a dictation; true when it records.
    virtual QCoro::Task<bool> startRecording() = 0;
    // Stops a start still waiting for a microphone; the start then fails.
    virtual QCoro::Task<void> cancelStartWaitingForMicrophone() = 0;
    // Stops the dictation and delivers it; `afterStopLog` is logged between
    // the stop and the delivery.
    virtual QCoro::Task<void> handOverStop(const char* afterStopLog) = 0;
    // Forgets the paste target captured for a shortcut start.
    virtual void forgetShortcutTarget() = 0;
    // Stops waiting for the previous dictation's AI clean-up, whose text is
    // then delivered as dictated; false when none runs.
    virtual bool stopWaitingForCleanUp() { return false; }

Q_SIGNALS:
    // The recording state of the dictation changed.
    void recordingStateChanged();
};

} // namespace velmora
