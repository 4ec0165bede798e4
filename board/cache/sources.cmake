# The driver sources of this folder.
dxe_folder_sources(
  graphics_aperture.cpp
  image_memory_type.cpp
  mtrr_access.cpp
  mtrr_calculate.cpp
  mtrr_decode.cpp
  mtrr_path.cpp
  graphics_registers.cpp
  range_list.cpp
  ready_to_boot_mtrr.cpp
)
