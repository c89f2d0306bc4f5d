# Compiles program.cpp against the library's public include folders, as a package user's build sees
# them (system folders), twice: keeping set_index's result must compile; dropping it must fail, with the
# discarded-result diagnostic as the only error.
function(compile out_rc out_text)
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -Wall -Wextra -Werror=unused-result ${ARGN}
                          ${include_flags} ${PROGRAM}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${out_rc} ${rc} PARENT_SCOPE)
  set(${out_text} "${out}${err}" PARENT_SCOPE)
endfunction()

# The compiler's own folders stay out, as CMake leaves them out (an -isystem /usr/include breaks the
# standard library's #include_next).
list(REMOVE_DUPLICATES INCLUDE_DIRS)
list(REMOVE_ITEM INCLUDE_DIRS ${IMPLICIT_DIRS})
set(include_flags)
foreach(dir IN LISTS INCLUDE_DIRS)
  list(APPEND include_flags -isystem ${dir})
endforeach()

compile(rc text)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "keeping the result does not compile (${rc}):\n${text}")
endif()

compile(rc text -DDISCARD)
string(REPLACE ";" "," flat "${text}")  # one list item per error line
string(REGEX MATCHALL "[^\n]*error:[^\n]*" errors "${flat}")
list(LENGTH errors error_count)
if(rc EQUAL 0 OR NOT error_count EQUAL 1 OR NOT errors MATCHES "nodiscard" OR NOT errors MATCHES "unused-result"
   OR NOT text MATCHES "set_index")
  message(FATAL_ERROR "dropping the result should fail on the discarded-result diagnostic alone; "
                      "the compiler exited ${rc}:\n${text}")
endif()
