# The smoke test of the real program, run as `cmake -P` in one of three steps (STEP):
#
#   snapshot  records what the program folder holds that a user edits (testcode.txt);
#   run       copies the program with what it needs (Help/, examples/) into a folder of its
#             own, then starts that copy under Xvfb with its own XDG config and data homes;
#   verify    fails when the program folder no longer holds what the snapshot recorded.
#
# The program folder is the one ./scripts/run.sh starts the workbench from, so a user's test
# text lives there: the tests read it, never write or delete it.
#
# Variables: STEP, PROGRAM (the built executable), WORK (the smoke test's own folder),
# XVFB_RUN and SCREENSHOT for the run step.
cmake_minimum_required(VERSION 3.25)

get_filename_component(program_dir "${PROGRAM}" DIRECTORY)
set(watched "${program_dir}/testcode.txt")
set(record "${WORK}/program-folder.snapshot")

function(describe out)
  if(EXISTS "${watched}")
    file(SHA256 "${watched}" hash)
    set(${out} "present ${hash}" PARENT_SCOPE)
  else()
    set(${out} "absent" PARENT_SCOPE)
  endif()
endfunction()

if(STEP STREQUAL "snapshot")
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}")
  describe(state)
  file(WRITE "${record}" "${state}")
elseif(STEP STREQUAL "run")
  set(copy "${WORK}/program")
  file(REMOVE_RECURSE "${copy}" "${WORK}/config" "${WORK}/data")
  file(MAKE_DIRECTORY "${copy}" "${WORK}/config" "${WORK}/data")
  file(COPY "${PROGRAM}" "${program_dir}/Help" "${program_dir}/examples" DESTINATION "${copy}")
  get_filename_component(name "${PROGRAM}" NAME)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=QT_QPA_PLATFORM
            XDG_CONFIG_HOME=${WORK}/config XDG_DATA_HOME=${WORK}/data
            ${XVFB_RUN} -a "${copy}/${name}" --smoke-test "${SCREENSHOT}"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the smoke run failed (${rc})")
  endif()
elseif(STEP STREQUAL "verify")
  file(READ "${record}" before)
  describe(after)
  if(NOT before STREQUAL after)
    message(FATAL_ERROR "${watched} changed during the tests: ${before} -> ${after}")
  endif()
else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
