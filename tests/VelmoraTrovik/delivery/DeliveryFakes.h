/*
 * Replaces the desktop, its accessibility elements, the clipboard and the passing of time with
 * objects whose answers a test sets and whose calls it can read back. The fake desktop hands out
 * the fake elements and the fake clipboard, and hooks on some reads and on sleeps let a test
 * change the scene in the middle of a delivery. Requests are recorded but mostly have no effect on
 * the scene, so a test that needs one must make it itself. Time moves when a sleep is asked for,
 * which lets a delivery coroutine run to its end inside one call.
 */
#pragma once

#include "VelmoraTrovik/delivery/AccessibilityWriter.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <QMap>

#include <map>

namespace velmora::test {

// What a test element was asked to do.
enum class ElementRequest { exposeElementTree, focus, raise, makeMain, makeFrontmost, focusWindow };

// An element whose answers the test sets. Without a role it cannot tell its
// role (roleError); absent states, value and relations stay unreadable.
class FakeElement final : public AccessibilityElement {
public:
    // In pid(pid) the outer name is the member and the inner one the parameter. An empty pid makes
    // an element that belongs to no process, as the system-wide element below does.
    explicit FakeElement(std::optional<qint32> pid) : pid(pid) { }

    static std::shared_ptr<FakeElement> make(std::optional<qint32> pid)
    {
        return std::make_shared<FakeElement>(pid);
    }

    // Returns the element so that calls can be chained. It may be called again later to turn an
    // element into another role while a test runs.
    FakeElement& as(AccessibleRole role)
    {
        kind = role;
        return *this;
    }
    // A later call for the same relation replaces the earlier one. Relating nullptr gives the same
    // answer as no entry at all.
    FakeElement& relate(AccessibleRelation relation, AXElementRef element)
    {
        relations[relation] = std::move(element);
        return *this;
    }

    std::optional<qint32> processIdentifier() const override { return pid; }
    std::expected<AccessibleRole, AXError> role() const override
    {
        if (!kind)
            return std::unexpected(roleError);
        return *kind;
    }
    std::expected<AccessibleTarget, AXError> target() const override
    {
        if (!kind)
            return std::unexpected(roleError);
        // The role is written over the copied states, so a role set in `states` has no effect;
        // `kind` decides.
        AccessibleTarget t = states;
        t.role = *kind;
        return t;
    }
    std::expected<QString, AXError> value() const override { return text; }
    AXElementRef related(AccessibleRelation relation) const override
    {
        // Counted before the search, so a lookup that finds nothing counts too. The counter is
        // mutable because lookups are const.
        ++lookups[relation];
        auto it = relations.find(relation);
        return it == relations.end() ? nullptr : it->second;
    }
    std::optional<bool> exposesElementTree() const override { return treeExposed; }
    AXError exposeElementTree() override
    {
        // The request is recorded even when it is refused. The tree turns exposed on success
        // alone, and from then on exposesElementTree answers true.
        const AXError code = answer(ElementRequest::exposeElementTree);
        if (code == AXError::success)
            treeExposed = true;
        return code;
    }
    AXError focus() override { return answer(ElementRequest::focus); }
    AXError raise() override { return answer(ElementRequest::raise); }
    AXError makeMain() override { return answer(ElementRequest::makeMain); }
    AXError makeFrontmost() override { return answer(ElementRequest::makeFrontmost); }
    // The window passed in is not recorded, just the fact that the request was made.
    AXError focusWindow(const AXElementRef&) override { return answer(ElementRequest::focusWindow); }
    void setMessagingTimeout(double seconds) override { timeout = seconds; }
    // Identity and not content: two fakes with the same pid and role are still different elements.
    bool isSameElement(const AccessibilityElement& other) const override { return &other == this; }

    std::optional<qint32> pid;
    std::optional<AccessibleRole> kind;
    AXError roleError = AXError::attributeUnsupported;
    AccessibleTarget states; // its role is `kind`
    std::expected<QString, AXError> text = std::unexpected(AXError::attributeUnsupported);
    std::map<AccessibleRelation, AXElementRef> relations;
    // How often each relation was asked for; a live lookup can be costly.
    mutable std::map<AccessibleRelation, int> lookups;
    std::optional<bool> treeExposed;
    std::map<ElementRequest, AXError> results; // success when absent
    QList<ElementRequest> requests;
    std::optional<double> timeout;

private:
    AXError answer(ElementRequest request)
    {
        // Recorded before the result is looked up, so `requests` keeps the full order of calls,
        // failed ones included.
        requests.push_back(request);
        auto it = results.find(request);
        return it == results.end() ? AXError::success : it->second;
    }
};

// A clipboard with a change count, several items and types.
class FakePasteboard final : public Pasteboard {
public:
    qint64 changeCount() const override
    {
        // Runs before the count is returned, so a hook can change the clipboard at the very moment
        // it is checked: if it calls userCopies at count 100, this same read answers 101.
        if (onChangeCountRead)
            onChangeCountRead();
        return count;
    }
    QList<QStringList> itemTypes() const override
    {
        QList<QStringList> types;
        for (const PasteboardItem& item : items) {
            QStringList t;
            for (const PasteboardEntry& e : item.entries)
                t << e.type;
            types << t;
        }
        return types;
    }
    std::optional<QByteArray> data(qsizetype item, const QString& type) const override
    {
        if (item >= items.size())
            return std::nullopt;
        // The first entry of the type wins. A missing type and an item past the end give the same
        // answer, nullopt.
        for (const PasteboardEntry& e : items[item].entries)
            if (e.type == type)
                return e.data;
        return std::nullopt;
    }
    void clearContents() override
    {
        items.clear();
        // Clearing counts as a change of its own, so a clear followed by writeItems moves the
        // count from 100 to 102.
        ++count;
        ++clears;
    }
    bool writeItems(const QList<PasteboardItem>& newItems) override
    {
        items = newItems;
        ++count;
        ++itemWrites;
        return true;
    }
    std::optional<QString> string() const override
    {
        // Looks at the first item alone. No text entry gives nullopt, while an empty text entry
        // gives an empty string.
        auto bytes = data(0, QStringLiteral("text/plain"));
        if (!bytes)
            return std::nullopt;
        return QString::fromUtf8(*bytes);
    }
    bool setString(const QString& text) override
    {
        // Replaces whatever items were there and moves the count by one, but leaves `clears` and
        // `itemWrites` as they are.
        items = { PasteboardItem { { { QStringLiteral("text/plain"), text.toUtf8() } } } };
        ++count;
        return true;
    }

    // Another program takes the clipboard.
    void userCopies(const QString& text)
    {
        items = { PasteboardItem { { { QStringLiteral("text/plain"), text.toUtf8() } } } };
        ++count;
    }

    QList<PasteboardItem> items;
    qint64 count = 100;
    int clears = 0;
    int itemWrites = 0;
    std::function<void()> onChangeCountRead;
};

// A desktop that answers from its public fields and keeps lists of the pids it was asked to
// unhide, activate or send keys to.
class FakeDesktop final : public DeliveryDesktop {
public:
    qint32 currentProcessIdentifier() const override { return ownPID; }
    bool isAccessibilityTrusted() const override { return trusted; }
    std::optional<RunningApplicationInfo> runningApplication(qint32 pid) const override
    {
        if (auto it = apps.find(pid); it != apps.end())
            return it->second;
        return std::nullopt;
    }
    std::optional<RunningApplicationInfo> frontmostApplication() const override
    {
        if (onFrontmostRead)
            onFrontmostRead();
        // A frontPID without an entry in `apps` also answers nullopt, just as if no application
        // were in front.
        return frontPID ? runningApplication(*frontPID) : std::nullopt;
    }
    bool unhideApplication(qint32 pid) override
    {
        unhidden << pid;
        return true;
    }
    bool activateApplication(qint32 pid) override
    {
        // Asking does not bring the application to the front: frontPID stays as it is, even when
        // the answer is true.
        activations << pid;
        return activationSucceeds;
    }
    AXElementRef applicationElement(qint32 pid) override
    {
        auto it = appElements.find(pid);
        return it == appElements.end() ? nullptr : it->second;
    }
    AXElementRef systemWideElement() override { return systemWide; }
    std::optional<QList<OnScreenWindowInfo>> onScreenWindows() const override { return windows; }
    std::shared_ptr<Pasteboard> generalPasteboard() override { return pasteboard; }
    KeyEventPostOutcome postKeyEvents(qint32 pid, const QList<PasteShortcutStep>& steps) override
    {
        postedTo << pid;
        // Holds the steps of the latest call, while postedTo grows with each call.
        postedSteps = steps;
        return keyPostOutcome;
    }

    qint32 ownPID = 1000;
    bool trusted = true;
    std::map<qint32, RunningApplicationInfo> apps;
    std::optional<qint32> frontPID;
    std::function<void()> onFrontmostRead;
    std::map<qint32, AXElementRef> appElements;
    // Starts without relations, so it names no focused element until a test relates one. Tests
    // cast it back to FakeElement to do that.
    AXElementRef systemWide = FakeElement::make(std::nullopt);
    // An empty list, which says that no window is on screen; nullopt would be the other answer the
    // type allows.
    std::optional<QList<OnScreenWindowInfo>> windows = QList<OnScreenWindowInfo> {};
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    bool activationSucceeds = true;
    KeyEventPostOutcome keyPostOutcome = KeyEventPostOutcome::posted;
    QList<qint32> unhidden, activations, postedTo;
    QList<PasteShortcutStep> postedSteps;
};

// Sleeps move the fake clock instead of waiting, so a whole delivery runs to
// its end inside one call.
inline void useFakeTime(AccessibilityWriter::Providers& providers, FakeClock& clock,
    QList<quint64>* sleeps = nullptr, std::function<void()> onSleep = {})
{
    // The clock is held by reference and the list by pointer, so both must outlive the providers.
    // The pause is recorded, then the clock moves, then the hook runs, so the hook already sees
    // the time after the pause. The cancellation token is ignored.
    providers.sleepProvider = [&clock, sleeps, onSleep](quint64 ns, CancellationToken) -> QCoro::Task<void> {
        if (sleeps)
            sleeps->push_back(ns);
        clock.advance(std::chrono::nanoseconds(ns));
        if (onSleep)
            onSleep();
        // Makes the lambda a coroutine; without it no task would be returned.
        co_return;
    };
    // Reads the same clock that the sleeps advance, so a time budget measured through it runs out
    // after the right number of pauses.
    providers.monotonicTimeProvider = [&clock] {
        return quint64(
            std::chrono::duration_cast<std::chrono::nanoseconds>(clock.monotonicNow().time_since_epoch())
                .count());
    };
}

// A writer built anew from `providers` at each use, so that a test may still
// replace a provider between two calls.
struct RebuiltWriter {
    std::shared_ptr<DeliveryDesktop> desktop;
    Clock* clock = nullptr;
    AccessibilityWriter::Providers providers;

    AccessibilityWriter* operator->()
    {
        // Each use of -> destroys the writer built before, so don't keep a pointer to it, and
        // expect nothing stored inside a writer to last from one call to the next. The clock must
        // be set before the first use.
        built = std::make_unique<AccessibilityWriter>(desktop, *clock, providers);
        return built.get();
    }

private:
    std::unique_ptr<AccessibilityWriter> built;
};

// The result of a task that never really suspends (all sleeps are fake).
template <class T> T finished(QCoro::Task<T> task)
{
    std::optional<T> out;
    // QCoro tasks start running at once, so `out` is filled before this call returns unless
    // something inside really suspends.
    auto run = [&](QCoro::Task<T> t) -> QCoro::Task<void> { out = co_await std::move(t); };
    auto driver = run(std::move(task));
    if (!out)
        ADD_FAILURE() << "task suspended";
    // After a suspension the test goes on with a default value, next to the recorded failure, so T
    // must be default constructible.
    return out.value_or(T {});
}

} // namespace velmora::test
