# The driver sources of this folder.
dxe_folder_sources(
  boot_file_system.cpp
  capsule_backup.cpp
  capsule_entry.cpp
  capsule_hobs.cpp
  capsule_max.cpp
  capsule_state.cpp
  disk_capsules.cpp
  flash_image_handoff.cpp
  process_capsule.cpp
  update_pass.cpp
)
