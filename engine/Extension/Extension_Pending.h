// Extension packages: what the runner shell calls before the module exists.
#pragma once

bool Extension_Prepare();
