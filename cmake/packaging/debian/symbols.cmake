# Writes the Debian symbols file of a shared library from the symbols it exports: each with the
# version of the library that first had it, which its symbol version names (TRACETEXT_1 is 1.0.0,
# TRACETEXT_1.2 would be 1.2.0), so that a program using only older functions depends on no
# newer package than it needs.
# Usage: cmake -DREADELF=... -DLIBRARY=... -DSONAME=... -DPACKAGE=... -DDEV_PACKAGE=...
#              -DOUTPUT=... -P symbols.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${READELF} --dyn-syms --wide ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" rows "${table}")
set(entries "")
set(nodes "")
foreach(row IN LISTS rows)
  # Num: Value Size Type Bind Vis Ndx Name: the defined global symbols.
  if(NOT row MATCHES "^ *[0-9]+: +[0-9a-f]+ +[0-9]+ +[A-Z]+ +(GLOBAL|WEAK) +[A-Z]+ +([0-9]+|ABS) +([^ ]+)$")
    continue()
  endif()
  set(name ${CMAKE_MATCH_3})
  if(name MATCHES "^([^@]+)@@?(.+)$")
    list(APPEND entries "${CMAKE_MATCH_1}@${CMAKE_MATCH_2}")
    list(APPEND nodes ${CMAKE_MATCH_2})
  else()
    # A version's own symbol, or one without a version.
    list(APPEND entries "${name}")
  endif()
endforeach()
list(REMOVE_DUPLICATES nodes)

set(lines "")
foreach(entry IN LISTS entries)
  if(entry IN_LIST nodes)
    set(entry "${entry}@${entry}")
  endif()
  if(NOT entry MATCHES "@(.+)$")
    message(FATAL_ERROR "${LIBRARY} exports ${entry} without a version: the version script lacks it")
  endif()
  if(NOT CMAKE_MATCH_1 MATCHES "^TRACETEXT_([0-9]+)(\\.([0-9]+))?$")
    message(FATAL_ERROR "${entry}: a version named otherwise than TRACETEXT_MAJOR[.MINOR]")
  endif()
  set(minor 0)
  if(CMAKE_MATCH_3)
    set(minor ${CMAKE_MATCH_3})
  endif()
  list(APPEND lines " ${entry} ${CMAKE_MATCH_1}.${minor}.0")
endforeach()
list(SORT lines)
list(JOIN lines "\n" lines)
file(WRITE ${OUTPUT}.new "${SONAME} ${PACKAGE} #MINVER#\n* Build-Depends-Package: ${DEV_PACKAGE}\n${lines}\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
