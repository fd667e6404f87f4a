#pragma once

#include <unicode/uversion.h>

#include <memory>

class QTimeZone;

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace velmora {

// The ICU zone for a Qt zone. Named zones map by their IANA id; a zone ICU
// does not know (a fixed offset, or a system id missing from ICU's data)
// becomes a fixed zone with its current offset. An invalid zone is UTC.
std::unique_ptr<icu::TimeZone> makeIcuTimeZone(const QTimeZone& zone);

} // namespace velmora
