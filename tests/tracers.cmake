# Tests of the value formatters and the tracers.
wiretap_add_test(formatters_test formatters_test.cpp HOST_ONLY)
wiretap_add_test(tracers_test tracers_test.cpp tracer_cases.cpp)
