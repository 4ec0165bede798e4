# The driver sources of this folder.
dxe_folder_sources(
  configuration_table.cpp
  driver_startup.cpp
  events.cpp
  fmp_image_info.cpp
  guid_hob.cpp
  hob_list.cpp
  hob_walk.cpp
  pcd.cpp
  pm_timer.cpp
  pool.cpp
  timer_calibration.cpp
  variable.cpp
)
