# Writes a help2man include with every sfxpack command's own --help text, so that the man page
# lists each command's options and cannot drift from the program. The commands are read from
# the overview's "Commands:" list.
#   cmake -DSFXPACK=<sfxpack> -DOUTPUT=<file.h2m> -P man_command_options.cmake
foreach(_required SFXPACK OUTPUT)
  if(NOT ${_required})
    message(FATAL_ERROR "man_command_options.cmake needs -D${_required}=...")
  endif()
endforeach()

function(sfx_help_text out)
  execute_process(COMMAND ${SFXPACK} ${ARGN} --help OUTPUT_VARIABLE _text RESULT_VARIABLE _code)
  if(NOT _code EQUAL 0)
    message(FATAL_ERROR "'sfxpack ${ARGN} --help' failed with exit code ${_code}")
  endif()
  set(${out} "${_text}" PARENT_SCOPE)
endfunction()

# The text as roff shown verbatim: backslashes escaped, hyphens as minus signs (the way options
# are set), and every line started with a zero-width \& so that none is read as a request.
function(sfx_roff_verbatim out text)
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REPLACE "\n" "\n\\&" text "${text}")
  set(${out} "\\&${text}\n" PARENT_SCOPE)
endfunction()

sfx_help_text(_overview)
string(REGEX MATCH "Commands:\n(( +[a-z]+ [^\n]*\n)+)" _list "${_overview}")
string(REGEX MATCHALL "\n +[a-z]+ " _names "\n${CMAKE_MATCH_1}")
if(NOT _names)
  message(FATAL_ERROR "no command list in 'sfxpack --help'")
endif()

set(_page "[COMMANDS]\nEach command's own \\fB\\-\\-help\\fR text, with its options.\n")
foreach(_name IN LISTS _names)
  string(STRIP "${_name}" _name)
  sfx_help_text(_usage ${_name})
  sfx_roff_verbatim(_usage "${_usage}")
  string(APPEND _page ".SS ${_name}\n.nf\n${_usage}.fi\n")
endforeach()
file(WRITE ${OUTPUT} "${_page}")
