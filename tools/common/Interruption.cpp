/*
 * Turns a stop signal into a flag that the tool polls. The handler does nothing but set it, and
 * nothing clears it, so a late check still sees the signal.
 */
#include "tools/common/Interruption.h"

#include <csignal>
#include <initializer_list>

namespace orvel {

namespace {

volatile std::sig_atomic_t caught = 0;

void onSignal(int) { caught = 1; }

}  // namespace

void catchInterruptions() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        // With a null new action the call only queries, leaving an ignored signal untouched.
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

bool interrupted() { return caught != 0; }

}  // namespace orvel
