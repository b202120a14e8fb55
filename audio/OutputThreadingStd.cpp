#include "audio/OutputThreading.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

namespace orvel {

// The mutex and the condition variable live as long as the record; init,
// create and destroy only mark them in use, and a fresh event starts clear.
void OutputLock::init() { initialised = true; }
void OutputLock::destroy() { initialised = false; }
void OutputLock::enter() { mutex.lock(); }
void OutputLock::leave() { mutex.unlock(); }
bool OutputLock::tryEnter() { return mutex.try_lock(); }

bool WakeEvent::create() {
    {
        std::lock_guard<std::mutex> hold(mutex);
        signalled = false;
    }
    created = true;
    return true;
}

void WakeEvent::destroy() { created = false; }

void WakeEvent::signal() {
    {
        std::lock_guard<std::mutex> hold(mutex);
        signalled = true;
    }
    changed.notify_one();
}

void WakeEvent::wait(uint32_t milliseconds) {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return signalled; });
    signalled = false;
}

namespace {
// The thread keeps a sound device fed, so it asks for a better scheduling
// priority than the threads around it; without the right to raise it, it
// runs at normal priority.
constexpr int kRaisedNiceValue = -10;
}  // namespace

bool OutputThread::start(void (*body)(void*), void* argument) {
    try {
        thread = std::thread([body, argument] {
            // A name of its own, so that tools that list threads (top, /proc) tell it apart.
            pthread_setname_np(pthread_self(), "orvel-output");
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kRaisedNiceValue);
            body(argument);
        });
    } catch (const std::system_error&) {
        return false;
    }
    started = true;
    return true;
}

void OutputThread::join() {
    thread.join();
    started = false;
}

}  // namespace orvel
