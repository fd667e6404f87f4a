/*
 * Compares the stored short and long model selections with what is installed and clears those
 * whose model is gone. resolve only computes a report. The AppSettings methods do the writing: one
 * acts on that report, the other clears selections that match a model about to be downloaded.
 */
#include "VelmoraTrovik/settings/StructureLocalModelHeal.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/settings/AppSettings.h"

namespace velmora {

StructureLocalModelHeal::Report StructureLocalModelHeal::resolve(const QString& shortModel,
    const QString& longModel, const std::function<bool(const QString&)>& isInstalled)
{
    // The changed flag means "cleared", not "differs from the stored text". With "a" installed, "
    // a " gives "a" and false; if it is not installed, the result is empty and true. A blank
    // selection stays empty and false.
    const auto heal = [&](const QString& stored, QString& model, bool& changed) {
        model = TextTrimming::trimmedWhitespacesAndNewlines(stored);
        changed = !model.isEmpty() && !isInstalled(model);
        if (changed)
            model.clear();
    };
    Report report;
    heal(shortModel, report.shortModel, report.shortChanged);
    heal(longModel, report.longModel, report.longChanged);
    return report;
}

StructureLocalModelHeal::Report AppSettings::healMissingLocalStructureModels(
    const std::function<bool(const QString&)>& isInstalled)
{
    const StructureLocalModelHeal::Report report = StructureLocalModelHeal::resolve(
        structureLocalHTTPModel(), longSessionStructureLocalHTTPModel(), isInstalled);
    // A kept selection is not written back, so its stored spelling stays.
    if (report.shortChanged)
        setStructureLocalHTTPModel(report.shortModel);
    if (report.longChanged)
        setLongSessionStructureLocalHTTPModel(report.longModel);
    return report;
}

void AppSettings::clearConfirmedMissingLocalModelBeforeDownload(const QString& model, bool confirmedMissing,
    const std::function<bool(const QString& stored, const QString& requested)>& modelNamesMatch)
{
    // An unknown availability (the catalog could not be read) proves nothing.
    if (!confirmedMissing)
        return;
    // The two selections are tested separately, so one download can clear both. The matcher also
    // receives empty stored names.
    if (modelNamesMatch(structureLocalHTTPModel(), model))
        setStructureLocalHTTPModel(QString());
    if (modelNamesMatch(longSessionStructureLocalHTTPModel(), model))
        setLongSessionStructureLocalHTTPModel(QString());
}

} // namespace velmora
