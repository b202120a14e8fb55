// The signals that ask a tool to stop while it writes an output: SIGINT
// (Ctrl-C), SIGTERM and SIGHUP (a closed terminal). Once caught they no
// longer end the process at once; the tool sees interrupted(), stops, and
// its OutputFile removes the temporary, so that the old file stays and
// nothing is left beside it.
//
// On Windows (InterruptionWin32.cpp) a console control handler does the
// same for Ctrl-C, Ctrl-Break and the closing of the console. A write into
// a pipe that blocks is not cut short there: the tool stops after it.
#pragma once

namespace orvel {

// Catches the three signals, without SA_RESTART, so that a wait (for a
// FIFO's reader, say) or a write into a stream ends at the signal with
// EINTR instead of going on. A signal that was ignored when the tool
// started (by nohup, or for a job in the background of a script) stays
// ignored, as the one who started it asked. Also ignores SIGPIPE: a closed
// pipe or FIFO becomes a write error (EPIPE) with a message, not a silent
// death.
void catchInterruptions();

// True once one of the signals has arrived.
bool interrupted();

}  // namespace orvel
