#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/values/StructureMode.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// One text to structure and what the model needs to know about it.
struct StructureRequest {
    QString transcript;
    StructureMode mode;
    // No default: whoever asks says which language the answer is for.
    AppLanguage language;
    QStringList glossary;
    QStringList hotwords;
    bool weakASRRepair = false;
    std::optional<QString> transcriptLanguageHint;

    bool operator==(const StructureRequest&) const = default;
};

} // namespace velmora
