#pragma once

#include "VelmoraTrovik/delivery/AccessibilityWriter.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <QMap>

#include <map>

namespace velmora::test {

// An element whose attributes are a table the test fills in. Attributes not
// in the table fail with attributeUnsupported.
class FakeElement final : public AccessibilityElement {
public:
    explicit FakeElement(std::optional<qint32> pid) : pid(pid) { }

    static std::shared_ptr<FakeElement> make(std::optional<qint32> pid)
    {
        return std::make_shared<FakeElement>(pid);
    }

    FakeElement& set(const QString& name, AXValue value)
    {
        attributes[name] = std::move(value);
        return *this;
    }
    FakeElement& fail(const QString& name, AXError error)
    {
        errors[name] = error;
        return *this;
    }

    std::optional<qint32> processIdentifier() const override { return pid; }
    std::expected<AXValue, AXError> copyAttributeValue(const QString& attribute) const override
    {
        if (auto e = errors.find(attribute); e != errors.end())
            return std::unexpected(e->second);
        auto it = attributes.find(attribute);
        if (it == attributes.end())
            return std::unexpected(AXError::attributeUnsupported);
        return it->second;
    }
    std::expected<bool, AXError> isAttributeSettable(const QString& attribute) const override
    {
        if (auto it = settable.find(attribute); it != settable.end())
            return it->second;
        return std::unexpected(AXError::attributeUnsupported);
    }
    AXError setAttributeValue(const QString& attribute, const AXValue& value) override
    {
        writes.push_back(attribute);
        if (auto it = setResults.find(attribute); it != setResults.end())
            return it->second;
        attributes[attribute] = value;
        return AXError::success;
    }
    AXError performAction(const QString& action) override
    {
        actions.push_back(action);
        return AXError::success;
    }
    void setMessagingTimeout(double seconds) override { timeout = seconds; }
    bool isSameElement(const AccessibilityElement& other) const override { return &other == this; }

    std::optional<qint32> pid;
    std::map<QString, AXValue> attributes;
    std::map<QString, AXError> errors;
    std::map<QString, bool> settable;
    std::map<QString, AXError> setResults;
    QStringList writes;
    QStringList actions;
    std::optional<double> timeout;
};

// A clipboard with a change count, several items and types.
class FakePasteboard final : public Pasteboard {
public:
    qint64 changeCount() const override
    {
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
        for (const PasteboardEntry& e : items[item].entries)
            if (e.type == type)
                return e.data;
        return std::nullopt;
    }
    void clearContents() override
    {
        items.clear();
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
        auto bytes = data(0, QStringLiteral("text/plain"));
        if (!bytes)
            return std::nullopt;
        return QString::fromUtf8(*bytes);
    }
    bool setString(const QString& text) override
    {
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
        return frontPID ? runningApplication(*frontPID) : std::nullopt;
    }
    bool unhideApplication(qint32 pid) override
    {
        unhidden << pid;
        return true;
    }
    bool activateApplication(qint32 pid) override
    {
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
        postedSteps = steps;
        return keyPostOutcome;
    }

    qint32 ownPID = 1000;
    bool trusted = true;
    std::map<qint32, RunningApplicationInfo> apps;
    std::optional<qint32> frontPID;
    std::function<void()> onFrontmostRead;
    std::map<qint32, AXElementRef> appElements;
    AXElementRef systemWide = FakeElement::make(std::nullopt);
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
    providers.sleepProvider = [&clock, sleeps, onSleep](quint64 ns, CancellationToken) -> QCoro::Task<void> {
        if (sleeps)
            sleeps->push_back(ns);
        clock.advance(std::chrono::nanoseconds(ns));
        if (onSleep)
            onSleep();
        co_return;
    };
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
    auto run = [&](QCoro::Task<T> t) -> QCoro::Task<void> { out = co_await std::move(t); };
    auto driver = run(std::move(task));
    if (!out)
        ADD_FAILURE() << "task suspended";
    return out.value_or(T {});
}

} // namespace velmora::test
