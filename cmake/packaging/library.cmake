# How the library for other programs is installed: the shared library and its header, and on
# Linux what other builds find it by, a pkg-config file (tracetext.pc) and a CMake package
# (find_package(tracetext) gives the target tracetext::tracetext). Included by the library's
# CMakeLists.txt, whose target it installs.
set_target_properties(tracetext_library PROPERTIES EXPORT_NAME tracetext)

if(WIN32)
  # Its version and the messages' string table, as the programs have them.
  set(COPYRIGHT "${TRACETEXT_COPYRIGHT}")
  set(WIN_VERSION ${PROJECT_VERSION}.0)
  string(REPLACE "." "," WIN_VERSION_COMMAS ${WIN_VERSION})
  set(MESSAGES ${PROJECT_BINARY_DIR}/messages.rc)
  set(resources ${PROJECT_BINARY_DIR}/tracetext_library.rc)
  configure_file(${PROJECT_SOURCE_DIR}/data/windows/library.rc.in ${resources} @ONLY)
  target_sources(tracetext_library PRIVATE ${resources})
  set_source_files_properties(${resources} PROPERTIES OBJECT_DEPENDS ${MESSAGES})
  # The C++ runtime inside it, as in the programs: it needs no DLL beside it but the system's.
  target_link_options(tracetext_library PRIVATE -static)
  # The DLL beside the programs, where programs and the system's PATH search find it; its import
  # library and header in folders of their own. One component: the installer offers it as one.
  install(TARGETS tracetext_library
    RUNTIME DESTINATION . COMPONENT library
    ARCHIVE DESTINATION lib COMPONENT library
    PUBLIC_HEADER DESTINATION include COMPONENT library)
  return()
endif()

# Debian's split: the library with its SONAME link to run programs, the rest to build them.
install(TARGETS tracetext_library EXPORT tracetext
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tracetext)
install(EXPORT tracetext NAMESPACE tracetext:: FILE tracetextTargets.cmake
        DESTINATION ${package_dir} COMPONENT development)
include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tracetextConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/tracetextConfig.cmake INSTALL_DESTINATION ${package_dir})
# A build against 1.x takes any later 1.x, whose SONAME is the same.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/tracetextConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/tracetextConfig.cmake
              ${PROJECT_BINARY_DIR}/package/tracetextConfigVersion.cmake
        DESTINATION ${package_dir} COMPONENT development)

# The pkg-config file names the prefix installed to, which is known only when installing:
# `cmake --install --prefix` and CPack's /usr differ from the one configured. The rest is filled
# in now, the prefix by the installation.
set(TRACETEXT_PREFIX "@CMAKE_INSTALL_PREFIX@")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(TRACETEXT_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(TRACETEXT_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tracetext.pc.in ${PROJECT_BINARY_DIR}/package/tracetext.pc.in @ONLY)
set(pc ${PROJECT_BINARY_DIR}/package/tracetext.pc)
install(CODE "configure_file([[${PROJECT_BINARY_DIR}/package/tracetext.pc.in]] [[${pc}]] @ONLY)"
        COMPONENT development)
install(FILES ${pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
