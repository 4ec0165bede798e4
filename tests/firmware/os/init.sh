#!/bin/busybox sh
# The initramfs's init: mounts what the firmware published (SMBIOS, ACPI, the TPM's event log,
# variables), copies it to the boot disk for the host to read back, does the one step the disk's
# \os\task names, and ends the boot. Every wait is bounded, so a missing device ends the boot.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t securityfs securityfs /sys/kernel/security
while read -r module; do insmod "/modules/$module"; done </modules/order
mount -t efivarfs efivarfs /sys/firmware/efi/efivars

tries=0
while [ ! -b /dev/sda ] && [ $tries -lt 200 ]; do sleep 0.05; tries=$((tries + 1)); done
if ! mount -t vfat /dev/sda /mnt; then
  echo "os: no boot disk" >/dev/console
  poweroff -f
fi

task=$(cat /mnt/os/task 2>/dev/null)
out=/mnt/out/$task
mkdir -p "$out/efivars" "$out/pcr7"
cp /sys/firmware/dmi/tables/DMI "$out/dmi.bin"
cp /sys/firmware/dmi/tables/smbios_entry_point "$out/smbios_entry_point.bin"
[ -f /sys/firmware/acpi/tables/PTDT ] && cp /sys/firmware/acpi/tables/PTDT "$out/PTDT.bin"
cat /proc/mtrr >"$out/mtrr.txt"
security=/sys/kernel/security/tpm0/binary_bios_measurements
[ -f $security ] && cp $security "$out/eventlog.bin"
for bank in /sys/class/tpm/tpm0/pcr-*; do
  [ -f "$bank/7" ] && cp "$bank/7" "$out/pcr7/${bank##*/pcr-}"
done
for variable in /sys/firmware/efi/efivars/*; do
  case "${variable##*/}" in
    HwErrRec* | MotherBoardHealth-* | Capsule* | OsIndications-* | SaSetup-*)
      cp "$variable" "$out/efivars/" ;;
  esac
done
ls -a /mnt/EFI/UpdateCapsule >"$out/update-capsule.txt" 2>&1
dmesg >"$out/dmesg.txt"

if [ "$task" = capsule ]; then
  # What an update tool does: the capsule into \EFI\UpdateCapsule, bit 0x4 of OsIndications
  # (attributes non-volatile, boot and runtime access), then a restart.
  mkdir -p /mnt/EFI/UpdateCapsule
  cp /mnt/os/update.cap /mnt/EFI/UpdateCapsule/update.cap
  indications=/sys/firmware/efi/efivars/OsIndications-8be4df61-93ca-11d2-aa0d-00e098032b8c
  printf '\007\000\000\000\004\000\000\000\000\000\000\000' >/tmp/indications
  dd if=/tmp/indications of=$indications bs=12 count=1 2>"$out/os-indications-write.txt"
  echo $? >"$out/os-indications-status.txt"
  cp $indications "$out/os-indications-written.bin"
  sync
  umount /mnt
  reboot -f
fi
echo done >"$out/done"
sync
umount /mnt
poweroff -f
