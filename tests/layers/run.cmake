# Runs the layer check on a small tree with known arrows up and compares its report: each upward
# include named once, the allowed exception and the includes that follow the layers not named, exit 1.
execute_process(COMMAND ${CHECK} ${TREE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected
"include/halvane/core/parse.hpp: includes halvane/format/tables.hpp (core must not include format)
src/analysis/returns.cpp: includes halvane/core/errors.hpp (analysis must not include core)
src/frame/table.cpp: includes halvane/core/fetchers.hpp (frame must not include core)
")
if(NOT rc EQUAL 1 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "check_layers on ${TREE} exited ${rc}:\n${out}${err}\nexpected exit 1 and:\n${expected}")
endif()
