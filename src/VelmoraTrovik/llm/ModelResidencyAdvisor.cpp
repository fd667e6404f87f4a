/*
 * Judges whether a recogniser and a local structure model fit into memory together, and supplies
 * the size estimate and keep-alive parsing that surround such a judgement. The functions work from
 * their arguments and keep no state; only the size estimate touches the disk. decide returns a
 * verdict and neither loads nor releases a model itself.
 */
#include "VelmoraTrovik/llm/ModelResidencyAdvisor.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace velmora {

QString toString(StructureModelResidencyState state)
{
    // Without a default label the compiler can warn about an enumerator that has no text; the
    // return after the switch serves values outside the enumerators.
    switch (state) {
    case StructureModelResidencyState::residentReleasable:
        return QStringLiteral("residentReleasable");
    case StructureModelResidencyState::residentNotReleasable:
        return QStringLiteral("residentNotReleasable");
    case StructureModelResidencyState::notResident:
        return QStringLiteral("notResident");
    }
    return QStringLiteral("notResident");
}

QString payloadText(ModelResidencyDecision decision)
{
    switch (decision) {
    case ModelResidencyDecision::noActionFits:
        return QStringLiteral("fits");
    case ModelResidencyDecision::noActionUnknownInputs:
        return QStringLiteral("unknown-inputs");
    case ModelResidencyDecision::noActionNotAttributable:
        return QStringLiteral("not-attributable");
    case ModelResidencyDecision::releaseStructureModel:
        return QStringLiteral("release");
    case ModelResidencyDecision::deferStructureWarmup:
        return QStringLiteral("defer-warmup");
    }
    return QStringLiteral("unknown-inputs");
}

std::optional<quint64> ModelResidencyAdvisor::estimatedPeakResidentBytes(
    const QString& modelDirectory, double peakFactor)
{
    const QDir dir(modelDirectory);
    if (!QFileInfo(modelDirectory).isDir() || !dir.isReadable())
        return std::nullopt;
    quint64 total = 0;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        // QFileInfo follows links, so a linked model file counts with the size of its target.
        if (entry.isFile())
            total += static_cast<quint64>(std::max<qint64>(0, entry.size()));
    }
    // A zero sum means an unknown size, not a model that needs no memory. A NaN or infinite factor
    // must not reach the cast below, where the conversion to an integer would be undefined.
    if (total == 0 || !std::isfinite(peakFactor) || peakFactor <= 0)
        return std::nullopt;
    return static_cast<quint64>(static_cast<double>(total) * peakFactor);
}

std::optional<double> ModelResidencyAdvisor::parseKeepAliveSeconds(const QString& text)
{
    QString value = text.trimmed().toLower();
    if (value.isEmpty())
        return std::nullopt;
    double factor = 1;
    // At most one suffix is removed: "90m" gives 90 * 60 = 5400, while "1h30m" leaves "1h30",
    // which fails as a number.
    for (const auto& [suffix, seconds] : { std::pair { u'h', 3600.0 }, { u'm', 60.0 }, { u's', 1.0 } }) {
        if (value.endsWith(QChar(suffix))) {
            value.chop(1);
            factor = seconds;
            break;
        }
    }
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number) || number < 0)
        return std::nullopt;
    return number * factor;
}

ModelResidencyDecision ModelResidencyAdvisor::decide(const ModelResidencyInputs& in)
{
    // Zero stands for a figure that could not be found, so no verdict is built on it.
    if (in.gpuBudgetBytes == 0 || in.recognizerPeakBytes == 0)
        return ModelResidencyDecision::noActionUnknownInputs;
    // With a budget of 16, a recogniser of 4, 9 in use and 1 compressed, 14 are needed and that
    // fits. A loaded structure model gets no extra term, as it is part of the memory in use.
    const quint64 needed = in.recognizerPeakBytes + in.wiredBytes + in.compressedBytes;
    switch (in.structureState) {
    case StructureModelResidencyState::residentReleasable:
        if (in.gpuBudgetBytes >= needed)
            return ModelResidencyDecision::noActionFits;
        // A missing estimate and a zero one are alike: the shortage cannot then be put down to the
        // structure model.
        if (in.structureEstimateBytes.value_or(0) != 0)
            return ModelResidencyDecision::releaseStructureModel;
        return ModelResidencyDecision::noActionNotAttributable;
    case StructureModelResidencyState::residentNotReleasable:
        return in.gpuBudgetBytes < needed ? ModelResidencyDecision::noActionNotAttributable
                                          : ModelResidencyDecision::noActionFits;
    case StructureModelResidencyState::notResident:
        // A model not yet loaded is absent from the memory in use, so its estimate is added: 14 +
        // 5 = 19 exceeds 16 and the warm-up is deferred.
        return in.gpuBudgetBytes < needed + in.structureEstimateBytes.value_or(0)
            ? ModelResidencyDecision::deferStructureWarmup
            : ModelResidencyDecision::noActionFits;
    }
    return ModelResidencyDecision::noActionUnknownInputs;
}

} // namespace velmora
