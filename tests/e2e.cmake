# End-to-end tests over the system's own Winsock (win32, run under Wine),
# and the load and fault tests of both builds.
wiretap_add_test(e2e_winsock_test e2e_winsock_test.cpp WIN32_ONLY LIBS ws2_32 user32)
wiretap_add_test(load_test load_test.cpp)
