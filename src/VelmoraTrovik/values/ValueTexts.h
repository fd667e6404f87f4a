#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

// The display names and messages of the stored values, in the interface
// language.
namespace velmora::ValueTexts {

// Recognition engines (DeliveryEngine).
QString qwen3AsrEngine(AppLanguage language);
QString whisperEngine(AppLanguage language);
// Linux has no platform recogniser; the stored value stays, the label names
// the system.
QString systemEngine(AppLanguage language);

// Whisper model tiers.
QString whisperSmall(AppLanguage language);
QString whisperMedium(AppLanguage language);
QString whisperLargeV3Turbo(AppLanguage language);
QString whisperLargeV3(AppLanguage language);

// Qwen3-ASR model variants.
QString qwenFull(AppLanguage language);
QString qwenQ4(AppLanguage language);
QString qwenB06Q4(AppLanguage language);

// Long-session languages (LongSessionLanguage).
QString chineseSessionLanguage(AppLanguage language);
QString englishSessionLanguage(AppLanguage language);
QString mixedSessionLanguage(AppLanguage language);

// The language of the fixed form a refusal carries as its error text; the
// text is worded in the interface language when it is shown.
inline constexpr AppLanguage kCarriedRefusalLanguage = AppLanguage::zhCN;

// Why a cloud structure endpoint over plain HTTP is refused. The refusal
// carries the kCarriedRefusalLanguage form.
QString cloudHttpsRequired(AppLanguage language);

} // namespace velmora::ValueTexts
