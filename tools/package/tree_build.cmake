# Sources of the builder's plan of entries and the layout it writes, the check of what the
# stock setup will run, and the code signer's run (one file per platform).
list(APPEND SFX_TREE_BUILD_SOURCES file_range_input.cc payload_plan.cc run_check.cc store_rule.cc)
if(WIN32)
  list(APPEND SFX_TREE_BUILD_SOURCES signer_process_win.cc)
else()
  list(APPEND SFX_TREE_BUILD_SOURCES signer_process_posix.cc)
endif()
