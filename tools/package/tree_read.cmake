# Sources of reading a package's layout and its files (list, extract, compare).
if(WIN32)
  set(_tree_rename child_rename_win.cc)
else()
  set(_tree_rename child_rename_posix.cc)
endif()
list(APPEND SFX_TREE_READ_SOURCES package_tree.cc tree_extract.cc tree_select.cc tree_compare.cc ${_tree_rename})
