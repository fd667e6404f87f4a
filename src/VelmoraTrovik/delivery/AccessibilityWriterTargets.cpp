// Paste target capture and resolution, and the live providers of the writer.
#include "VelmoraTrovik/delivery/AccessibilityWriter.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/log/Trovlog.h"

namespace velmora {

namespace {

constexpr double kCaptureMessagingTimeout = 0.25;
constexpr double kTreePreparationMessagingTimeout = 0.2;
// 450'000'000 ns is 450 ms, which nine pauses of 50 ms use up. The separate limit on pauses still
// ends the wait if the time provider does not advance.
constexpr quint64 kTreeWaitBudgetNs = 450'000'000;
constexpr quint64 kTreeWaitPauseNs = 50'000'000;
constexpr int kTreeWaitMaxPauses = 9;
constexpr int kEditableAncestorLimit = 16;
constexpr int kFocusAncestorLimit = 16;
// Counts steps to a parent: containingWindow tests the element itself and then up to 11 ancestors,
// 12 elements in all.
constexpr int kWindowAncestorLimit = 11;

bool isEditableRole(AccessibleRole role)
{
    return role == AccessibleRole::textField || role == AccessibleRole::textArea
        || role == AccessibleRole::comboBox;
}

bool isEditableSubrole(AccessibleSubrole subrole)
{
    return subrole == AccessibleSubrole::searchField || subrole == AccessibleSubrole::secureTextField;
}

// Whether the element answers at all: it can still tell its role.
bool answersRole(const AXElementRef& element)
{
    return element && element->role().has_value();
}

// A null element gives a null result, so lookups can be chained and tested once at the end.
AXElementRef related(const AXElementRef& element, AccessibleRelation relation)
{
    return element ? element->related(relation) : nullptr;
}

// An element that cannot name its process counts as foreign. The tree walks repeat this test
// because the system-wide focus, or a parent, may lie in another process.
bool belongsTo(const AXElementRef& element, qint32 processIdentifier)
{
    if (!element)
        return false;
    const auto pid = element->processIdentifier();
    return pid && *pid == processIdentifier;
}

// Two null references do not match, so a missing focus is never mistaken for the captured field.
bool isSame(const AXElementRef& a, const AXElementRef& b)
{
    return a && b && a->isSameElement(*b);
}

} // namespace

// Fills in only the providers the caller left empty, so a supplied one replaces the live
// behaviour. The live lambdas hold this, a raw desktop pointer and a reference to the clock:
// m_desktop keeps the desktop alive, but the clock must outlive their use, and copies of them must
// not outlive this writer. currentEditableTargetProvider and refreshedEditableTargetProvider get
// no default; while they are empty, the capture methods do the work themselves.
AccessibilityWriter::AccessibilityWriter(std::shared_ptr<DeliveryDesktop> desktop, Clock& clock, Providers providers)
    : m_desktop(std::move(desktop)), m_providers(std::move(providers))
{
    DeliveryDesktop* d = m_desktop.get();
    Providers& p = m_providers;
    auto fill = [](auto& member, auto live) {
        if (!member)
            member = std::move(live);
    };
    fill(p.pasteboardProvider, [d] { return d->generalPasteboard(); });
    fill(p.pasteboardStringWriter, [](Pasteboard& pasteboard, const QString& text) {
        pasteboard.clearContents();
        return pasteboard.setString(text);
    });
    fill(p.pasteboardStringReader, [](Pasteboard& pasteboard) { return pasteboard.string(); });
    fill(p.accessibilityPermissionProvider, [d] { return d->isAccessibilityTrusted(); });
    // The system can give a finished process's identifier to a new one, so the bundle identifier
    // has to match as well.
    fill(p.targetAvailabilityProvider, [d](const TargetContext& target) {
        const auto app = d->runningApplication(target.processIdentifier);
        return app && app->bundleIdentifier == target.bundleIdentifier && !app->isTerminated;
    });
    fill(p.targetActivator, [this](const TargetContext& target) { return activateTarget(target); });
    fill(p.targetFrontmostProvider, [d](qint32 pid) {
        const auto front = d->frontmostApplication();
        return front && front->processIdentifier == pid;
    });
    // This application being frontmost is reported as no application, which makes
    // resolvePreferredPasteTargetForDelivery skip its wait for an element tree.
    fill(p.currentApplicationPIDProvider, [d]() -> std::optional<qint32> {
        const auto front = d->frontmostApplication();
        if (!front || front->processIdentifier == d->currentProcessIdentifier())
            return std::nullopt;
        return front->processIdentifier;
    });
    fill(p.accessibilityTreePreparer, [this](qint32 pid) { return prepareAccessibilityTree(pid); });
    fill(p.targetAcceptsTextInputProvider, [](const TargetContext& target) {
        const AXElementRef& field = target.focusedElement;
        if (!field || !belongsTo(field, target.processIdentifier))
            return false;
        if (!answersRole(field))
            return false;
        return isEditableElement(field, target.processIdentifier);
    });
    fill(p.focusRequestProvider, [](const TargetContext& target) { return requestExactFocus(target); });
    fill(p.focusMatchesProvider, [this](const TargetContext& target) { return exactFocusMatches(target); });
    fill(p.focusedValueProvider, [](const TargetContext& target) { return readCapturedElementValue(target); });
    fill(p.pasteEventPoster, [this](qint32 pid) { return postPasteShortcut(pid); });
    fill(p.sleepProvider, [&clock](quint64 ns, CancellationToken cancellation) -> QCoro::Task<void> {
        // A cancelled sleep ends early without a report; callers notice the
        // cancellation at their next check.
        (void)co_await sleepFor(clock, std::chrono::nanoseconds(ns), std::move(cancellation));
    });
    fill(p.monotonicTimeProvider, [&clock] {
        return quint64(std::chrono::duration_cast<std::chrono::nanoseconds>(clock.monotonicNow().time_since_epoch()).count());
    });
}

// ---- Element helpers

bool AccessibilityWriter::isEditableElement(const AXElementRef& element, qint32 processIdentifier)
{
    // The tests run from the strongest evidence to the weakest. An explicit isEditable answer is
    // final, so a text field that reports false is rejected despite its role. Only without that
    // answer does a settable selection, and then the role or subrole, decide.
    if (!belongsTo(element, processIdentifier))
        return false;
    const auto target = element->target();
    if (!target)
        return false;
    // An unreadable enabled state counts as enabled.
    if (target->isEnabled == false)
        return false;
    if (target->isEditable)
        return *target->isEditable;
    if (target->isSelectionSettable == true)
        return true;
    return isEditableRole(target->role) || isEditableSubrole(target->subrole);
}

// Returns the element itself if it is editable, otherwise an editable element above it, so focus
// on an inner part of a field still leads to the field. Null means none was found within the same
// process and the step limit.
AXElementRef AccessibilityWriter::editableElement(const AXElementRef& from, qint32 processIdentifier)
{
    if (!belongsTo(from, processIdentifier))
        return nullptr;
    if (isEditableElement(from, processIdentifier))
        return from;
    // These direct relations can save the walk below. Their answer is still tested, because it may
    // be disabled or belong to another process.
    for (AccessibleRelation relation :
        { AccessibleRelation::editableAncestor, AccessibleRelation::highestEditableAncestor }) {
        AXElementRef ancestor = related(from, relation);
        if (ancestor && isEditableElement(ancestor, processIdentifier))
            return ancestor;
    }
    AXElementRef current = from;
    for (int i = 0; i < kEditableAncestorLimit; ++i) {
        AXElementRef parent = related(current, AccessibleRelation::parent);
        // Stops at the top of the tree, where there is no parent, and at a parent owned by another
        // process.
        if (!parent || !belongsTo(parent, processIdentifier))
            return nullptr;
        if (isEditableElement(parent, processIdentifier))
            return parent;
        current = parent;
    }
    return nullptr;
}

AXElementRef AccessibilityWriter::containingWindow(const AXElementRef& element)
{
    if (!element)
        return nullptr;
    // The direct relation is preferred; the walk over parents is needed only for elements that do
    // not offer it.
    if (AXElementRef window = related(element, AccessibleRelation::window))
        return window;
    AXElementRef current = element;
    for (int i = 0; i <= kWindowAncestorLimit; ++i) {
        if (const auto role = current->role(); role && *role == AccessibleRole::window)
            return current;
        // The last permitted ancestor has just been tested, so fetching one more parent would be
        // wasted.
        if (i == kWindowAncestorLimit)
            break;
        current = related(current, AccessibleRelation::parent);
        if (!current)
            return nullptr;
    }
    return nullptr;
}

// Returns the first window in the order of onScreenWindows that passes the filters, so the meaning
// of frontmost rests on that order. No list and no suitable window both give an empty result.
std::optional<QRectF> AccessibilityWriter::frontmostWindowBounds(qint32 processIdentifier)
{
    const auto windows = m_desktop->onScreenWindows();
    if (!windows)
        return std::nullopt;
    for (const OnScreenWindowInfo& window : *windows) {
        if (!window.ownerProcessIdentifier || *window.ownerProcessIdentifier != processIdentifier)
            continue;
        // An unknown layer or alpha does not exclude a window, whereas unknown bounds do.
        if (window.layer && *window.layer != 0)
            continue;
        if (window.alpha && !(*window.alpha > 0))
            continue;
        // Both limits are exclusive: a window of 80 by 40 is skipped and one of 81 by 41 is
        // accepted.
        if (!window.bounds || !(window.bounds->width() > 80) || !(window.bounds->height() > 40))
            continue;
        return window.bounds;
    }
    return std::nullopt;
}

// ---- Capture

std::optional<AccessibilityWriter::TargetContext> AccessibilityWriter::captureEditableTarget(
    const RunningApplicationInfo& application)
{
    // The bundle identifier is required because later checks compare it to confirm that the
    // process is still the same application.
    if (!application.bundleIdentifier)
        return std::nullopt;
    const qint32 pid = application.processIdentifier;
    if (pid < 1 || application.isTerminated)
        return std::nullopt;

    AXElementRef appElement = m_desktop->applicationElement(pid);
    // Set before any lookup, so that an application that is slow to answer cannot hold up the
    // capture for the default timeout.
    if (appElement)
        appElement->setMessagingTimeout(kCaptureMessagingTimeout);
    AXElementRef systemWide = m_desktop->systemWideElement();
    if (systemWide)
        systemWide->setMessagingTimeout(kCaptureMessagingTimeout);

    // The system-wide focus first, then the application's own; each lookup
    // searches a tree, so the second runs only when the first gives no field.
    AXElementRef field;
    // The value false stands for the system-wide focus and true for the application's own.
    for (const bool applicationFocus : {false, true}) {
        const AXElementRef candidate
            = related(applicationFocus ? appElement : systemWide, AccessibleRelation::focusedElement);
        // The system-wide focus may be in a different application; then the application's own
        // focus gets its turn.
        if (!belongsTo(candidate, pid))
            continue;
        field = editableElement(candidate, pid);
        if (field)
            break;
    }
    if (!field) {
        TROVLOG_INFO(Trovlog::general,
            "AccessibilityWriter: rejected target without editable focus app=%{public}s pid=%d",
            *application.bundleIdentifier, pid);
        return std::nullopt;
    }
    // The window is optional. If neither lookup finds one, the target is still captured, and
    // requestExactFocus later skips the window steps.
    AXElementRef window = containingWindow(field);
    if (!window)
        window = related(appElement, AccessibleRelation::focusedWindow);

    // The lookups above take time, and the application may have quit meanwhile; a target for a
    // finished process is not returned.
    const auto now = m_desktop->runningApplication(pid);
    if (!now || now->isTerminated || now->processIdentifier != pid)
        return std::nullopt;

    TargetContext target;
    target.bundleIdentifier = *application.bundleIdentifier;
    target.processIdentifier = pid;
    target.localizedName = now->localizedName ? now->localizedName : application.localizedName;
    target.windowBounds = frontmostWindowBounds(pid);
    target.applicationElement = appElement;
    target.windowElement = window;
    target.focusedElement = field;
    TROVLOG_INFO(Trovlog::general,
        "AccessibilityWriter: captured target app=%{public}s pid=%d window=%{bool}d field=true",
        target.bundleIdentifier, pid, window != nullptr);
    return target;
}

// A supplied provider replaces everything here, including the permission check. Otherwise an empty
// result can mean missing permission, no frontmost application, this application in front, or no
// editable focus.
std::optional<AccessibilityWriter::TargetContext> AccessibilityWriter::captureFrontmostEditableTarget()
{
    if (m_providers.currentEditableTargetProvider)
        return m_providers.currentEditableTargetProvider();
    if (!m_providers.accessibilityPermissionProvider())
        return std::nullopt;
    const auto front = m_desktop->frontmostApplication();
    if (!front || front->processIdentifier == m_desktop->currentProcessIdentifier())
        return std::nullopt;
    auto target = captureEditableTarget(*front);
    if (!target && front->processIdentifier >= 1 && !front->isTerminated)
        (void)m_providers.accessibilityTreePreparer(front->processIdentifier); // so a later capture can see the tree
    return target;
}

// Returns true when the tree is already exposed or has just been exposed. Repeated calls are
// therefore cheap, which matters because captureFrontmostEditableTarget calls this after each
// failed capture.
bool AccessibilityWriter::prepareAccessibilityTree(qint32 processIdentifier)
{
    if (processIdentifier <= 0 || processIdentifier == m_desktop->currentProcessIdentifier()
        || !m_desktop->isAccessibilityTrusted())
        return false;
    AXElementRef app = m_desktop->applicationElement(processIdentifier);
    if (!app)
        return false;
    app->setMessagingTimeout(kTreePreparationMessagingTimeout);
    // An unknown answer is treated like false, and exposing is attempted.
    if (app->exposesElementTree() == true)
        return true;
    const AXError code = app->exposeElementTree();
    TROVLOG_INFO(Trovlog::general, "AccessibilityWriter: prepare input tree pid=%d result=%d", processIdentifier,
        static_cast<int>(code));
    return code == AXError::success;
}

// ---- Resolution

bool AccessibilityWriter::isUsable(const std::optional<TargetContext>& target)
{
    // The order matters: the process must be running before its field is queried, and the
    // providers receive a target only once it is known to exist.
    return target && target->processIdentifier > 0 && m_providers.targetAvailabilityProvider(*target)
        && m_providers.targetAcceptsTextInputProvider(*target);
}

std::optional<AccessibilityWriter::TargetContext> AccessibilityWriter::usableTarget(
    const std::optional<TargetContext>& target)
{
    return isUsable(target) ? target : std::nullopt;
}

// Captures again from the application's present focus, so the result may hold a different field
// than the one passed in. A changed bundle identifier means the process identifier now belongs to
// another application, and nothing is returned.
std::optional<AccessibilityWriter::TargetContext> AccessibilityWriter::refreshEditableTarget(const TargetContext& target)
{
    if (m_providers.refreshedEditableTargetProvider)
        return m_providers.refreshedEditableTargetProvider(target);
    const auto app = m_desktop->runningApplication(target.processIdentifier);
    if (!app || app->bundleIdentifier != target.bundleIdentifier || app->isTerminated)
        return std::nullopt;
    return captureEditableTarget(*app);
}

AccessibilityWriter::PasteTargetSelection AccessibilityWriter::resolvePreferredPasteTarget(
    const std::optional<TargetContext>& recordingStart)
{
    // The current focus wins over the target from the start of the recording. If nothing is
    // usable, the selection keeps its default state and is returned that way, so the caller must
    // check for a target.
    PasteTargetSelection selection;
    if (auto current = captureFrontmostEditableTarget(); isUsable(current)) {
        selection = {std::move(current), PasteTargetSource::currentFocus};
    } else if (recordingStart) {
        const auto refreshed = refreshEditableTarget(*recordingStart);
        // Both are tested, the refreshed one first.
        const bool refreshedUsable = isUsable(refreshed);
        const bool startUsable = isUsable(recordingStart);
        if (refreshedUsable)
            selection = {refreshed, PasteTargetSource::recordingStart};
        else if (startUsable)
            selection = {recordingStart, PasteTargetSource::recordingStart};
    }
    logTargetSelection(selection);
    return selection;
}

// Tries the current focus at once, then gives the frontmost application a limited time to fill its
// element tree, and finally leaves the choice to resolvePreferredPasteTarget. Cancellation or
// missing permission yields an empty selection, without falling back to the target from the start
// of the recording.
QCoro::Task<AccessibilityWriter::PasteTargetSelection> AccessibilityWriter::resolvePreferredPasteTargetForDelivery(
    std::optional<TargetContext> recordingStart, CancellationToken cancellation)
{
    // Read before the first capture, so the time spent there counts against the wait budget too.
    const quint64 start = m_providers.monotonicTimeProvider();
    if (cancellation.isCancelled() || !m_providers.accessibilityPermissionProvider())
        co_return PasteTargetSelection{};

    if (auto current = captureFrontmostEditableTarget(); isUsable(current)) {
        PasteTargetSelection selection{std::move(current), PasteTargetSource::currentFocus};
        logTargetSelection(selection);
        co_return selection;
    }

    const std::optional<qint32> frontPID = m_providers.currentApplicationPIDProvider();
    // Waiting is pointless if no other application is in front or its tree could not be exposed;
    // control then goes straight to the final resolution.
    if (frontPID && *frontPID > 0 && m_providers.accessibilityTreePreparer(*frontPID)) {
        // A freshly exposed element tree takes a moment to fill in.
        auto shouldStop = [&] {
            if (cancellation.isCancelled())
                return true;
            const quint64 now = m_providers.monotonicTimeProvider();
            // The first test guards the unsigned subtraction: a clock reading below start would
            // wrap to a huge number. With start at 1'000 ms, the wait ends once the clock shows
            // 1'450 ms.
            if (now < start || now - start >= kTreeWaitBudgetNs)
                return true;
            // If the user switches applications, the tree being waited for no longer matters.
            return m_providers.currentApplicationPIDProvider() != frontPID;
        };
        int pauses = 0;
        while (!shouldStop()) {
            co_await m_providers.sleepProvider(kTreeWaitPauseNs, cancellation);
            ++pauses;
            // Checked again after the pause, because cancellation, the budget or a change of
            // application may have occurred during it.
            if (shouldStop())
                break;
            // The captured target serves only to end the wait. resolvePreferredPasteTarget
            // captures afresh, so the selection reflects the focus at that moment.
            if (isUsable(captureFrontmostEditableTarget()))
                break;
            if (pauses >= kTreeWaitMaxPauses)
                break;
        }
    }

    if (cancellation.isCancelled())
        co_return PasteTargetSelection{};
    co_return resolvePreferredPasteTarget(recordingStart);
}

// ---- Activation and focus

bool AccessibilityWriter::activateTarget(const TargetContext& target)
{
    // True means that the application was already in front or that a request was accepted; it does
    // not prove that the switch has finished.
    const auto app = m_desktop->runningApplication(target.processIdentifier);
    if (!app || !app->bundleIdentifier || *app->bundleIdentifier != target.bundleIdentifier || app->isTerminated)
        return false;
    const auto front = m_desktop->frontmostApplication();
    if (front && front->processIdentifier == target.processIdentifier)
        return true;
    if (app->isHidden)
        m_desktop->unhideApplication(target.processIdentifier);
    // Both routes are tried, whatever the first one returns, and either success is enough. The
    // accessibility route needs an application element that still answers and belongs to the
    // target process.
    const bool windowSystem = m_desktop->activateApplication(target.processIdentifier);
    bool accessibility = false;
    const AXElementRef& appElement = target.applicationElement;
    if (belongsTo(appElement, target.processIdentifier) && answersRole(appElement))
        accessibility = appElement->makeFrontmost() == AXError::success;
    return windowSystem || accessibility;
}

// Only asks for the focus. Whether the captured field really has it is for exactFocusMatches to
// find out.
bool AccessibilityWriter::requestExactFocus(const TargetContext& target)
{
    const AXElementRef& app = target.applicationElement;
    const AXElementRef& field = target.focusedElement;
    if (!app || !field || !belongsTo(app, target.processIdentifier) || !belongsTo(field, target.processIdentifier))
        return false;
    if (!answersRole(field))
        return false;
    // A target without a window goes straight to the field, but a captured window that is foreign
    // or no longer answers fails the whole request.
    if (const AXElementRef& window = target.windowElement) {
        if (!belongsTo(window, target.processIdentifier) || !answersRole(window))
            return false;
        // Best effort: the field's focus below is what counts.
        (void)window->raise();
        (void)app->focusWindow(window);
        (void)window->makeMain();
    }
    const AXError code = field->focus();
    // An unsupported attribute or an incomplete call does not prove that the focus failed to move,
    // so these codes do not count as a refusal. Other errors do.
    return code == AXError::success || code == AXError::attributeUnsupported || code == AXError::cannotComplete;
}

// Compares the live focus with the captured field by element identity, so another field in the
// same window does not match.
bool AccessibilityWriter::exactFocusMatches(const TargetContext& target)
{
    const AXElementRef& app = target.applicationElement;
    const AXElementRef& field = target.focusedElement;
    const qint32 pid = target.processIdentifier;
    if (!app || !field || !belongsTo(field, pid) || !answersRole(field))
        return false;
    AXElementRef systemWide = m_desktop->systemWideElement();
    for (const AXElementRef& e : {systemWide, app, field})
        if (e)
            e->setMessagingTimeout(kCaptureMessagingTimeout);

    // The application's own focus first; the system-wide one is looked up
    // only when that does not match, since each lookup searches a tree.
    for (const bool systemWideFocus : {false, true}) {
        const AXElementRef candidate
            = related(systemWideFocus ? systemWide : app, AccessibleRelation::focusedElement);
        // The field's owner is asked again in each round, because the application may quit between
        // lookups.
        if (!belongsTo(candidate, pid) || !belongsTo(field, pid))
            continue;
        if (isSame(candidate, field))
            return true;
        // Focus on a child of the captured field counts as the field's.
        AXElementRef current = candidate;
        // Climbs up to 16 parents from the focused element. A missing parent fails belongsTo and
        // so ends the climb as well.
        for (int i = 0; i < kFocusAncestorLimit; ++i) {
            current = related(current, AccessibleRelation::parent);
            if (!belongsTo(current, pid))
                break;
            if (isSame(current, field))
                return true;
        }
    }
    return false;
}

void AccessibilityWriter::logTargetSelection(const PasteTargetSelection& selection)
{
    TROVLOG_INFO(Trovlog::general,
        "AccessibilityWriter: selected paste target source=%{public}s app=%{public}s",
        toString(selection.source),
        selection.target ? selection.target->bundleIdentifier : QStringLiteral("nil"));
}

} // namespace velmora
