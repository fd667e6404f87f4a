/*
 * Checks that a coroutine suspended in a member function can tell, once resumed, whether its
 * object still exists and still belongs to the same generation. The recorder's coroutine takes a
 * guard, waits on a one-shot value, and touches its members only if the guard still holds. The
 * test deletes the recorder or advances its generation during the wait, then supplies the value
 * and counts the touches in an int outside the object.
 */
#include "EventPump.h"
#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/concurrency/OneShot.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::waitUntil;

namespace {

// Counts every touch in storage that outlives it, so a touch after death is
// seen even though the object is gone.
class Recorder : public QObject {
public:
    explicit Recorder(int* touches) : m_touches(touches) { }

    QCoro::Task<bool> refresh(OneShot<int> input)
    {
        // Must be taken before the first suspension, while the object is known to exist and the
        // generation is the one this call belongs to.
        LifetimeGuard guard(this, m_generation);
        const int value = co_await input.wait();
        // The guard lives in the coroutine frame, not in the object, so it can be asked after the
        // object has gone. No member may be used before this check.
        if (!guard.stillValid())
            co_return false;
        apply(value);
        co_return true;
    }

    void reset() { m_generation.advance(); }

private:
    void apply(int value)
    {
        ++*m_touches;
        m_value = value;
    }

    int* m_touches;
    int m_value = 0;
    GenerationCounter m_generation;
};

} // namespace

TEST(LifetimeGuard, CoroutineStopsWhenItsObjectDiedOrItsGenerationMovedOn)
{
    enum class WhileSuspended { nothing, objectDestroyed, generationAdvanced };
    struct Case {
        const char* name;
        WhileSuspended event;
        bool expectApplied;
    };
    const Case cases[] = {
        { "object untouched", WhileSuspended::nothing, true },
        { "object destroyed", WhileSuspended::objectDestroyed, false },
        { "generation moved on", WhileSuspended::generationAdvanced, false },
    };
    for (const Case& c : cases) {
        int touches = 0;
        auto* recorder = new Recorder(&touches);
        OneShot<int> input;
        auto task = recorder->refresh(input);
        // Proves the coroutine is really suspended; otherwise the event below would come too late
        // to matter.
        ASSERT_FALSE(task.isReady()) << c.name;

        if (c.event == WhileSuspended::objectDestroyed)
            delete recorder;
        else if (c.event == WhileSuspended::generationAdvanced)
            recorder->reset();

        // Reaches the waiting coroutine although refresh() took its OneShot by value: copies share
        // one state.
        input.fulfil(5);
        ASSERT_TRUE(waitUntil([&] { return task.isReady(); })) << c.name;
        EXPECT_EQ(QCoro::waitFor(task), c.expectApplied) << c.name;
        EXPECT_EQ(touches, c.expectApplied ? 1 : 0) << c.name;
        if (c.event != WhileSuspended::objectDestroyed)
            delete recorder;
    }
}

TEST(LifetimeGuard, GuardWithoutGenerationFollowsOnlyTheObject)
{
    auto* object = new QObject;
    LifetimeGuard guard(object);
    EXPECT_TRUE(guard.stillValid());
    EXPECT_EQ(guard.get(), object);
    delete object;
    EXPECT_FALSE(guard.stillValid());
    EXPECT_EQ(guard.get(), nullptr);
}
