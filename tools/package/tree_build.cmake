# Sources of the builder's plan of entries and the layout it writes.
list(APPEND SFX_TREE_BUILD_SOURCES file_range_input.cc payload_plan.cc store_rule.cc)
