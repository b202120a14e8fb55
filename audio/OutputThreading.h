// The output thread, its wake-up event and its lock, on the platform's own
// primitives: Win32 threads, an auto-reset event and a critical section on
// Windows; std::thread, a condition variable and a mutex elsewhere.
//
// Each is created and destroyed explicitly (as the Win32 objects are), so
// that the audio output can undo exactly what a failing open made.
#pragma once

#include <cstdint>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace orvel {

// Guards the output's position state and the fill.
struct OutputLock {
    bool initialised;

    void init();
    void destroy();
    void enter();
    void leave();
    bool tryEnter();  // true: entered (for checks from another thread)

#ifdef _WIN32
    CRITICAL_SECTION section;
#else
    std::mutex mutex;
#endif
};

// An auto-reset event, not signalled when created: signal() ends the current
// or next wait early, once.
struct WakeEvent {
    bool created;

    bool create();
    void destroy();
    void signal();
    // Returns when signalled (and clears the signal) or after `milliseconds`.
    void wait(uint32_t milliseconds);

#ifdef _WIN32
    HANDLE handle;
#else
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled;
#endif
};

// A thread that runs body(argument) at a raised priority.
struct OutputThread {
    bool started;

    // False when the thread cannot be created.
    bool start(void (*body)(void*), void* argument);
    // Waits until the thread has ended. Not to be called from the thread.
    void join();

#ifdef _WIN32
    HANDLE handle;
    DWORD id;
    void (*body)(void*);
    void* argument;
#else
    std::thread thread;
#endif
};

}  // namespace orvel
