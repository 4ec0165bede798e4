# Source discovery: every folder's .cpp files take part on their own, so that adding a file needs
# no build edit. A file ending in _target.cpp belongs only to the PE images, one ending in
# _host.cpp only to the Linux build.

# dxe_sources(<out-var> <host|target> <folder>...): the .cpp files below the folders.
function(dxe_sources OUT FLAVOUR)
  set(files)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND files ${found})
  endforeach()
  if(FLAVOUR STREQUAL "host")
    list(FILTER files EXCLUDE REGEX "_target\\.cpp$")
  else()
    list(FILTER files EXCLUDE REGEX "_host\\.cpp$")
  endif()
  list(SORT files)
  set(${OUT} ${files} PARENT_SCOPE)
endfunction()

# The folders that make up each driver image. The board driver carries device-path text; the
# capsule driver does not.
set(DXE_COMMON_DIRS common/base common/firmware_services common/hardware common/helpers
                    common/format)
set(DXE_BOARD_DIRS ${DXE_COMMON_DIRS} common/device_path_text board)
set(DXE_CAPSULE_DIRS ${DXE_COMMON_DIRS} capsule)
