#pragma once

namespace velmora {

// Why a content was handed over to the records library
// (LongRecordSubmitter::Boundary). Apart from the submitter, so that what
// only names a boundary does not pull in the submitter.
enum class LongRecordSubmissionBoundary { leaveDocument, sourceFinalized, derivedCompleted };

} // namespace velmora
