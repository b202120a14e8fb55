/*
 * Wraps a critical section, an event handle and a thread handle. A successful init, create or
 * start must come before the object's other calls, and destroy or join gives the resource back.
 */
#include "audio/OutputThreading.h"

namespace orvel {

void OutputLock::init() {
    InitializeCriticalSection(&section);
    initialised = true;
}

void OutputLock::destroy() {
    DeleteCriticalSection(&section);
    initialised = false;
}

void OutputLock::enter() { EnterCriticalSection(&section); }
void OutputLock::leave() { LeaveCriticalSection(&section); }
// A critical section is recursive, so the thread that already holds it gets true here as well.
bool OutputLock::tryEnter() { return TryEnterCriticalSection(&section) != 0; }

bool WakeEvent::create() {
    // Auto-reset, not signalled, unnamed.
    handle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    created = handle != nullptr;
    return created;
}

void WakeEvent::destroy() {
    CloseHandle(handle);
    handle = nullptr;
    created = false;
}

void WakeEvent::signal() { SetEvent(handle); }
void WakeEvent::wait(uint32_t milliseconds) { WaitForSingleObject(handle, milliseconds); }

namespace {
DWORD WINAPI threadEntry(LPVOID parameter) {
    auto* thread = static_cast<OutputThread*>(parameter);
    thread->body(thread->argument);
    return 0;
}
}  // namespace

bool OutputThread::start(void (*threadBody)(void*), void* threadArgument) {
    // Both are stored before CreateThread, because the new thread may run threadEntry and read
    // them through `this` before that call returns. The record must not move until then.
    body = threadBody;
    argument = threadArgument;
    handle = CreateThread(nullptr, 0, threadEntry, this, 0, &id);
    if (!handle) return false;
    SetThreadPriority(handle, THREAD_PRIORITY_HIGHEST);
    started = true;
    return true;
}

void OutputThread::join() {
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
    handle = nullptr;
    started = false;
}

}  // namespace orvel
