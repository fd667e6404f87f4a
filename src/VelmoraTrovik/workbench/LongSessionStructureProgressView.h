#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace velmora {

// The card that shows a running transcript clean-up: a spinner, the title,
// the percentage of chunks done and a thin bar. Its three inputs are the
// chunks done, the chunks in all and the interface language; with a total
// of 0 or less it shows no percentage and an empty bar. The bar's fill moves
// to a new fraction in 0.25 s, eased out, on `clock`.
//
// Thread rule: main thread only. `clock` outlives the card.
class LongSessionStructureProgressView final : public QWidget {
    Q_OBJECT

public:
    LongSessionStructureProgressView(Clock& clock, AppLanguage language, QWidget* parent = nullptr);

    void setProgress(int current, int total, AppLanguage language);

    // The one accessible element of the card: its title, and the detail
    // text (empty while the total is below 1).
    QString accessibleTitle() const;
    QString accessibleValue() const;
    // Done out of total within 0…1; none while the total is 0 or less.
    std::optional<double> fraction() const;
    // The fill's width on a track `trackWidth` wide at the current moment
    // of its animation.
    double fillWidth(double trackWidth) const;

private:
    void refreshTexts();
    double shownFraction() const;
    void scheduleFrame();

    Clock& m_clock;
    int m_current = 0;
    int m_total = 0;
    AppLanguage m_language;
    QList<QLabel*> m_titles;
    QList<QLabel*> m_details;
    QWidget* m_track = nullptr;
    double m_fromFraction = 0;
    double m_toFraction = 0;
    std::optional<Clock::TimePoint> m_animationStart;
    std::optional<Clock::CallId> m_frame;
};

} // namespace velmora
