#pragma once
/// What every program of the suite sets up for its process before anything else.

namespace platform {

/// Called first thing in every program's main (the command-line tools and the windows).
///
/// Ignores SIGXFSZ: a write past the file-size limit (`ulimit -f`) then fails with EFBIG
/// instead of killing the program, so a save reports "File too large", removes its
/// temporary file and leaves an existing file as it was.
void InitProcess();

}  // namespace platform
