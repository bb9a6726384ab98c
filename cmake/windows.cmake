# The Windows program: bound to nNOTES.dll by ordinal through an import
# library made from runtime/nnotes.def, and needing no DLL beyond the system's
# and the Notes runtime's.

set(NNOTES_DEF ${PROJECT_SOURCE_DIR}/runtime/nnotes.def)
set(NNOTES_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/lib/libnnotes-imports.a)

# A module-definition file made from nnotes.def by a script of cmake/, as a
# build step, so that a change to the ordinals reaches every list made from it.
function(derive_def output script comment)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${NNOTES_DEF} -DOUTPUT=${output} -P ${PROJECT_SOURCE_DIR}/cmake/${script}
    DEPENDS ${NNOTES_DEF} ${PROJECT_SOURCE_DIR}/cmake/${script}
    COMMENT "${comment}")
endfunction()

if(CLOCKMATCH_X86)
  # The same ordinals under names of their own, which runtime/calls-x86.cpp
  # calls through its routine, in place of the operations' own names.
  set(NNOTES_IMPORT_DEF ${PROJECT_BINARY_DIR}/nnotes-imports.def)
  derive_def(${NNOTES_IMPORT_DEF} import-def.cmake "Making the nNOTES.dll import names for the x86 calls")
else()
  set(NNOTES_IMPORT_DEF ${NNOTES_DEF})
endif()
add_custom_command(
  OUTPUT ${NNOTES_IMPORT_LIBRARY}
  # dlltool (binutils 2.40) leaves two empty temporary files behind on each
  # run: they go to a folder of the build's own, removed after it.
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/dlltool-temporary
  COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${PROJECT_BINARY_DIR}/dlltool-temporary
          ${CMAKE_DLLTOOL} --input-def ${NNOTES_IMPORT_DEF} --output-lib ${NNOTES_IMPORT_LIBRARY}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PROJECT_BINARY_DIR}/dlltool-temporary
  DEPENDS ${NNOTES_IMPORT_DEF}
  COMMENT "Making the nNOTES.dll import library")
add_custom_target(nnotes_imports DEPENDS ${NNOTES_IMPORT_LIBRARY})
add_dependencies(clockmatch nnotes_imports)

target_link_libraries(clockmatch PRIVATE ${NNOTES_IMPORT_LIBRARY})
target_link_options(clockmatch PRIVATE -static -static-libgcc -static-libstdc++)

# The simulated runtime exports the same ordinals from the same file, and
# OSSetCurrentDateTime by name in its full variants.
set(NNOTES_FULL_DEF ${PROJECT_BINARY_DIR}/nnotes-full.def)
derive_def(${NNOTES_FULL_DEF} full-def.cmake "Making the simulated nnotes.dll's export list")
add_custom_target(nnotes_full_def DEPENDS ${NNOTES_FULL_DEF})
set(NNOTES_FULL_RUNTIMES nnotes)
set(NNOTES_RUNTIMES_WITHOUT_SET nnotes_without_set)
if(CLOCKMATCH_X86)
  list(APPEND NNOTES_FULL_RUNTIMES nnotes_stdcall)
  list(APPEND NNOTES_RUNTIMES_WITHOUT_SET nnotes_stdcall_without_set)
endif()
foreach(runtime ${NNOTES_FULL_RUNTIMES} ${NNOTES_RUNTIMES_WITHOUT_SET})
  set_target_properties(${runtime} PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".imports.a")
  target_link_options(${runtime} PRIVATE -static -static-libgcc -static-libstdc++)
endforeach()
foreach(runtime ${NNOTES_FULL_RUNTIMES})
  add_dependencies(${runtime} nnotes_full_def)
  target_sources(${runtime} PRIVATE ${NNOTES_FULL_DEF})
endforeach()
foreach(runtime ${NNOTES_RUNTIMES_WITHOUT_SET})
  target_sources(${runtime} PRIVATE ${NNOTES_DEF})
endforeach()

# The program beside the runtime that cannot set the clock, as it would be
# installed beside it.
set(CLOCKMATCH_BESIDE_RUNTIMES bin/without-set)
if(CLOCKMATCH_X86)
  list(APPEND CLOCKMATCH_BESIDE_RUNTIMES bin/stdcall bin/stdcall/without-set)
endif()
foreach(folder ${CLOCKMATCH_BESIDE_RUNTIMES})
  add_custom_command(TARGET clockmatch POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/${folder}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:clockmatch> ${PROJECT_BINARY_DIR}/${folder}/)
endforeach()

# File properties and manifest, from the project's version.
enable_language(RC)
if(CLOCKMATCH_X86)
  set(CLOCKMATCH_MANIFEST_ARCHITECTURE x86)
else()
  set(CLOCKMATCH_MANIFEST_ARCHITECTURE amd64)
endif()
set(CLOCKMATCH_VERSION_PATCH 0)
if(PROJECT_VERSION_PATCH)
  set(CLOCKMATCH_VERSION_PATCH ${PROJECT_VERSION_PATCH})
endif()
configure_file(${PROJECT_SOURCE_DIR}/resources/clockmatch.exe.manifest.in ${PROJECT_BINARY_DIR}/resources/clockmatch.exe.manifest @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/clockmatch.rc.in ${PROJECT_BINARY_DIR}/resources/clockmatch.rc @ONLY)
target_sources(clockmatch PRIVATE ${PROJECT_BINARY_DIR}/resources/clockmatch.rc)
set_property(SOURCE ${PROJECT_BINARY_DIR}/resources/clockmatch.rc APPEND PROPERTY OBJECT_DEPENDS
             ${PROJECT_BINARY_DIR}/resources/clockmatch.exe.manifest)
