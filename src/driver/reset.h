// Putting the whole process back into its start-up state, for callers that run the
// pipeline many times in one process (the fuzz targets): the settings, the exit status,
// the image, both machines, and everything the analysis and the solver allocated.
#pragma once

namespace driver {

// Frees every arena, constraint and the status table, and sets every piece of process
// state that a run leaves behind to what it was when the process started.
void reset_process_state();

}  // namespace driver
