# The index cache of libtracetext.
if(WIN32)
  # On the Win32 file layer under Wine, with the library's own sources.
  add_tracetext_test(win_cache_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/cache_win_test.cpp
            ${PROJECT_SOURCE_DIR}/src/library/recording.cpp
            ${PROJECT_SOURCE_DIR}/src/library/indexcache.cpp
    LIBS engine outputs files errors textcode)
  target_include_directories(win_cache_tests PRIVATE
    $<TARGET_PROPERTY:tracetext_library,INTERFACE_INCLUDE_DIRECTORIES>)
else()
  # Through the shared library itself, with the entry format compiled in as well, so that the
  # test can forge entries whose checksum holds.
  add_tracetext_test(library_cache_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/cache_test.cpp
            ${PROJECT_SOURCE_DIR}/src/library/indexcache.cpp
    LIBS tracetext_library engine files)
endif()
