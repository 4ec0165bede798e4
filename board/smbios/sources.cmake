# The driver sources of this folder.
dxe_folder_sources(
  component_versions.cpp
  fvi_hob_records.cpp
  platform_fvi.cpp
  processor_cache_records.cpp
  smbios_hob_records.cpp
  smbios_record.cpp
)
