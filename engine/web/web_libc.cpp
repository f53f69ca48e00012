// What glibc has and the browser's C library lacks: the kernel's random numbers (the
// browser's generator instead) and the processor calls (a page does not choose or know
// the core it runs on, so there is none to name and no affinity to set).
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

extern "C" {

ssize_t getrandom(void* buffer, size_t length, unsigned) {
    const size_t n = length < 256 ? length : 256;  // getentropy's most; callers loop
    if (getentropy(buffer, n) != 0) return -1;
    return static_cast<ssize_t>(n);
}

int sched_getcpu(void) {
    errno = ENOSYS;
    return -1;
}

int sched_getaffinity(pid_t, size_t, cpu_set_t*) {
    errno = ENOSYS;
    return -1;
}

int pthread_setaffinity_np(pthread_t, size_t, const cpu_set_t*) { return ENOSYS; }

int __sched_cpucount(size_t size, const cpu_set_t* set) {
    int count = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(set);
    for (size_t i = 0; i < size; ++i) count += __builtin_popcount(p[i]);
    return count;
}

}  // extern "C"
