// How many processors this process may run on: the default number of threads for the
// subtunes' checks and for the tunes of a batch.
#pragma once

namespace base {

// The processors the calling thread may run on (its affinity mask, which taskset, cgroups
// and container limits narrow), at least 1. The machine's count when the mask can't be
// read.
int usable_cores();

}  // namespace base
