# The public C64 test-program bench: every program of tests.txt through
# kolvo-run, several at a time, against the pass list. A listed program that
# fails is a regression; one that passes unlisted is named so the list grows.
add_executable(bench_runner ${CMAKE_CURRENT_SOURCE_DIR}/acceptance/tools/bench_runner.cpp)
kolvo_target_defaults(bench_runner)
target_link_libraries(bench_runner PRIVATE kolvo_frontend)

set(_bench_dir "$ENV{KOLVO_TESTDATA}/bench")
if(EXISTS "${_bench_dir}/tests.txt")
  cmake_host_system_information(RESULT _bench_jobs QUERY NUMBER_OF_LOGICAL_CORES)
  add_test(NAME bench
           COMMAND bench_runner --kolvo-run $<TARGET_FILE:kolvo-run> --bench "${_bench_dir}"
                   --pass-list "${CMAKE_CURRENT_SOURCE_DIR}/acceptance/bench_pass.txt"
                   --jobs ${_bench_jobs} --work "${CMAKE_BINARY_DIR}/bench-work"
                   --results "${CMAKE_BINARY_DIR}/bench-results.txt")
  set_tests_properties(bench PROPERTIES LABELS "acceptance;bench" TIMEOUT 3600 PROCESSORS ${_bench_jobs})
else()
  add_test(NAME bench.testdata-present
           COMMAND ${CMAKE_COMMAND} -E env sh -c
           "if [ \"$CI\" = true ]; then echo 'KOLVO_TESTDATA/bench missing' >&2; exit 1; else echo 'bench skipped: KOLVO_TESTDATA not set when configuring'; fi")
  set_tests_properties(bench.testdata-present PROPERTIES LABELS "acceptance;bench")
endif()
