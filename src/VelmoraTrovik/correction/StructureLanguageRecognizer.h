#pragma once

#include "VelmoraTrovik/correction/LanguageDetector.h"
#include "VelmoraTrovik/llm/StructureOutputSanitizer.h"

namespace velmora {

// The structure output checks' "English or Chinese?" question, answered by a
// language detector. The detector must outlive the operation.
StructureOutputSanitizer::LanguageRecognizer structureLanguageRecognizer(const LanguageDetector& detector);

} // namespace velmora
