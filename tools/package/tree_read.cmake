# Sources of reading a package's layout and its files (list, extract, compare).
list(APPEND SFX_TREE_READ_SOURCES)
