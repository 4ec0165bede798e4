# The driver sources of this folder.
dxe_folder_sources(
  hardware_acpi_nodes.cpp
  media_bbs_nodes.cpp
  messaging_nodes.cpp
  node_fields.cpp
  node_to_text.cpp
  text_buffer.cpp
)
