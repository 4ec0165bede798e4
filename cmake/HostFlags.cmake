# Flags of the host build, and the sanitizer options of the trees that the test command also runs.

option(DXE_SANITIZE "Build the host code with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(DXE_WARNINGS -Wall -Wextra -Werror)
# A frame larger than a page touches its pages in order, as the images' stack probe does, so that
# it meets the callback stack's guard page instead of jumping over it into other memory.
add_compile_options(-fstack-clash-protection)
if(DXE_SANITIZE)
  set(DXE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                          -fno-omit-frame-pointer)
  # Coverage hooks too, so that the fuzz targets in this tree can steer by every library's code.
  add_compile_options(${DXE_SANITIZER_FLAGS} -fsanitize=fuzzer-no-link)
  add_link_options(${DXE_SANITIZER_FLAGS})
endif()

option(DXE_TSAN "Build the host code with ThreadSanitizer" OFF)
if(DXE_TSAN)
  if(DXE_SANITIZE)
    message(FATAL_ERROR "DXE_TSAN and DXE_SANITIZE exclude each other; use one tree for each")
  endif()
  # The emulated processors run procedures on real host threads; this tree watches them race.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Driver code in the host build: position-independent for the driver shared objects, everything
# hidden but what the loader looks up, no exceptions or RTTI as in the images.
function(dxe_driver_code_options TARGET)
  target_compile_options(${TARGET} PRIVATE ${DXE_WARNINGS} -fno-exceptions -fno-rtti
                                           -Wglobal-constructors)
  target_compile_definitions(${TARGET} PUBLIC DXE_HOST_BUILD)
  target_include_directories(${TARGET} PUBLIC ${PROJECT_SOURCE_DIR})
  set_target_properties(${TARGET} PROPERTIES POSITION_INDEPENDENT_CODE ON
                                             CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
endfunction()
