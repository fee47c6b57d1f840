# What `cmake --install` puts in place (GNU folder layout): the two programs, the desktop entry
# and icon, the exporter's man page, the PDF manual, the README and the licence. The developer
# tools (pxdump, the demo-database generator, the table writer) stay in the build tree.
set(PMX_PACKAGE_NAME pmx-velmora-converter)

if(WIN32)
  # The Windows zip: the programs side by side with the manual, a short README and the licence,
  # as the installer lays them out (cmake/WindowsInstaller.cmake), and pxdump for developers.
  install(TARGETS pmx-velmora-export pxdump RUNTIME DESTINATION .)
  if(PMX_BUILD_APP)
    install(TARGETS PMX_Velmora_Converter RUNTIME DESTINATION .)
    install(FILES "${PMX_MANUAL_PDF}" DESTINATION .)
  endif()
  install(FILES docs/windows/README.txt DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  return()
endif()

install(TARGETS pmx-velmora-export RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(PMX_BUILD_APP)
  install(TARGETS PMX_Velmora_Converter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(PMX_BUILD_MANUAL)
  install(FILES "${PMX_MANUAL_PDF}" DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# Man pages, compressed as Debian wants them. The exporter's is made from its own --help by
# help2man, so it never drifts from the program; the desktop program's is written by hand.
find_program(PMX_GZIP gzip REQUIRED)
find_program(PMX_HELP2MAN help2man)

# pmx_gzip(<source> <output>): <output> is <source> compressed as Debian wants it (best
# compression, no file name or time stamp inside, so that builds are reproducible).
function(pmx_gzip source output)
  get_filename_component(folder "${output}" DIRECTORY)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
    COMMAND ${PMX_GZIP} -9n -c "${source}" > "${output}"
    DEPENDS "${source}"
    VERBATIM)
endfunction()

set(_man_dir "${CMAKE_BINARY_DIR}/man")
set(_man_pages "")
if(PMX_HELP2MAN)
  add_custom_command(
    OUTPUT "${_man_dir}/pmx-velmora-export.1.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_man_dir}"
    COMMAND ${PMX_HELP2MAN} --no-info --no-discard-stderr
            "--name=export measured data sets of the PMX analyzer as Velmora files"
            "--version-string=${PROJECT_VERSION}" --section=1
            "--include=${PROJECT_SOURCE_DIR}/docs/pmx-velmora-export.h2m"
            "--output=${_man_dir}/pmx-velmora-export.1" $<TARGET_FILE:pmx-velmora-export>
    COMMAND ${PMX_GZIP} -9nf "${_man_dir}/pmx-velmora-export.1"
    DEPENDS pmx-velmora-export "${PROJECT_SOURCE_DIR}/docs/pmx-velmora-export.h2m"
    VERBATIM)
  list(APPEND _man_pages "${_man_dir}/pmx-velmora-export.1.gz")
else()
  message(WARNING "help2man not found: pmx-velmora-export gets no man page")
endif()
if(PMX_BUILD_APP)
  pmx_gzip("${PROJECT_SOURCE_DIR}/docs/PMX_Velmora_Converter.1" "${_man_dir}/PMX_Velmora_Converter.1.gz")
  list(APPEND _man_pages "${_man_dir}/PMX_Velmora_Converter.1.gz")
endif()
add_custom_target(man_pages ALL DEPENDS ${_man_pages})
install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(NOT PMX_BUILD_APP)
  return()
endif()

# The Help command looks for the manual in the working folder, so the desktop entry starts the
# program in the folder the manual is installed to. That folder is known only at install time
# (cpack installs under its own prefix), hence the entry is written then.
set(_desktop_in "${PROJECT_SOURCE_DIR}/docs/${PMX_PACKAGE_NAME}.desktop.in")
install(CODE "
  set(PMX_DESKTOP_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
  if(IS_ABSOLUTE \"${CMAKE_INSTALL_DOCDIR}\")
    set(PMX_DESKTOP_PATH \"${CMAKE_INSTALL_DOCDIR}\")
  endif()
  set(_entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/${PMX_PACKAGE_NAME}.desktop\")
  message(STATUS \"Installing: \${_entry}\")
  configure_file(\"${_desktop_in}\" \"\${_entry}\" @ONLY)
")

install(FILES docs/icon/${PMX_PACKAGE_NAME}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(_size IN ITEMS 16 32 48 64 128 256)
  install(FILES docs/icon/${PMX_PACKAGE_NAME}-${_size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
          RENAME ${PMX_PACKAGE_NAME}.png)
endforeach()
