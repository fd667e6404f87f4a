// Compile-time checks: a record's content cannot be made without naming the
// language its words are written in, in any of the forms that carry it.

#include "VelmoraTrovik/longsession/LongSessionArchiveHooks.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveWrite.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordContent.h"

#include <type_traits>

namespace velmora::test {
namespace {

template <class T>
concept madeWithoutLanguage = requires
{
    T {};
}
|| std::is_default_constructible_v<T>;

static_assert(!madeWithoutLanguage<LongSessionRecordContent>);
static_assert(!madeWithoutLanguage<LongSessionArchiveHooks::ArchiveWrite>);
static_assert(!madeWithoutLanguage<LongSessionRecordArchive::ArchiveRequest>);
static_assert(!madeWithoutLanguage<LongRecordSubmitter::Content>);
// Nor by a bare language slipping in where the record's language goes.
static_assert(!std::is_convertible_v<AppLanguage, LongSessionRecordLanguage>);
// The three forms carry the one content.
static_assert(std::is_base_of_v<LongSessionRecordContent, LongSessionArchiveHooks::ArchiveWrite>);
static_assert(std::is_base_of_v<LongSessionRecordContent, LongSessionRecordArchive::ArchiveRequest>);
static_assert(std::is_base_of_v<LongSessionRecordContent, LongRecordSubmitter::Content>);

} // namespace
} // namespace velmora::test
