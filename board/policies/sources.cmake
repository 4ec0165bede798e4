# The driver sources of this folder.
dxe_folder_sources(
  dma_protection_measure.cpp
  invalid_dimm_prompt.cpp
  pch_setup_sync.cpp
  pmc_data_block.cpp
  pmc_ipc.cpp
  sensor_hub_message.cpp
)
