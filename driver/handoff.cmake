# The hand-off to an installed product (no-op until the bridge call lands).
sfx_library(sfx_handoff SOURCES ${CMAKE_CURRENT_LIST_DIR}/handoff_stub.cc
            DEPS sfx_text sfx_run_flags)
