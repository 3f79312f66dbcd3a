// Built-in family services used before those families exist; each family
// replaces these definitions when it lands.
#pragma once

// Adds the operating-system constants (after the other built-in constants).
void OS_RegisterConstants(bool newModel);

