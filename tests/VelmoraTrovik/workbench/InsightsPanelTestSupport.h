#pragma once

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/app/LongSessionAnalysisStagesBinding.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisRun.h"
#include "VelmoraTrovik/workbench/LongSessionSidePanel.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightsPanel.h"

#include "support/FakeModelServer.h"
#include "support/LongSessionOwnersFixture.h"

#include <QAbstractButton>
#include <QFile>
#include <QScrollArea>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

namespace velmora::test {

// The source units a window's prompt names, in order.
inline QStringList unitIDs(const QString& prompt)
{
    static const QRegularExpression unit(QStringLiteral(R"(\[(S\d{6})\])"));
    QStringList ids;
    const qsizetype core = prompt.indexOf(QStringLiteral("[CORE_SOURCE_UNITS]"));
    for (auto it = unit.globalMatch(prompt, core < 0 ? 0 : core); it.hasNext();) {
        const QString id = it.next().captured(1);
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

// The topics of a window: one per unit, titled by `topicTitles` in turn.
inline QString topicsAnswer(const QStringList& ids, const QStringList& topicTitles, const QString& extraSource = {})
{
    QStringList topics;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QString title = topicTitles.value(i, QStringLiteral("议题 %1").arg(i + 1));
        QString sources = QStringLiteral("\"%1\"").arg(ids[i]);
        if (!extraSource.isEmpty() && i == 0)
            sources += QStringLiteral(",\"%1\"").arg(extraSource);
        topics.append(QStringLiteral(
            R"({"topicTitle":%1,"narrative":"团队讨论了这件事的来龙去脉。","narrativeSourceIDs":["%2"],"outcomes":[{"type":"decision","title":"决定 %3","detail":"按原文执行。","sourceIDs":[%4]}]})")
                          .arg(QString::fromUtf8(QJsonDocument(QJsonArray { title }).toJson(QJsonDocument::Compact)).mid(1).chopped(1), ids[i], QString::number(i + 1), sources));
    }
    return QStringLiteral(R"({"topics":[%1]})").arg(topics.join(u','));
}


// The real workbench over the coordinator with the application's own
// meeting analysis, whose model calls go to a model server on loopback (the
// local provider). The server answers every window with one topic per
// source unit it was given, a narrative and a decision citing that unit.
class InsightsPanelTest : public WorkbenchViewTest {
protected:
    InsightsPanelTest()
    {
        settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
        settings->setStructureLocalHTTPBaseURL(server.localURL().toString());
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
        server.setScript([this](const ModelRequest& request) { return answer(request); });
        LongSessionCoordinator::Dependencies deps = dependencies(viewModel, initialAsr, whisper, operations());
        deps.postMeetingAnalysis = &realAnalysis;
        coordinator = LongSessionCoordinatorTestAccess::make(hooks, std::move(deps));
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
        makeSubmitter();
    }
    ~InsightsPanelTest() override
    {
        if (coordinator && viewModel.insightGenerationInFlight()) {
            coordinator->cancelInsightsByUser();
            (void)waitUntil([&] { return !viewModel.insightGenerationInFlight(); });
        }
        // The view, then the coordinator, go before the analysis and the
        // server they use.
        view.reset();
        drafts.reset();
        dialogs.reset();
        coordinator.reset();
    }

    // Every answer of the run; a test changes `windowAnswer` and the title.
    ModelAnswer answer(const ModelRequest& request)
    {
        const QStringList ids = unitIDs(request.userPrompt);
        std::lock_guard guard(scriptLock);
        if (!ids.isEmpty()) {
            if (windowAnswer)
                return windowAnswer(ids);
            return ModelAnswer::reply(topicsAnswer(ids, topicTitles));
        }
        return ModelAnswer::reply(QStringLiteral(R"({"title":"发布计划","summary":"团队确认了发布日期。"})"));
    }

    // A finished meeting record with three sentences, shown on the workbench.
    Store shownMeeting(const QString& text = kMeeting)
    {
        Store store = finishedSession(text);
        shownView();
        bindToView(store);
        navigation.setPage(WorkbenchPage::workspace);
        test::owners(viewModel).insights().liveInsightsSwitched(true);
        settle();
        return store;
    }

    LongSessionInsightsPanel& insights() const { return *view->recordPage()->insightsPanel(); }
    // The shown widget of that name (a replaced one may wait for deletion).
    template <class T = QWidget> T* named(const QString& name) const
    {
        for (T* widget : insights().findChildren<T*>(name))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }
    // Whether the whole of `widget` lies inside the insight list's view.
    bool wholeInView(QWidget* widget) const
    {
        if (!widget || !widget->isVisible())
            return false;
        const QWidget* viewport = insights().findChild<QScrollArea*>(QStringLiteral("insights.list"))->viewport();
        const QRect where(widget->mapTo(viewport, QPoint()), widget->size());
        return viewport->rect().contains(where);
    }
    // Clicks a control of the panel as a person would.
    void click(QWidget* widget)
    {
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, std::min(widget->height() / 2, 20)));
        settle();
    }
    // Starts the final insights from the panel: the chooser's "Meeting", or
    // "Extract insights" once a purpose is chosen; waits for the run.
    void extractFromThePanel()
    {
        if (QWidget* meeting = named(QStringLiteral("insights.chooser.meeting")))
            click(meeting);
        else
            click(named(QStringLiteral("insights.extract")));
        ASSERT_TRUE(waitUntil([&] { return !viewModel.insightGenerationInFlight(); }));
        settle();
    }
    QList<QWidget*> cards() const
    {
        QList<QWidget*> out;
        static const QRegularExpression card(QStringLiteral(R"(^insights\.card\.\d+$)"));
        for (QWidget* widget : insights().findChildren<QWidget*>(card))
            if (widget->isVisible())
                out.append(widget);
        // In the order the list shows them.
        std::sort(out.begin(), out.end(), [this](QWidget* a, QWidget* b) {
            return a->mapTo(&insights(), QPoint()).y() < b->mapTo(&insights(), QPoint()).y();
        });
        return out;
    }
    // No card is still fading in.
    bool cardsSettled() const
    {
        static const QRegularExpression row(QStringLiteral(R"(^insights\.row\.\d+$)"));
        const QList<QWidget*> rows = insights().findChildren<QWidget*>(row);
        return std::none_of(rows.begin(), rows.end(), [](QWidget* w) { return w->graphicsEffect() != nullptr; });
    }
    static QString fileText(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static inline const QString kMeeting = QStringLiteral("团队确认下周三发布第一版。测试下周一开始。预算还要再议。");

    // Before the server, so that they outlast its thread, which reads them
    // while it answers.
    std::mutex scriptLock;
    QStringList topicTitles { QStringLiteral("发布计划"), QStringLiteral("测试安排"), QStringLiteral("预算") };
    std::function<ModelAnswer(const QStringList& ids)> windowAnswer;
    FakeModelServer server;
    LongSessionPostMeetingAnalysisRun realAnalysis { LongSessionPostMeetingAnalysisRun::Dependencies {
        analysisRuns, environment, clock, boundPostMeetingAnalysisStages(environment, &analysisRuns) } };
};

} // namespace velmora::test
