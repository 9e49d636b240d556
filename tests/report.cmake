# The tests of the log reader, wiretap report (cli/report/).
add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/report ${CMAKE_CURRENT_BINARY_DIR}/report)
