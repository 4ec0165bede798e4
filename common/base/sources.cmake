# The driver sources of this folder.
dxe_folder_sources(
  bounded_reader.cpp
  builtins_target.cpp
  memory.cpp
)
