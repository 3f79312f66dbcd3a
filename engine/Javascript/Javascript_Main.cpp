/*
 * Defines the shared scope pointer, which is null at start.
 */
#include "Javascript/Javascript_Main.h"

KTObjectBase* JS_ScopeChain = nullptr;
