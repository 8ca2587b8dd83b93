#include "platform/EndRequest.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t requested = 0;

void onSignal(int) {
  requested = 1;
}

} // namespace

void endOnSignals() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // The first signal only asks; the handler is then reset, so a second one ends the process.
  // Calls it interrupts start again (a console write must not fail for it); the frame loop sees
  // the request at the end of the frame.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool endRequested() {
  return requested != 0;
}
