// Input: what the runner shell calls before the module exists.
#pragma once

void IO_Init();
void IO_Stop();
