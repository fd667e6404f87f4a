#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace velmora {

class VLSpinner;

// What the processing pill shows: the line (also its accessible name), a
// symbol before it or a spinner while work runs, and the symbol's tint.
struct ProcessingPillModel {
    enum class Tint { none, success, danger };

    QString text;
    std::optional<QString> systemImage;
    Tint tint = Tint::none;
    bool spinning = false;

    bool operator==(const ProcessingPillModel&) const = default;
};

namespace LongSessionProcessingPillRules {

using Outcome = LongSessionWorkbenchState::ProcessingPillOutcome;

// The running work as the pill reads it.
struct Work {
    StructureUIPhase structurePhase = StructureUIPhase::idle;
    int structureProgressCurrent = 0;
    int structureProgressTotal = 0;
    bool insightGenerationInFlight = false;
    int insightProgressCurrent = 0;
    int insightProgressTotal = 0;
};

// The percent of `current` out of `total`, clamped and rounded; none for a
// total of 0 or less.
std::optional<int> completionPercent(int current, int total);
// `base`, or with a total `base` · "N%".
QString progressText(const QString& base, int current, int total);
// An outcome shown wins over running work; structuring wins over
// extraction; none when nothing runs.
std::optional<ProcessingPillModel> model(std::optional<Outcome> outcome, const Work& work, AppLanguage language);

} // namespace LongSessionProcessingPillRules

// The small floating pill that follows the open record's AI work while the
// window shows another page: the work's name and percent with a spinner,
// then its success (for a moment) or failure. Pressing it goes back to the
// record. The host gives it a model; it draws and reports presses.
class LongSessionProcessingPill final : public QAbstractButton {
    Q_OBJECT

public:
    explicit LongSessionProcessingPill(std::function<AppLanguage()> language, QWidget* parent = nullptr);
    ~LongSessionProcessingPill() override;

    // Shows `model`. With none the pill keeps drawing the last one while
    // its layer fades out, and takes no press.
    void setModel(std::optional<ProcessingPillModel> model);
    const std::optional<ProcessingPillModel>& model() const { return m_model; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<AppLanguage()> m_language;
    std::optional<ProcessingPillModel> m_model;
    // What is drawn: the model, or the last one while the pill goes.
    std::optional<ProcessingPillModel> m_drawn;
    VLSpinner* m_spinner = nullptr;
};

} // namespace velmora
