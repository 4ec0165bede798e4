# The driver sources of this folder.
dxe_folder_sources(
  acpi_tables.cpp
  adapter_entries.cpp
  adapter_info_records.cpp
  adapter_lookup.cpp
  cper_record.cpp
  firmware_inventory.cpp
  hw_err_rec.cpp
  motherboard_health.cpp
  ptdt.cpp
  telemetry_entries.cpp
  telemetry_records.cpp
)
