#pragma once
// fdatasync and fsync of the whole test program, in place of the C library's: they go through
// to the real ones unless a test asks the next calls to fail.

namespace vp::test {

// The next `times` syncs fail with `error` (an errno value); the ones after go through.
void FailNextSyncs(int error, int times);
// Syncs go through again.
void StopFailingSyncs();
// How many syncs were asked for since the program started.
int SyncCalls();

} // namespace vp::test
