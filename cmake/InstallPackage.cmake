# `cpack`: the Debian package (a zip on Windows) of what cmake/Install.cmake installs. Its dependencies come
# from dpkg-shlibdeps; the copyright file and changelog are the ones Debian policy asks for.
set(CPACK_PACKAGE_NAME ${PMX_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "PMX Velmora Converter developers")
set(CPACK_PACKAGE_CONTACT "PMX Velmora Converter developers <pmx-velmora@orvo-marine.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "export PMX analyzer measurements as Velmora files")
set(CPACK_PACKAGE_DESCRIPTION
    "Reads the measurement database of a ship-board engine analyzer (Paradox\n\
tables, only ever read) and exports one measured data set, with every\n\
cylinder's pressure curve converted and centred on its peak, as a\n\
keyword/value text file (.VXR) for engine-diagnosis software. Comes with a\n\
desktop program, a headless exporter for scripts and a PDF manual.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(DEFINED PMX_MAKER_URL)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PMX_MAKER_URL}")
endif()
# Metric-compatible stand-ins for the window's fonts, and the desktop's "open" for the manual.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, xdg-utils")

if(NOT WIN32)
  set(_debian_doc "${CMAKE_BINARY_DIR}/debian-doc")
  pmx_gzip("${PROJECT_SOURCE_DIR}/docs/debian/changelog" "${_debian_doc}/changelog.gz")
  add_custom_target(debian_changelog ALL DEPENDS "${_debian_doc}/changelog.gz")
  install(FILES "${_debian_doc}/changelog.gz" docs/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

include(CPack)
