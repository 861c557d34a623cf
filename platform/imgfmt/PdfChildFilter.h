// The PDF drawing process's bounds on what it may ask of the system, set
// once it holds its document and before it reads a byte of it.
#pragma once

namespace ztimg {

// From now on this process can start no process (nor a thread that is not
// its own), open no socket, open no file for writing nor change one by its
// name, make no memory file or shared memory, change no resource limit,
// signal or trace no other process, and use no interface that would do
// these around the filter (io_uring, user namespaces). A refused call fails
// with EPERM (ENOSYS where the C library then falls back to a call that is
// checked), so a library that copes with a refusal goes on. False when the
// filter cannot be set: the process must then read nothing.
bool boundSystemCalls();

} // namespace ztimg
