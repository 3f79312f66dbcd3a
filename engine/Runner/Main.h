#pragma once

// The entry point and its restart loop; returns the process exit code.
int TessarineMain(int argc, char** argv);
