# What the Linux installation adds to the programs, desktop entry and MIME type: the manual
# pages, the bash completion, the copyright and changelog that a Debian package carries; and
# CPack's settings for the three packages, in Debian's layout: tracetext (the programs, which
# hold the engine themselves), libtracetext1 (the shared library) and libtracetext-dev (what
# building against it takes). Included by the top CMakeLists.txt when not on Windows.

# The day of the release that the changelog announces; the manual pages carry it too, so that
# a rebuild makes the same bytes.
set(TRACETEXT_RELEASE_EPOCH 1797422400) # 16 December 2026, 12:00 UTC
set(TRACETEXT_MAINTAINER "Vestrel <tracetext@vestrel.example>"
    CACHE STRING "The Debian package's maintainer: name <address>")

set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${TRACETEXT_RELEASE_EPOCH})
string(TIMESTAMP RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP RELEASE_MONTH "%B %Y" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")

# HELP2MAN is the help2man the top CMakeLists.txt found.
find_program(GZIP gzip REQUIRED)

set(packaging ${PROJECT_SOURCE_DIR}/cmake/packaging/debian)
set(doc ${PROJECT_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/data/tracetext.1.in ${doc}/in/tracetext.1 @ONLY)
configure_file(${packaging}/changelog.in ${doc}/in/changelog @ONLY)

# Debian compresses manual pages and changelogs at the highest level, without the name and
# time stamp that would make each build's bytes differ.
foreach(name tracetext.1 changelog)
  add_custom_command(OUTPUT ${doc}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${doc}/in/${name} ${doc}/${name}
    COMMAND ${GZIP} -9nf ${doc}/${name}
    DEPENDS ${doc}/in/${name}
    VERBATIM)
endforeach()
# The converter's page is made from its own --help, so that it always lists the options it has.
add_custom_command(OUTPUT ${doc}/tracetext-cli.1.gz
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${TRACETEXT_RELEASE_EPOCH} LC_ALL=C
          ${HELP2MAN} --no-info --section=1 "--source=tracetext ${PROJECT_VERSION}"
          "--name=convert roll mode data files to text"
          --include=${PROJECT_SOURCE_DIR}/data/tracetext-cli.h2m
          --output=${doc}/tracetext-cli.1 $<TARGET_FILE:tracetext-cli>
  COMMAND ${GZIP} -9nf ${doc}/tracetext-cli.1
  DEPENDS tracetext-cli ${PROJECT_SOURCE_DIR}/data/tracetext-cli.h2m
  VERBATIM)
set(pages ${doc}/tracetext.1.gz ${doc}/tracetext-cli.1.gz)
# The viewer's page, likewise, where the viewer is built.
if(TARGET tracetext-view)
  add_custom_command(OUTPUT ${doc}/tracetext-view.1.gz
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${TRACETEXT_RELEASE_EPOCH} LC_ALL=C
            ${HELP2MAN} --no-info --section=1 "--source=tracetext ${PROJECT_VERSION}"
            "--name=look at roll mode data files in the browser"
            --include=${PROJECT_SOURCE_DIR}/data/tracetext-view.h2m
            --output=${doc}/tracetext-view.1 $<TARGET_FILE:tracetext-view>
    COMMAND ${GZIP} -9nf ${doc}/tracetext-view.1
    DEPENDS tracetext-view ${PROJECT_SOURCE_DIR}/data/tracetext-view.h2m
    VERBATIM)
  list(APPEND pages ${doc}/tracetext-view.1.gz)
endif()
add_custom_target(doc ALL DEPENDS ${pages} ${doc}/changelog.gz)

install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# bash-completion loads a command's completion from the file of its name when first needed.
install(FILES ${PROJECT_SOURCE_DIR}/data/tracetext-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tracetext-cli)
# Each package has its own copyright and changelog, in the folder of its name; the library's is
# named after its SONAME.
get_target_property(soversion tracetext_library SOVERSION)
set(library_package libtracetext${soversion})
set(development_package libtracetext-dev)
install(FILES ${packaging}/copyright ${doc}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
foreach(component library development)
  install(FILES ${packaging}/copyright ${doc}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${${component}_package} COMPONENT ${component})
endforeach()

# The library's symbols file, from what it exports, for dpkg-shlibdeps of the programs built
# against it.
find_program(READELF NAMES ${CMAKE_READELF} readelf REQUIRED)
set(symbols ${PROJECT_BINARY_DIR}/debian/symbols)
add_custom_command(OUTPUT ${symbols}
  COMMAND ${CMAKE_COMMAND} -DREADELF=${READELF} -DLIBRARY=$<TARGET_FILE:tracetext_library>
          -DSONAME=$<TARGET_SONAME_FILE_NAME:tracetext_library> -DPACKAGE=${library_package}
          -DDEV_PACKAGE=${development_package} -DOUTPUT=${symbols} -P ${packaging}/symbols.cmake
  DEPENDS tracetext_library ${packaging}/symbols.cmake
  VERBATIM)
add_custom_target(debian_symbols ALL DEPENDS ${symbols})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tracetext)
set(CPACK_PACKAGE_VENDOR Vestrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs library development python)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME tracetext)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${library_package})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${development_package})
# Each description's first line is its package's summary. No semicolon in them: CMake would
# take it for a list separator.
string(CONCAT CPACK_DEBIAN_PROGRAMS_DESCRIPTION
  "roll mode data to text converter\n"
  "tracetext converts roll mode data files (.rmd), recorded by a two-channel\n"
  "instrument, into plain text with one line per sample: raw 8-bit sample\n"
  "values or calibrated millivolts, for spreadsheets and text tools.\n"
  "\n"
  "The window converts one file at a time, and the command-line converter\n"
  "tracetext-cli does the same work for batch jobs and scripts. The viewer\n"
  "tracetext-view shows a recording of any size in the browser, zoomable from\n"
  "the whole down to single samples.")
set(about_library
  "libtracetext opens roll mode data files (.rmd), recorded by a two-channel\n"
  "instrument, in place and reads any part of them exactly: the samples of a\n"
  "range, their calibrated millivolts, every calibration change and the\n"
  "envelope of a range, from C and from any language that calls C.\n"
  "\n")
string(CONCAT CPACK_DEBIAN_LIBRARY_DESCRIPTION
  "library reading roll mode data recordings in place\n" ${about_library}
  "This package holds the shared library.")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "library reading roll mode data recordings in place - development files\n" ${about_library}
  "This package holds what building programs with it takes: the header\n"
  "tracetext.h, the pkg-config file tracetext.pc and the CMake package\n"
  "found by find_package(tracetext).")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TRACETEXT_MAINTAINER}")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION science)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library's packages are built from the programs' source.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SOURCE tracetext)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SOURCE tracetext)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${library_package} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shlibs file: a program built against this version runs with any later one of the SONAME.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The symbols file and the ldconfig trigger. CPack would add maintainer scripts that run ldconfig
# themselves; a postinst and a postrm named here, and not there, keep it from writing them.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${symbols} ${packaging}/triggers ${PROJECT_BINARY_DIR}/debian/none/postinst
    ${PROJECT_BINARY_DIR}/debian/none/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The viewer opens the user's browser with xdg-open, and prints its address without it.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_STRIP_FILES ON)
# Whatever the umask of the machine that packs.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The Python package python3-tracetext, a package of its own: the module that python/ installs
# (component python) for Debian's Python 3, over the library's package.
install(FILES ${packaging}/copyright ${doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/python3-tracetext COMPONENT python)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME tracetext)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-tracetext)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3:any, python3-numpy, libtracetext1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-pandas, python3-dask")
# Its modules compiled at install and their compiled files removed with them, as dh_python3's
# scripts do.
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
    ${packaging}/python3-tracetext/postinst ${packaging}/python3-tracetext/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
  "Python 3 module reading roll mode data recordings in place\n"
  "The Python 3 module tracetext opens roll mode data files (.rmd) in place\n"
  "through the library libtracetext and reads any part of them as NumPy\n"
  "arrays of raw samples or millivolts, equal to the converter's outputs,\n"
  "with the calibration table, envelopes, pandas DataFrames, exports and\n"
  "lazy Dask arrays.")
