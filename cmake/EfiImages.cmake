# Real x64 PE32+ images built with clang for the UEFI target and linked with
# lld-link, beside the host build (whatever compiler that uses).
find_program(QXBDS_EFI_CXX NAMES clang++ clang++-14 REQUIRED)
find_program(QXBDS_EFI_LINK NAMES lld-link lld-link-14 REQUIRED)

# -mno-stack-arg-probe: no __chkstk calls for large frames, which a firmware
# image has no runtime to answer.
set(QXBDS_EFI_CXX_FLAGS
  --target=x86_64-unknown-windows -std=c++20 -O2 -ffreestanding -fno-exceptions -fno-rtti
  -fno-stack-protector -mno-red-zone -mno-stack-arg-probe -fno-builtin ${QXBDS_WARNING_FLAGS}
  -Wno-deprecated-volatile -I${CMAKE_SOURCE_DIR} -I${CMAKE_SOURCE_DIR}/include)

# qxbds_efi_image(<output file> SUBSYSTEM <efi_application|efi_boot_service_driver>
#                 ENTRY <symbol> SOURCES <files...> [FLAGS <compiler flags...>])
# Each source is compiled on its own, its header dependencies tracked
# through the compiler's depfile.
function(qxbds_efi_image output)
  cmake_parse_arguments(EFI "" "SUBSYSTEM;ENTRY" "SOURCES;FLAGS" ${ARGN})
  get_filename_component(name ${output} NAME_WE)
  set(objects_dir ${CMAKE_BINARY_DIR}/efi-objects/${name})
  set(objects "")
  foreach(source ${EFI_SOURCES})
    # Generated sources live in the build folder.
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    if(relative MATCHES "^\\.\\./")
      file(RELATIVE_PATH relative ${CMAKE_BINARY_DIR} ${source})
    endif()
    set(object ${objects_dir}/${relative}.obj)
    get_filename_component(object_dir ${object} DIRECTORY)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
      COMMAND ${QXBDS_EFI_CXX} ${QXBDS_EFI_CXX_FLAGS} ${EFI_FLAGS} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "Compiling ${relative} for UEFI" VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  get_filename_component(output_dir ${output} DIRECTORY)
  # /nxcompat: the image asks for W^X page protections.
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND ${QXBDS_EFI_LINK} /nologo /subsystem:${EFI_SUBSYSTEM} /entry:${EFI_ENTRY} /nodefaultlib /nxcompat
            /out:${output} ${objects}
    DEPENDS ${objects}
    COMMENT "Linking ${name}.efi" VERBATIM)
endfunction()
