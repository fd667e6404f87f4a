// A workbench view that shows records has every collaborator of the record
// road: one that lacks any of them stops the program as it is built, instead
// of a window whose records are never written.

#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Dependencies = LongSessionWorkbenchView::Dependencies;

class WorkbenchRecordRoadDependencyTest : public WorkbenchViewTest {
protected:
    void SetUp() override
    {
        WorkbenchViewTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(WorkbenchRecordRoadDependencyTest, AViewWithTheRecordsRoadLackingACollaboratorStopsTheProgram)
{
    const struct {
        const char* name;
        void (*remove)(Dependencies&);
    } cases[] = {
        { "commands", [](Dependencies& d) { d.commands = nullptr; } },
        { "screen", [](Dependencies& d) { d.screen = nullptr; } },
        { "submitter", [](Dependencies& d) { d.record->submitter = nullptr; } },
        { "records", [](Dependencies& d) { d.record->records = nullptr; } },
        { "notifications", [](Dependencies& d) { d.record->notifications = nullptr; } },
        { "clock", [](Dependencies& d) { d.clock = nullptr; } },
        { "navigation", [](Dependencies& d) { d.navigation = nullptr; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        completeDependencies = c.remove;
        EXPECT_DEATH(makeView(), std::string("the record road has no ") + c.name);
    }
}

TEST_F(WorkbenchRecordRoadDependencyTest, AViewWithoutTheRecordsRoadShowsNoRecord)
{
    completeDependencies = [](Dependencies& d) { d.record.reset(); };
    makeView();
    EXPECT_EQ(view->recordPage(), nullptr);
    EXPECT_EQ(view->workspaceColumns()->findChild<LongSessionTranscriptPanel*>(), nullptr);
}

} // namespace
} // namespace velmora::test
