# Run after a test executable is linked: lists its test cases and writes the CTest file that runs
# them in batches of whole suites, one process per batch.
#
#   cmake -D EXE=<executable> -D NAME=<target> -D OUT=<file> -D WORKDIR=<dir>
#         -D BATCH=<cases per batch> -D WEIGHT=<cost per case> -P TestBatches.cmake
#
# Every process of a sanitizer build pays a second or two for loading, registering its globals and
# checking for leaks at exit, more than most tests take; a batch pays it once for all its cases.
# Whole suites stay together, so a suite's fixtures and its own order stay as they were.
execute_process(COMMAND "${EXE}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${status}):\n${errors}${listing}")
endif()

# A suite line ends in "." (then maybe "  # TypeParam = ..."); its cases follow, indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
        list(APPEND suites "${suite}")
        set(count_${suite} 0)
    elseif(line MATCHES "^  [^ ]" AND DEFINED suite)
        math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
endforeach()

set(content "")
set(batch "")
set(cases 0)
set(total 0)
macro(flush_batch)
    if(batch)
        list(GET batch 0 first)
        list(GET batch -1 last)
        set(test_name "${NAME}.${first}")
        if(NOT first STREQUAL last)
            string(APPEND test_name "-${last}")
        endif()
        list(TRANSFORM batch APPEND ".*")
        list(JOIN batch ":" filter)
        math(EXPR cost "${cases} * ${WEIGHT}")
        string(APPEND content
            "add_test([==[${test_name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
            "set_tests_properties([==[${test_name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
            " TIMEOUT 1200 COST ${cost} LABELS gtest)\n")
        set(batch "")
        set(cases 0)
    endif()
endmacro()
foreach(suite IN LISTS suites)
    list(APPEND batch "${suite}")
    math(EXPR cases "${cases} + ${count_${suite}}")
    math(EXPR total "${total} + ${count_${suite}}")
    if(cases GREATER_EQUAL BATCH)
        flush_batch()
    endif()
endforeach()
flush_batch()
file(WRITE "${OUT}" "# ${total} test cases of ${NAME}\n${content}")
