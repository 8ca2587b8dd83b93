#pragma once

// Ctrl-C (SIGINT) and SIGTERM end the run the way Escape does: the frame loop finishes its pass,
// the device goes idle and everything the program made (its temporary files, the pipeline cache)
// is released, saved or removed, with exit code 0. A second signal of either kind, while that
// ending takes its time, ends the process at once, as without a handler.
void endOnSignals();

// True once a signal of endOnSignals() has arrived.
bool endRequested();
