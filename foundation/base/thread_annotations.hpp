// Clang's thread-safety analysis (-Wthread-safety): which mutex guards which member, and which
// functions take, give back or need which mutex. Under clang the macros are the analysis's
// attributes; under any other compiler they are nothing, so the code builds the same everywhere
// and the clang builds (scripts/test's last stage, scripts/fuzz) check it. A macro that another
// header defined first (a library's own annotations) is left as it is.
#pragma once

#if defined(__clang__)
#define CORVANE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define CORVANE_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (a mutex).
#ifndef CAPABILITY
#define CAPABILITY(x) CORVANE_THREAD_ANNOTATION(capability(x))
#endif
// A type whose objects hold a lock from construction to destruction.
#ifndef SCOPED_CAPABILITY
#define SCOPED_CAPABILITY CORVANE_THREAD_ANNOTATION(scoped_lockable)
#endif
// The member is read and written only with the mutex held.
#ifndef GUARDED_BY
#define GUARDED_BY(x) CORVANE_THREAD_ANNOTATION(guarded_by(x))
#endif
// What the pointer points at is read and written only with the mutex held.
#ifndef PT_GUARDED_BY
#define PT_GUARDED_BY(x) CORVANE_THREAD_ANNOTATION(pt_guarded_by(x))
#endif
// This mutex is taken before (after) those, never the other way round.
#ifndef ACQUIRED_BEFORE
#define ACQUIRED_BEFORE(...) CORVANE_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#endif
#ifndef ACQUIRED_AFTER
#define ACQUIRED_AFTER(...) CORVANE_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#endif
// The caller holds the mutex (exclusively, or at least shared).
#ifndef REQUIRES
#define REQUIRES(...) CORVANE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#endif
#ifndef REQUIRES_SHARED
#define REQUIRES_SHARED(...) CORVANE_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#endif
// The function takes the mutex and returns holding it / gives back a mutex the caller held.
#ifndef ACQUIRE
#define ACQUIRE(...) CORVANE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#endif
#ifndef RELEASE
#define RELEASE(...) CORVANE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#endif
// The function takes the mutex when it returns the given value.
#ifndef TRY_ACQUIRE
#define TRY_ACQUIRE(...) CORVANE_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#endif
// The caller must not hold the mutex: the function takes it itself.
#ifndef EXCLUDES
#define EXCLUDES(...) CORVANE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#endif
// The function checks at run time that the mutex is held; after it, the analysis assumes so.
#ifndef ASSERT_CAPABILITY
#define ASSERT_CAPABILITY(x) CORVANE_THREAD_ANNOTATION(assert_capability(x))
#endif
// The function returns a reference to the mutex.
#ifndef RETURN_CAPABILITY
#define RETURN_CAPABILITY(x) CORVANE_THREAD_ANNOTATION(lock_returned(x))
#endif
// The function is not analysed (say why where it is used).
#ifndef NO_THREAD_SAFETY_ANALYSIS
#define NO_THREAD_SAFETY_ANALYSIS CORVANE_THREAD_ANNOTATION(no_thread_safety_analysis)
#endif
