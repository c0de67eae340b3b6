#include "audio/device/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dravius::audio {

void raiseThreadPriority() noexcept {
    // A thread already real-time (SDL may make its own so) keeps what it has:
    // ours could be lower.
    int policy = SCHED_OTHER;
    sched_param current{};
    if (pthread_getschedparam(pthread_self(), &policy, &current) == 0 &&
        (policy == SCHED_FIFO || policy == SCHED_RR)) {
        return;
    }
    // A low real-time priority is enough to win over ordinary desktop work
    // while staying below the sound server's own threads. The kernel's
    // real-time throttling still bounds a runaway thread.
    sched_param param{};
    const int lowest = sched_get_priority_min(SCHED_FIFO);
    param.sched_priority = lowest > 0 ? lowest + 4 : 5;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return;
    // Not permitted: a better nice level for this thread only (Linux keeps
    // the nice value per thread). Failure leaves it as it was.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    (void)setpriority(PRIO_PROCESS, tid, -11);
}

}  // namespace dravius::audio
