# Driver source lists. Each driver folder names its .cpp files in its own sources.cmake, so that a
# file dropped in a folder does not join an image unseen: configuring fails on a .cpp that no list
# names. A file ending in _target.cpp belongs only to the PE images, one ending in _host.cpp only
# to the Linux build.

# dxe_folder_sources(<file>...): called from a folder's sources.cmake to name its files.
macro(dxe_folder_sources)
  set(DXE_FOLDER_FILES ${ARGN})
endmacro()

# dxe_sources(<out-var> <host|target> <folder>...): the listed .cpp files of the folders.
function(dxe_sources OUT FLAVOUR)
  set(files)
  foreach(dir ${ARGN})
    set(list_file "${PROJECT_SOURCE_DIR}/${dir}/sources.cmake")
    set(DXE_FOLDER_FILES)
    if(EXISTS ${list_file})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
      include(${list_file})
    endif()
    file(GLOB present CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}/${dir}"
         "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
    foreach(file ${present})
      if(NOT file IN_LIST DXE_FOLDER_FILES)
        message(FATAL_ERROR "${dir}/${file} is in no source list: name it in ${dir}/sources.cmake")
      endif()
    endforeach()
    foreach(file ${DXE_FOLDER_FILES})
      if(NOT EXISTS "${PROJECT_SOURCE_DIR}/${dir}/${file}")
        message(FATAL_ERROR "${dir}/sources.cmake names ${file}, which does not exist")
      endif()
      list(APPEND files "${PROJECT_SOURCE_DIR}/${dir}/${file}")
    endforeach()
  endforeach()
  if(FLAVOUR STREQUAL "host")
    list(FILTER files EXCLUDE REGEX "_target\\.cpp$")
  else()
    list(FILTER files EXCLUDE REGEX "_host\\.cpp$")
  endif()
  set(${OUT} ${files} PARENT_SCOPE)
endfunction()

# The folders that make up each driver image, each with its sources.cmake. The board driver
# carries device-path text; the capsule driver does not.
set(DXE_COMMON_DIRS common/base common/firmware_services common/hardware common/helpers
                    common/format)
set(DXE_BOARD_DIRS board/startup board/pci board/smbios board/policies board/cache board/telemetry)
set(DXE_CAPSULE_DIRS capsule)
