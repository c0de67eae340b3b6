/*
 * Keeps, per thread, the stack of guards entered.
 */
#include "audio/snapshot.h"

namespace dravius::audio {

thread_local const ProcessingGuard* ProcessingGuard::stack_[ProcessingGuard::kMaxDepth];
// Counts on past kMaxDepth, so pops stay balanced.
thread_local int ProcessingGuard::depth_ = 0;

}  // namespace dravius::audio
