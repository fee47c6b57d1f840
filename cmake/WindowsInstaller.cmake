# The Windows installer: `cmake --build --preset windows --target msi` makes
# pmx-velmora-converter-<version>-win64.msi in the build folder with wixl (Debian package wixl),
# from docs/windows/pmx-velmora-converter.wxs.in and the stripped programs, the PDF manual (made by
# the Linux build: PMX_MANUAL_PDF), the README, the licence and the icon staged in msi/stage.
if(NOT WIN32 OR NOT PMX_BUILD_APP)
  return()
endif()
find_program(PMX_WIXL wixl)
if(NOT PMX_WIXL)
  message(STATUS "wixl not found: no target msi")
  return()
endif()
if(NOT EXISTS "${PMX_MANUAL_PDF}")
  message(STATUS "The PDF manual (PMX_MANUAL_PDF) is made by the Linux build; the msi target needs it: ${PMX_MANUAL_PDF}")
endif()

set(PMX_MSI_STAGE "${CMAKE_BINARY_DIR}/msi/stage")
set(PMX_MSI_WXS "${CMAKE_BINARY_DIR}/msi/pmx-velmora-converter.wxs")
set(PMX_MSI "${CMAKE_BINARY_DIR}/pmx-velmora-converter-${PROJECT_VERSION}-win64.msi")
set(PMX_ICON_FILE "${PROJECT_SOURCE_DIR}/docs/icon/pmx-velmora-converter.ico")
configure_file(docs/windows/pmx-velmora-converter.wxs.in "${PMX_MSI_WXS}" @ONLY)

add_custom_command(
  OUTPUT "${PMX_MSI}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${PMX_MSI_STAGE}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${PMX_MSI_STAGE}"
  COMMAND ${CMAKE_STRIP} -o "${PMX_MSI_STAGE}/PMX_Velmora_Converter.exe" $<TARGET_FILE:PMX_Velmora_Converter>
  COMMAND ${CMAKE_STRIP} -o "${PMX_MSI_STAGE}/pmx-velmora-export.exe" $<TARGET_FILE:pmx-velmora-export>
  COMMAND ${CMAKE_COMMAND} -E copy "${PMX_MANUAL_PDF}" "${PMX_MSI_STAGE}/"
  COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/docs/windows/README.txt" "${PMX_MSI_STAGE}/README.txt"
  COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/LICENSE" "${PMX_MSI_STAGE}/LICENSE.txt"
  COMMAND ${CMAKE_COMMAND} -E copy "${PMX_ICON_FILE}" "${PMX_MSI_STAGE}/"
  # The MSI's ProductVersion: the first three parts count for upgrades. wixl finds the files by
  # their names in the folder it runs in.
  COMMAND ${CMAKE_COMMAND} -E chdir "${PMX_MSI_STAGE}"
          ${PMX_WIXL} --arch x64 -D Version=${PROJECT_VERSION} -o "${PMX_MSI}" "${PMX_MSI_WXS}"
  DEPENDS PMX_Velmora_Converter pmx-velmora-export "${PMX_MSI_WXS}" "${PMX_MANUAL_PDF}"
          "${PROJECT_SOURCE_DIR}/docs/windows/README.txt" "${PROJECT_SOURCE_DIR}/LICENSE" "${PMX_ICON_FILE}"
  COMMENT "Making the Windows installer ${PMX_MSI}"
  VERBATIM)
add_custom_target(msi DEPENDS "${PMX_MSI}")
