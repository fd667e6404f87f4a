#pragma once

#include "VelmoraTrovik/museum/reading/MuseumReadingPresentation.h"
#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"
#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"

#include <QWidget>

class QVBoxLayout;

namespace velmora {

class MuseumReadingPanel;
class MuseumRoundedBox;

// The keyword's terms in a viewpoint text, as coloured runs.
QList<QTextLayout::FormatRange> museumHighlightRuns(const QString& text, const MuseumKeyword& keyword, const QColor& color);

// One record's row in the reading panel: its editorial card and, in time
// order, the time rail beside it. Kept by record id while the record is
// shown; its card is redrawn only when something it shows changed.
class MuseumReadingCardRow final : public QWidget {
    Q_OBJECT

public:
    MuseumReadingCardRow(MuseumReadingPanel& panel, const QString& recordID, QWidget* parent);
    ~MuseumReadingCardRow() override;

    QString recordID() const { return m_recordID; }
    // Shows the card as the panel's state has it now.
    void update(const MuseumReadingCard& card, bool showsProjectBadge, bool roomy, bool timeline);
    // How many times the card was drawn anew.
    int buildCount() const { return m_builds; }
    MuseumRoundedBox* card() const { return m_card; }
    bool isTimeline() const { return m_timeline; }
    // The row's height at `width`, measured again only after the card was
    // drawn anew or restyled.
    int heightAt(int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Shown;
    void build();
    void applyOutline();
    QWidget* viewpointsBlock(QWidget* parent);
    QWidget* passageBlock(QWidget* parent);
    QWidget* sourceRow(QWidget* parent);
    QWidget* viewpointItem(int index, const MuseumReadingInsight& item, QWidget* parent);
    QWidget* seedActionRow(const MuseumReadingInsight& item, QWidget* parent);
    void fillCardActions(class QMenu& menu);

    MuseumReadingPanel& m_panel;
    QString m_recordID;
    MuseumReadingCard m_cardValue;
    bool m_showsProjectBadge = false;
    bool m_roomy = false;
    bool m_timeline = false;
    bool m_focused = false;
    std::unique_ptr<Shown> m_shown;
    QVBoxLayout* m_layout;
    MuseumRoundedBox* m_card = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_sourceRow = nullptr;
    int m_builds = 0;
    int m_measuredWidth = -1;
    int m_measuredHeight = 0;
};

} // namespace velmora
