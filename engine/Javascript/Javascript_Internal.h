// The internal functions with at-sign names that compiled code and bytecode
// call for the language's literals and object features, registered for every
// game whether or not it uses the object runtime.
#pragma once

// Adds the internal functions to the built-in table in their fixed order;
// those whose runtime is not built yet keep their rows and report that they
// cannot be called.
void JS_RegisterInternalFunctions();
