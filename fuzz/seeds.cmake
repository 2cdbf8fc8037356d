# ctest's FuzzReplay.seeds: the generated seeds in a fresh folder.
#   cmake -DSEEDGEN=fuzz_seedgen -DDIR=folder -P seeds.cmake
file(REMOVE_RECURSE "${DIR}")
execute_process(COMMAND "${SEEDGEN}" "${DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzz_seedgen ${DIR} ended with ${rc}")
endif()
