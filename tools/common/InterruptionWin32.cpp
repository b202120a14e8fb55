// The interruptions of Interruption.h on Windows: a console control handler
// in place of the signals. Ctrl-C, Ctrl-Break and the closing of the console
// (or the end of the session) ask the tool to stop; the handler runs on a
// thread of its own, so the tool goes on to the next check of interrupted()
// and removes its temporary there. A closed console ends the process once
// the handler returns, so the handler waits for the tool a moment first.
#include "tools/common/Interruption.h"

#include <windows.h>

namespace orvel {

namespace {

volatile LONG caught = 0;

// How long a closing console waits for the tool to clean up: the system
// allows a handler some seconds before it ends the process anyway.
constexpr DWORD kCloseGraceMilliseconds = 2000;

BOOL WINAPI onControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        InterlockedExchange(&caught, 1);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        InterlockedExchange(&caught, 1);
        Sleep(kCloseGraceMilliseconds);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void catchInterruptions() { SetConsoleCtrlHandler(onControl, TRUE); }

bool interrupted() { return InterlockedCompareExchange(&caught, 0, 0) != 0; }

}  // namespace orvel
