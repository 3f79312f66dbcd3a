// The data file writer.
