// The blocking calls of the program (reading a line, writing and flushing
// standard output, opening and reading a file) go through here, so that a
// signal ends each of them at once (base/interrupt.h), and a failure that comes
// with a signal is the signal. Also the calls that must finish once begun,
// whatever arrives: those that load and save the configuration file.
//
// Why a pipe and not only the recorded flag: a wait that checks the flag and
// then blocks in the kernel has a window between the two. A signal that lands
// there has been handled before the wait began, so it does not cut the wait
// short, and the run would sit at a prompt until a line is typed. Every wait
// here is a poll on the descriptor together with the handler's pipe, which
// stays readable from the first signal on, so the wait returns at once however
// late it begins; the pipe also wakes it when another thread (libcurl's
// resolver) took the signal. The call that follows a wait never blocks, or
// blocks only as briefly as the descriptor allows: a read of what is there, a
// write of no more than a pipe takes at once.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace pelko {

// Reads at most size bytes from fd once it has input: the count, 0 at the end
// of input, or -1 with errno set. Raises Interrupted when a signal has arrived,
// before the wait, during it, or by the time the read ended or failed.
ssize_t readInterruptibly(int fd, char* buf, size_t size);

// Writes some of the bytes (not none) once fd can take them: the count, or -1
// with errno set. Raises Interrupted as readInterruptibly does.
ssize_t writeInterruptibly(int fd, std::string_view bytes);

// Writes what fd takes at once, without waiting for more room; for the way out
// after a signal, when a reader that does not read must not hold the process.
// Returns the number of bytes written.
size_t writeWithoutWaiting(int fd, std::string_view bytes);

// Opens path like open(2), with a signal ending any wait: a named pipe opened
// for reading is waited on until its writer has written or gone away. Returns
// the descriptor, or -1 with errno set. Raises Interrupted.
int openInterruptibly(const char* path, int flags);

// The calls of the configuration file, which finish once begun, despite any
// signal (which the caller then honours): each returns as its system call
// does, -1 with errno set on failure. Writes all the bytes; flushes them to
// disk; opens like open(2); reads once like read(2); cuts to a length.
int writeAllToTheEnd(int fd, std::string_view bytes);
int syncToTheEnd(int fd);
int openToTheEnd(const char* path, int flags, mode_t mode = 0);
ssize_t readToTheEnd(int fd, char* buf, size_t size);
int truncateToTheEnd(int fd, off_t length);

}  // namespace pelko
