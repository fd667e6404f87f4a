#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/app/IntentPrompt.h"

namespace velmora {

class Error;

// Turns a failed dictation start, or a failure message of the dictation
// coordinator, into the start-failure sheet's prompt. No side effects; any
// thread. The prompt's texts are in `language`.
namespace IntentPromptMapper {

IntentPrompt map(const Error& error, AppLanguage language);
IntentPrompt map(const QString& message, AppLanguage language);

} // namespace IntentPromptMapper

} // namespace velmora
