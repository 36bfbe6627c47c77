/*
 * Puts the calling thread under SCHED_FIFO at the enum's integer value, reporting whether pthread
 * accepted it.
 */
#include "core/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>

bool RaiseThreadPriority(TRealTimePriority Priority)
{
    sched_param param{};
    param.sched_priority = static_cast<int>(Priority);
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}
