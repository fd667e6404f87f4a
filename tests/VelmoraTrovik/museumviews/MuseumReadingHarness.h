/*
 * Holds a reading panel together with the inputs and callbacks a page would give it, so tests can
 * act on the panel and watch what it reports. A test changes inputs and calls publish(); in the
 * other direction the panel's callbacks record what happened, and the focus ones write back to
 * inputs and publish at once. That closes the loop in which a scroll reports a focus and the focus
 * returns as an input. fixtureCards() supplies records whose ids, folders and viewpoint counts
 * follow from their index.
 */
#pragma once

#include "MuseumViewsTestSupport.h"

#include "VelmoraTrovik/museum/reading/MuseumReadingCards.h"
#include "VelmoraTrovik/museum/reading/MuseumReadingPanel.h"

#include "support/FakeClock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <memory>
#include <vector>

namespace velmora::viewstest {

// Stands in for the museum page around a reading panel: focusing a record
// makes it the focused one and, when asked to scroll, raises the revision.
struct ReadingHarness {
    struct Focus {
        QString id;
        bool scroll;
        // Lets tests compare whole lists of reports, order included.
        bool operator==(const Focus&) const = default;
    };
    struct Seed {
        QString recordID;
        QString point;
        MuseumSeedAction action;
    };

    // The callbacks capture this, so a harness has to stay where it was built and must not be
    // moved.
    explicit ReadingHarness(QList<MuseumReadingCard> cards,
        MuseumViewContext context = { AppLanguage::zhCN, VLAppearance::light, false },
        QSize size = { 900, 640 }, MuseumThinkingChainCoordinator* coordinator = nullptr)
    {
        inputs.topic.keyword.id = QStringLiteral("k1");
        inputs.topic.keyword.name = QStringLiteral("缓存");
        inputs.topic.keyword.colorSlot = 2;
        inputs.cards = std::move(cards);
        inputs.folders = { QStringLiteral("工作"), QStringLiteral("生活") };
        inputs.chainCoordinator = coordinator;
        MuseumReadingPanel::Callbacks callbacks;
        // The report is recorded before the inputs go back, so a report caused by that publish
        // would follow it in the list. The revision goes up only when scrolling was asked for;
        // otherwise the panel gets a new focused id and must stay where it is.
        callbacks.onFocus = [this](const QString& id, bool scroll) {
            focusReports.push_back({ id, scroll });
            inputs.focusedID = id;
            if (scroll)
                ++inputs.scrollRevision;
            panel->setInputs(inputs);
        };
        callbacks.onClose = [this] { ++closes; };
        callbacks.onOpen = [this](const MuseumSource& source) { opened.append(source.id); };
        callbacks.onExclude = [this](const QString& id) { excluded.append(id); };
        callbacks.onDeleteKeyword = [] {};
        callbacks.onExpandConnections = [] {};
        callbacks.onSetPathStart = [] {};
        callbacks.onSeedAction = [this](const MuseumSource& source, const MuseumReadingInsight& item, MuseumSeedAction action) {
            seeds.push_back({ source.id, item.point, action });
        };
        callbacks.onRunTopicChain = [this] { ++chainRuns; };
        callbacks.onExtendTopicChain = [] {};
        callbacks.onSelectChainMaterial = [this](const MuseumChainMaterial& material) {
            // The page focuses and locates the material's record.
            selected.append(material.id);
            focusReports.push_back({ material.sourceID, true });
            inputs.focusedID = material.sourceID;
            // Raised on every selection, so choosing the same material twice scrolls to its record
            // twice.
            ++inputs.scrollRevision;
            panel->setInputs(inputs);
        };
        panel = std::make_unique<MuseumReadingPanel>(inputs, callbacks, context, clock, quotes, dates);
        panel->resize(size);
    }

    void publish() { panel->setInputs(inputs); }

    QScrollBar* bar() const { return panel->scrollArea()->verticalScrollBar(); }

    // One wheel notch down (positive) or up on the reading area.
    void wheel(int notches)
    {
        QWidget* viewport = panel->scrollArea()->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        for (int step = 0; step < std::abs(notches); ++step) {
            // Qt counts 120 per wheel notch, and a negative value scrolls down: wheel(3) sends
            // three events of -120.
            QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, notches > 0 ? -120 : 120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &event);
        }
    }

    template <class T = QAbstractButton> T* find(const QString& name) const
    {
        for (T* widget : panel->findChildren<T*>(name)) {
            // Skips widgets that are hidden inside the panel. The test is relative to the panel,
            // so it also works before the panel itself is shown.
            if (widget->isVisibleTo(panel.get()))
                return widget;
        }
        return nullptr;
    }

    test::FakeClock clock;
    MuseumReadingQuoteMemo quotes;
    // A fixed zone keeps the dates in the texts the same on every machine.
    MuseumReadingDates dates { QTimeZone::utc() };
    MuseumReadingPanel::Inputs inputs;
    // Declared after the clock, quotes and dates it is built with, so it is destroyed before them.
    std::unique_ptr<MuseumReadingPanel> panel;
    std::vector<Focus> focusReports;
    std::vector<Seed> seeds;
    QStringList opened;
    QStringList excluded;
    QStringList selected;
    int closes = 0;
    int chainRuns = 0;
};

// Twelve records in two folders, a day apart, with two or three viewpoints.
inline QList<MuseumReadingCard> fixtureCards(int count = 12)
{
    QList<MuseumReadingCard> cards;
    for (int index = 0; index < count; ++index) {
        // Index 0, 3, 6 and 9 go to 生活 and the rest to 工作. Even indexes get two viewpoints and odd
        // ones three, so four cards hold 2 + 3 + 2 + 3 = 10. Ids are padded to two digits, from
        // r00, while titles count from 1.
        MuseumReadingCard record = card(QStringLiteral("r%1").arg(index, 2, 10, QLatin1Char('0')),
            index % 3 == 0 ? QStringLiteral("生活") : QStringLiteral("工作"), 2 + index % 2, 0, at(4, 1 + index));
        record.source.title = QStringLiteral("缓存讨论第%1次").arg(index + 1);
        cards.append(record);
    }
    return cards;
}

} // namespace velmora::viewstest
