#pragma once

namespace tkw {

// Makes a write past the file size limit (ulimit -f) fail with EFBIG, which the run reports as
// the item's failure, instead of the kernel's SIGXFSZ killing the program without a word in the
// middle of a backup or restore. Called once at start-up, before any thread is made.
void IgnoreFileSizeSignal();

}  // namespace tkw
