# The driver sources of this folder.
dxe_folder_sources(
  hw_err_rec.cpp
  motherboard_health.cpp
  ptdt.cpp
)
