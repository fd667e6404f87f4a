#pragma once

#include <QString>

namespace velmora {

// The content rules a cloud model gets for a personal recording (own
// dictation, lecture, talk, interview): keep every substantive point as its
// own claim-first card, keep speakers, pronouns and languages straight, and
// keep strength, scope and self-corrections exact. The personal cloud
// rolling mode and the personal merge step of the post-meeting analysis put
// it into their system prompts. Built once; any thread.
const QString& cloudPersonalContentInstructions();

} // namespace velmora
