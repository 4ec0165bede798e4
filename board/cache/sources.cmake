# The driver sources of this folder.
dxe_folder_sources(
  graphics_aperture.cpp
  ready_to_boot_mtrr.cpp
)
