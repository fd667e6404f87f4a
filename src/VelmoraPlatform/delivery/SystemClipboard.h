#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

struct xcb_connection_t;
class QSocketNotifier;

namespace velmora {

// One format of the clipboard contents.
struct ClipboardFormat {
    QString mimeType;
    QByteArray data;
    bool operator==(const ClipboardFormat&) const = default;
};

// The desktop clipboard (the X11 CLIPBOARD selection) through QClipboard.
// X11 keeps no change count, so one is kept here: it moves on every change of
// the selection's owner that XFixes reports, by this process or any other,
// and never goes back. Without XFixes (another platform plugin) it moves on
// QClipboard's own change signal, which sees this process's writes only.
// Main thread only; needs a QGuiApplication.
class SystemClipboard : public QObject {
    Q_OBJECT

public:
    explicit SystemClipboard(QObject* parent = nullptr);
    ~SystemClipboard() override;

    bool watchesOtherApplications() const;
    // Takes in every owner change the server has made so far, so a change by
    // another client just before the call is always counted.
    qint64 changeCount();

    QStringList formats() const;
    std::optional<QByteArray> data(const QString& mimeType) const;
    // Every format of the current contents.
    QList<ClipboardFormat> snapshot() const;
    // Replaces the contents with exactly these formats in one change; an
    // empty list clears the clipboard.
    bool write(const QList<ClipboardFormat>& formats);
    void clear();

    // The plain text; absent when the contents have none.
    std::optional<QString> text() const;
    bool setText(const QString& text);

    // Runs the event loop until another client has asked this process for
    // the data of the clipboard contents, or the time is up; whether it
    // asked. An application that pastes from us waits for that answer and
    // serves nothing else meanwhile, so a blocking call to it (the
    // accessibility bus) must not come before it has the data.
    bool waitForDataRequest(std::chrono::milliseconds timeout);

private:
    void drainEvents();

    xcb_connection_t* connection_ = nullptr;
    quint8 xfixesEventBase_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    qint64 changeCount_ = 0;
};

} // namespace velmora
