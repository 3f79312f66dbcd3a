// The window stand-in.
