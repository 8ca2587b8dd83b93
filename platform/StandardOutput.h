#pragma once

// For SOLVENNE_CAPTURE_FORMAT=raw: the frames take the program's standard output, and the
// console lines go to standard error instead. Returns a descriptor of the standard output as the
// program started (closed on exec); from then on descriptor 1 writes to standard error. A closed
// pipe then makes writes fail instead of ending the process with a signal. Throws
// std::runtime_error naming the switch when standard output is a terminal or is not open.
int divertStandardOutput();
