# The driver sources of this folder.
dxe_folder_sources(
  copy_ascii_bounded.cpp
  format_core.cpp
  format_fields.cpp
  format_front_ends.cpp
  status_text.cpp
)
