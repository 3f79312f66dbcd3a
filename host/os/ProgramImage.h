// Whether an address lies in the program's own image: its code and its static
// data (the objects of file scope and the function-local statics), as opposed
// to the stack, the heap or another library's.
#pragma once

namespace host {

// True also where the system cannot tell.
bool Os_InProgramImage(const void* address);

}  // namespace host
