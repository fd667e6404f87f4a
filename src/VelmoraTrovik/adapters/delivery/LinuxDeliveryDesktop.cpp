/*
 * Answers delivery's questions about processes, windows, elements and the clipboard, and posts the
 * paste keystroke. Process facts come from /proc, window facts and activation from one shared X11
 * connection object, which the desktop-wide element also holds. Posting runs in a fixed order:
 * check the steps, wait for held modifiers, send, then wait for the target to fetch the clipboard.
 * Both waits can run event handlers before the call returns, so callers must tolerate re-entry.
 */
#include "VelmoraTrovik/adapters/delivery/LinuxDeliveryDesktop.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/process/ProcessIdentity.h"
#include "VelmoraPlatform/delivery/AtspiAccessibility.h"
#include "VelmoraPlatform/delivery/SystemClipboard.h"
#include "VelmoraPlatform/delivery/X11Desktop.h"
#include "VelmoraPlatform/process/ProcessTable.h"
#include "VelmoraTrovik/adapters/delivery/AtspiAccessibilityElement.h"
#include "VelmoraTrovik/adapters/delivery/AtspiElementNode.h"
#include "VelmoraTrovik/adapters/delivery/AtspiVocabulary.h"
#include "VelmoraTrovik/adapters/delivery/ClipboardPasteboard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace velmora {

namespace {

QString procPath(qint32 pid, const char* entry)
{
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry));
}

// The state letter of /proc/<pid>/stat; absent when there is no such process.
std::optional<char> processState(qint32 pid)
{
    QFile stat(procPath(pid, "stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The process name in stat can itself contain spaces and parentheses, so fields are counted
    // from after it. The state letter is the first of them.
    const QList<QByteArray> fields = procStatFieldsAfterName(stat.read(4096));
    if (fields.isEmpty() || fields.first().isEmpty())
        return std::nullopt;
    return fields.first().at(0);
}

// The executable's file name stands in for a bundle identifier: it stays the
// same for the life of the process and changes when the number is reused by
// another program. Another user's process hides its executable; its process
// name is the fallback.
std::optional<QString> executableName(qint32 pid)
{
    // The link target is empty when the link cannot be read, which leads to the process name
    // below.
    const QString target = QFile::symLinkTarget(procPath(pid, "exe"));
    if (!target.isEmpty())
        return QFileInfo(target).fileName();
    return ProcessTable::processName(pid);
}

} // namespace

LinuxDeliveryDesktop::LinuxDeliveryDesktop()
    : m_x11(std::make_shared<X11Desktop>())
    , m_pasteboard(std::make_shared<ClipboardPasteboard>(std::make_unique<SystemClipboard>()))
{
    // Construction goes on without a display, so the object still exists and its other answers
    // remain available.
    if (!m_x11->isConnected())
        TROVLOG_ERROR(Trovlog::general, "LinuxDeliveryDesktop: no X11 display; automatic paste is unavailable");
}

LinuxDeliveryDesktop::~LinuxDeliveryDesktop() = default;

qint32 LinuxDeliveryDesktop::currentProcessIdentifier() const
{
    return static_cast<qint32>(QCoreApplication::applicationPid());
}

bool LinuxDeliveryDesktop::isAccessibilityTrusted() const
{
    // A default-constructed deadline has already expired, so the first call always asks the bus.
    // After that, a change of the bus state can go unnoticed for up to 1000 ms. Both members are
    // mutable because this const method refreshes them.
    if (m_accessibilityAnswerExpiry.hasExpired()) {
        m_accessibilityAnswer = AtspiAccessibility::isEnabled();
        m_accessibilityAnswerExpiry.setRemainingTime(kAccessibilityAnswerLifetime);
    }
    return m_accessibilityAnswer;
}

std::optional<RunningApplicationInfo> LinuxDeliveryDesktop::runningApplication(qint32 processIdentifier) const
{
    return application(processIdentifier, false);
}

std::optional<RunningApplicationInfo> LinuxDeliveryDesktop::application(qint32 processIdentifier, bool active) const
{
    // Zero and negative numbers name no single process, so they are turned away before a /proc
    // path is built.
    if (processIdentifier <= 0)
        return std::nullopt;
    const auto state = processState(processIdentifier);
    if (!state)
        return std::nullopt;
    RunningApplicationInfo info;
    info.processIdentifier = processIdentifier;
    info.bundleIdentifier = executableName(processIdentifier);
    info.localizedName = ProcessTable::processName(processIdentifier);
    // A zombie ('Z') or dead ('X', 'x') process still has its /proc entry, so finding the entry
    // does not prove that the program is running.
    info.isTerminated = *state == 'Z' || *state == 'X' || *state == 'x';
    // Hidden: it has windows and every one is minimised or unmapped. The
    // owner of the active window is shown, so its windows need no look.
    if (active)
        return info;
    if (const auto windows = m_x11->windowsFrontToBack()) {
        // Two flags are needed because a process without windows must not count as hidden. With
        // two minimised windows the result is hidden; with one of them shown, or with no window at
        // all, it is not. If the window list cannot be read, isHidden keeps its default.
        bool any = false;
        bool shown = false;
        for (const quint32 window : *windows) {
            if (m_x11->windowProcessIdentifier(window) != processIdentifier)
                continue;
            any = true;
            if (!m_x11->isWindowHidden(window)) {
                shown = true;
                break;
            }
        }
        info.isHidden = any && !shown;
    }
    return info;
}

std::optional<RunningApplicationInfo> LinuxDeliveryDesktop::frontmostApplication() const
{
    const auto pid = m_x11->activeProcessIdentifier();
    // Passing true skips the window scan, as the owner of the active window is known to be showing
    // one.
    return pid ? application(*pid, true) : std::nullopt;
}

bool LinuxDeliveryDesktop::unhideApplication(qint32 processIdentifier)
{
    // Activating a minimised window restores it; X11 has no separate unhide.
    return m_x11->activateProcess(processIdentifier);
}

bool LinuxDeliveryDesktop::activateApplication(qint32 processIdentifier)
{
    return m_x11->activateProcess(processIdentifier);
}

AXElementRef LinuxDeliveryDesktop::applicationElement(qint32 processIdentifier)
{
    AtspiElementRef application = AtspiAccessibility::applicationElement(processIdentifier);
    if (!application)
        return nullptr;
    return AtspiAccessibilityElement::wrap(std::make_shared<AtspiElementNode>(std::move(application)));
}

AXElementRef LinuxDeliveryDesktop::systemWideElement()
{
    // Shares the X11 object instead of opening another, and keeps it alive for as long as the node
    // lives.
    return AtspiAccessibilityElement::wrap(AtspiElementNode::desktopWide(m_x11));
}

std::optional<QList<OnScreenWindowInfo>> LinuxDeliveryDesktop::onScreenWindows() const
{
    const auto windows = m_x11->windowsFrontToBack();
    if (!windows)
        return std::nullopt;
    QList<OnScreenWindowInfo> list;
    for (const quint32 window : *windows) {
        // Minimised windows are not on screen.
        if (m_x11->isWindowHidden(window))
            continue;
        OnScreenWindowInfo info;
        // A window whose owner or frame is unknown is still listed, with that field left at its
        // default, so front-to-back order has no gaps.
        if (const auto pid = m_x11->windowProcessIdentifier(window))
            info.ownerProcessIdentifier = *pid;
        // The client list holds application windows only: all on the
        // normal layer, all opaque as far as the logic is concerned.
        info.layer = 0;
        info.alpha = 1.0;
        if (const auto frame = m_x11->windowFrame(window))
            info.bounds = QRectF(*frame);
        list.append(info);
    }
    return list;
}

std::shared_ptr<Pasteboard> LinuxDeliveryDesktop::generalPasteboard() { return m_pasteboard; }

KeyEventPostOutcome LinuxDeliveryDesktop::postKeyEvents(qint32 processIdentifier, const QList<PasteShortcutStep>& steps)
{
    // Checked before any waiting, so an unsupported sequence fails at once and nothing is typed.
    if (!AtspiVocabulary::isPasteKeystroke(steps))
        return KeyEventPostOutcome::buildFailed;
    waitForModifierRelease();
    const KeyEventPostOutcome outcome = AtspiVocabulary::keyEventOutcome(m_x11->postPasteShortcut(processIdentifier));
    // The wait happens only after a posted keystroke, since otherwise nobody is going to ask for
    // the data. Running out of time is logged but leaves the outcome as posted: the keystroke is
    // already out.
    if (outcome == KeyEventPostOutcome::posted && !m_pasteboard->clipboard().waitForDataRequest(kPasteFetchWait))
        TROVLOG_INFO(Trovlog::general, "LinuxDeliveryDesktop: paste target did not fetch the clipboard pid=%d",
            processIdentifier);
    return outcome;
}

void LinuxDeliveryDesktop::waitForModifierRelease()
{
    QElapsedTimer waited;
    waited.start();
    // An unknown modifier state counts as not held, so a failed query does not delay the paste.
    // The limit is tested before each 5 ms poll; at 1500 ms the method gives up and the caller
    // posts anyway.
    while (m_x11->isModifierKeyHeld().value_or(false)) {
        if (waited.elapsed() >= kModifierReleaseWait.count()) {
            TROVLOG_INFO(Trovlog::general, "LinuxDeliveryDesktop: a modifier key is still held; pasting anyway");
            return;
        }
        // The event loop runs meanwhile, so the shortcut sees its release.
        QEventLoop loop;
        QTimer::singleShot(kModifierPoll, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // A wait of one poll or less is not worth a log line. The time-out path has returned above, so
    // a wait is never logged twice.
    if (waited.elapsed() > kModifierPoll.count())
        TROVLOG_INFO(Trovlog::general, "LinuxDeliveryDesktop: paste waited %lld ms for held modifier keys",
            qint64(waited.elapsed()));
}

std::shared_ptr<DeliveryDesktop> makeLiveDeliveryDesktop() { return std::make_shared<LinuxDeliveryDesktop>(); }

} // namespace velmora
