// The store library's per-frame work; pending until the store glue is built.
#pragma once

void Steam_Update();
