# Runs the demo once with logs of its own and checks its exit code and the
# kinds of lines in its logs.
#   cmake -DEMULATOR=wine -DDEMO=.../wiretap_demo.exe -DWORK_DIR=... -P check_demo.cmake
set(main_log ${WORK_DIR}/demo-main.log)
set(thread_log ${WORK_DIR}/demo-thread.log)
file(REMOVE ${main_log} ${thread_log})

# The demo is a Windows program: it gets Windows paths (Wine maps Z: to /).
function(windows_path out path)
  if(EMULATOR)
    string(REPLACE "/" "\\" path "${path}")
    set(path "Z:${path}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
windows_path(main_arg ${main_log})
windows_path(thread_arg ${thread_log})

execute_process(COMMAND ${EMULATOR} ${DEMO} --log ${main_arg} --thread-log ${thread_arg}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 90)
message("${output}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the demo exited with ${status}\n${errors}")
endif()

# file(READ) hands the text over without its carriage returns; every line
# end must have had one: the file is as long as the text and one byte per
# line more.
foreach(which main thread)
  file(READ ${${which}_log} ${which}_text)
  file(SIZE ${${which}_log} size)
  string(LENGTH "${${which}_text}" length)
  string(REGEX MATCHALL "\n" ends "${${which}_text}")
  list(LENGTH ends lines)
  math(EXPR expected "${length} + ${lines}")
  if(NOT size EQUAL expected OR lines LESS 3)
    message(FATAL_ERROR "the ${which} thread's log does not end its ${lines} lines with CR LF (${size} bytes)")
  endif()
endforeach()
set(checks
  "main|^WIRETAP_DEMO INF: started process 0x[0-9A-F]+ trace on [0-9-]+ [0-9:]+\n"
  "main|\nWIRETAP_DEMO INF: connect\\([0-9]+, 127\\.0\\.0\\.1:[0-9]+, 16\\) returned 0\n"
  "main|\nWIRETAP_DEMO WRN: recv\\([0-9]+, 0x[0-9a-f]+, 64, 0\\) returned -1 \\[10035\\]\n"
  "main|\nWIRETAP_DEMO ERR: connect\\([0-9]+, 127\\.0\\.0\\.1:[0-9]+, 16\\) returned -1 \\[10061\\]\n"
  "main|\nWIRETAP_DEMO WRN: gethostbyname\\(\"wiretap-demo\\.invalid\"\\) returned NULL \\[110[0-9][0-9]\\]\n"
  "main|\nWIRETAP_DEMO INF: getservbyname\\(\"ftp\", \"tcp\"\\) returned 21 \\(ftp\\)\n"
  "main|\nWIRETAP_DEMO INF: WSAAsyncGetHostByName\\(0x[0-9a-f]+, 0x8001, \"localhost\", 0x[0-9a-f]+, 1024\\) returned 0x[0-9a-f]+\n"
  "main|\nWIRETAP_DEMO INF: stopped process 0x[0-9A-F]+ trace on [0-9-]+ [0-9:]+\n$"
  "thread|^WIRETAP_DEMO INF: started process 0x[0-9A-F]+ trace on "
  "thread|\nWIRETAP_DEMO INF: recvfrom\\([0-9]+, 0x[0-9a-f]+, 16, 0, 127\\.0\\.0\\.1:[0-9]+, 0x[0-9a-f]+\\) returned 4\n"
  "thread|\nWIRETAP_DEMO WRN: recvfrom\\([0-9]+, 0x[0-9a-f]+, 16, 0, 127\\.0\\.0\\.1:[0-9]+, 0x[0-9a-f]+\\) returned -1 \\[10035\\]\n"
  "thread|\nWIRETAP_DEMO INF: stopped process 0x[0-9A-F]+ trace on [0-9-]+ [0-9:]+\n$")
set(failed 0)
foreach(check ${checks})
  string(FIND "${check}" "|" bar)
  string(SUBSTRING "${check}" 0 ${bar} which)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${check}" ${bar} -1 pattern)
  if(NOT "${${which}_text}" MATCHES "${pattern}")
    message("missing from the ${which} thread's log: ${pattern}")
    set(failed 1)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the demo's logs lack lines")
endif()
