# Sources of the build's tree inputs (folders, patterns, SRC=DEST, exclusions).
list(APPEND SFX_TREE_INPUT_SOURCES tree_inputs.cc folder_tree.cc path_pattern.cc)
