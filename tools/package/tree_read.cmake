# Sources of reading a package's layout and its files (list, extract, compare).
list(APPEND SFX_TREE_READ_SOURCES package_tree.cc tree_extract.cc tree_select.cc tree_compare.cc)
