// The compiled game: filled in by the game issues.
