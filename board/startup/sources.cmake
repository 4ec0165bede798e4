# The driver sources of this folder.
dxe_folder_sources(
  board_init_entry.cpp
  board_init_main.cpp
  startup_constructors.cpp
)
