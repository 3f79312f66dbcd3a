// Builds a game data file from a text description.
int main() { return 0; }
