cmake_minimum_required(VERSION 3.25)
# Installs the build tree into a scratch prefix, then builds and runs the consumer against it twice:
# as a CMake project through find_package, and as a plain compiler call with pkg-config's flags.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
# Runs a command and stops the test when it fails; its standard output goes into `out`.
function(run_step out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "step failed (${rc}): ${ARGN}\n${text}\n${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
# A sanitized library only loads into a sanitized program.
set(sanitize)
if(SANITIZE)
  set(sanitize -fsanitize=address,undefined)
endif()

run_step(ignored ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(ENV{LD_LIBRARY_PATH} "${prefix}/${LIBDIR}:$ENV{LD_LIBRARY_PATH}")

run_step(ignored ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix}
         -DCMAKE_BUILD_TYPE=${BUILD_TYPE} "-DCMAKE_CXX_FLAGS=${sanitize}" "-DCMAKE_EXE_LINKER_FLAGS=${sanitize}")
run_step(ignored ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run_step(ignored ${WORK_DIR}/build/consumer)

# As a Makefile would build it: c++ -std=c++20 main.cpp $(pkg-config --cflags --libs halvane), the
# version macros from the version the .pc file gives.
set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
run_step(ignored pkg-config --validate halvane)
run_step(ignored pkg-config --static --libs halvane)  # every private dependency resolves
run_step(version pkg-config --modversion halvane)
run_step(flags pkg-config --cflags --libs halvane)
# The compile flags carry only what the public headers need: no include folder or definition that
# only a private dependency's package gives.
run_step(public_cflags pkg-config --cflags fmt spdlog nlohmann_json)
separate_arguments(public_cflags UNIX_COMMAND "${public_cflags}")
run_step(cflags pkg-config --cflags halvane)
separate_arguments(cflags UNIX_COMMAND "${cflags}")
if(NOT PRIVATE_PACKAGES)
  message(FATAL_ERROR "no private packages given to check the compile flags against")
endif()
foreach(package IN LISTS PRIVATE_PACKAGES)
  run_step(private_cflags pkg-config --cflags ${package})
  separate_arguments(private_cflags UNIX_COMMAND "${private_cflags}")
  foreach(flag IN LISTS private_cflags)
    if(flag IN_LIST cflags AND NOT flag IN_LIST public_cflags)
      message(FATAL_ERROR "pkg-config --cflags halvane carries ${flag} of the private dependency ${package}: ${cflags}")
    endif()
  endforeach()
endforeach()
separate_arguments(flags UNIX_COMMAND "${flags}")
string(REPLACE "." ";" parts "${version}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
run_step(ignored ${CXX} -std=c++20 ${sanitize} -DPACKAGE_VERSION_MAJOR=${major} -DPACKAGE_VERSION_MINOR=${minor}
         -DPACKAGE_VERSION_PATCH=${patch} -DPACKAGE_VERSION="${version}" ${CONSUMER_DIR}/main.cpp
         ${CONSUMER_DIR}/helpers.cpp ${flags}
         -o ${WORK_DIR}/consumer_pkg_config)
run_step(ignored ${WORK_DIR}/consumer_pkg_config)
