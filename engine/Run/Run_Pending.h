// What of this folder waits on other modules: Run_Pending.cpp holds the body of
// the screenshot command (declared in Run_Command.h) until the PNG writer exists.
#pragma once

#include "Run/Run.h"
#include "Run/Run_GameSave.h"

