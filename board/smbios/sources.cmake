# The driver sources of this folder.
dxe_folder_sources(
  cache_records.cpp
  component_versions.cpp
  fvi_hob_records.cpp
  lan_phy.cpp
  platform_fvi.cpp
  platform_fvi_entries.cpp
  platform_fvi_setup_data.cpp
  processor_records.cpp
  smbios_hob_records.cpp
  smbios_record.cpp
)
