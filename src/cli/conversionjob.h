#pragma once

#include "cli/batch.h"
#include "cli/plan.h"

namespace tracetext {

// Converts one job; running out of memory is that job's failure, and the others go on.
TOutcome ConvertOrFail(const TJob& Job, const TBatch& Batch);

} // namespace tracetext
