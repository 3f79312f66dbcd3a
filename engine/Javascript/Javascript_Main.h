// State of the standard-object runtime that the rest of the engine reads.
#pragma once

class KTObjectBase;

// The innermost scope object of running standard-object code, or none.
extern KTObjectBase* JS_ScopeChain;
