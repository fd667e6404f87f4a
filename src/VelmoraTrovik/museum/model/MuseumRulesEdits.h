#pragma once

#include "VelmoraTrovik/museum/index/MuseumValues.h"

#include <QString>

#include <functional>

// The keyword edits the museum page hands to the model's change(): each
// changes a copy of the loaded rules in place and cannot fail.
namespace velmora::MuseumRulesEdits {

using Edit = std::function<void(MuseumRules&)>;

// Includes a keyword of the vocabulary list, or saves one from the keyword
// editor: stored enabled, not pending, not automatically selected.
Edit saveKeyword(MuseumKeyword keyword);
// Folds `sourceID` into `targetID`, then saves the target again when it is
// still in the rules.
Edit merge(QString sourceID, QString targetID);
// The first keyword with the id is switched off; no match changes nothing.
Edit disable(QString keywordID);
// Every record removed from the keyword comes back; an empty entry stays.
Edit restoreRecords(QString keywordID);
// Removes a record from a keyword.
Edit excludeRecord(QString keywordID, QString recordID);
// The include/exclude toggle of one keyword excerpt of a record.
Edit toggleRecord(QString keywordID, QString recordID, bool currentlyExcluded);
Edit setDiscoversKeywords(bool discovers);
Edit setIncludesVerbs(bool includes);
Edit deleteKeyword(QString keywordID);

} // namespace velmora::MuseumRulesEdits
