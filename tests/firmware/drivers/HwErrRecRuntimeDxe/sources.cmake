# The store answers the operating system too, so its image lives in runtime memory.
set(driver_subsystem efi_runtime_driver)
