#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// The Qwen speech model builds: full precision, 4-bit, and the small 4-bit one.
enum class QwenAsrModelVariant { full, q4, b06q4 };

inline constexpr std::array<QwenAsrModelVariant, 3> kAllQwenAsrModelVariants { QwenAsrModelVariant::full,
    QwenAsrModelVariant::q4, QwenAsrModelVariant::b06q4 };

// Raw values "full", "q4", "b06q4".
QString toString(QwenAsrModelVariant variant);
// Exact, case-sensitive match of a raw value.
std::optional<QwenAsrModelVariant> qwenAsrModelVariantFromString(const QString& raw);
// Lenient: trims, accepts the usual spellings of each build in any case, and
// gives `full` for nothing, blank or unknown text.
QwenAsrModelVariant parseQwenAsrModelVariant(const std::optional<QString>& text);

// The settings label, e.g. "Full 1.7B (default)".
QString displayName(QwenAsrModelVariant variant, AppLanguage language);
// Name of the model folder under "~/models". Not derived from the repository
// id: the 4-bit folders end in "-MLX-4bit", the full one has no suffix.
QString directoryName(QwenAsrModelVariant variant);
// The download's size as the model lists show it, e.g. "~1.5 GB".
QString downloadSizeText(QwenAsrModelVariant variant);
// The model-hub repository the variant is downloaded from.
QString repositoryID(QwenAsrModelVariant variant);
// Estimated size of the whole model folder in decimal bytes: for the
// free-space check and download progress, not an integrity value.
qint64 expectedDownloadBytes(QwenAsrModelVariant variant);

} // namespace velmora
