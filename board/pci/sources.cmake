# The driver sources of this folder.
dxe_folder_sources(
  pci_config.cpp
)
