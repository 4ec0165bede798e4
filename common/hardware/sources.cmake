# The driver sources of this folder.
dxe_folder_sources(
  hardware_host.cpp
  hardware_target.cpp
)
