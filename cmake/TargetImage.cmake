# The target build: freestanding x86-64 PE32+ images made with clang++ and lld-link, alongside the
# host build in the same tree.

find_program(DXE_TARGET_CXX NAMES clang++ clang++-14 REQUIRED)
find_program(DXE_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)

set(DXE_TARGET_CXX_FLAGS
    --target=x86_64-unknown-windows -std=c++20 -Os -ffreestanding -nostdlibinc -fno-exceptions
    -fno-rtti -fno-threadsafe-statics -fno-stack-protector -fno-unwind-tables
    -fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections -fstack-usage -mno-red-zone
    -fshort-wchar -Wall -Wextra -Werror -Wglobal-constructors -DDXE_TARGET_BUILD
    -I${PROJECT_SOURCE_DIR})

# add_efi_image(<name> SUBSYSTEM <efi_boot_service_driver|efi_runtime_driver|efi_application>
#               SOURCES <file>...)
# makes <name>.efi in the build folder's images/ directory and a target of the same name.
function(add_efi_image NAME)
  cmake_parse_arguments(ARG "" "SUBSYSTEM" "SOURCES" ${ARGN})
  set(objects)
  set(objdir ${CMAKE_BINARY_DIR}/images/${NAME}.obj)
  foreach(src ${ARG_SOURCES})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    string(REGEX REPLACE "[/.]" "_" stem ${rel})
    set(obj ${objdir}/${stem}.obj)
    add_custom_command(
      OUTPUT ${obj}
      COMMAND ${DXE_TARGET_CXX} ${DXE_TARGET_CXX_FLAGS} -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "Target C++ ${rel}"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(image ${CMAKE_BINARY_DIR}/images/${NAME}.efi)
  # The link map beside the image names its functions in image mode; the image is the same with
  # or without it.
  add_custom_command(
    OUTPUT ${image} ${CMAKE_BINARY_DIR}/images/${NAME}.map
    COMMAND ${DXE_LLD_LINK} /nologo /subsystem:${ARG_SUBSYSTEM} /entry:_ModuleEntryPoint
            /nodefaultlib /dynamicbase /nxcompat /filealign:512 /opt:ref /opt:icf /debug:none
            /out:${image} /map:${CMAKE_BINARY_DIR}/images/${NAME}.map ${objects}
    DEPENDS ${objects}
    COMMENT "Linking ${NAME}.efi"
    VERBATIM)
  add_custom_target(${NAME} ALL DEPENDS ${image})
  set_property(TARGET ${NAME} PROPERTY EFI_IMAGE ${image})
endfunction()
