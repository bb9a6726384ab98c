# The Windows program: bound to nNOTES.dll by ordinal through an import
# library made from runtime/nnotes.def, and needing no DLL beyond the system's
# and the Notes runtime's.

set(NNOTES_DEF ${PROJECT_SOURCE_DIR}/runtime/nnotes.def)
set(NNOTES_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/lib/libnnotes-imports.a)
add_custom_command(
  OUTPUT ${NNOTES_IMPORT_LIBRARY}
  COMMAND ${CMAKE_DLLTOOL} --input-def ${NNOTES_DEF} --output-lib ${NNOTES_IMPORT_LIBRARY}
  DEPENDS ${NNOTES_DEF}
  COMMENT "Making the nNOTES.dll import library")
add_custom_target(nnotes_imports DEPENDS ${NNOTES_IMPORT_LIBRARY})
add_dependencies(clockmatch nnotes_imports)

target_link_libraries(clockmatch PRIVATE ${NNOTES_IMPORT_LIBRARY})
target_link_options(clockmatch PRIVATE -static -static-libgcc -static-libstdc++)

# The simulated runtime exports the same ordinals from the same file, and
# OSSetCurrentDateTime by name in its full variant.
# A build step, so that a change to the ordinals reaches both variants.
set(NNOTES_FULL_DEF ${PROJECT_BINARY_DIR}/nnotes-full.def)
add_custom_command(
  OUTPUT ${NNOTES_FULL_DEF}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${NNOTES_DEF} -DOUTPUT=${NNOTES_FULL_DEF} -P ${PROJECT_SOURCE_DIR}/cmake/full-def.cmake
  DEPENDS ${NNOTES_DEF} ${PROJECT_SOURCE_DIR}/cmake/full-def.cmake
  COMMENT "Making the simulated nnotes.dll's export list")
add_custom_target(nnotes_full_def DEPENDS ${NNOTES_FULL_DEF})
add_dependencies(nnotes nnotes_full_def)
foreach(runtime nnotes nnotes_without_set)
  set_target_properties(${runtime} PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".imports.a")
  target_link_options(${runtime} PRIVATE -static -static-libgcc -static-libstdc++)
endforeach()
target_sources(nnotes PRIVATE ${NNOTES_FULL_DEF})
target_sources(nnotes_without_set PRIVATE ${NNOTES_DEF})

# The program beside the runtime that cannot set the clock, as it would be
# installed beside it.
add_custom_command(TARGET clockmatch POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/bin/without-set
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:clockmatch> ${PROJECT_BINARY_DIR}/bin/without-set/)

# File properties and manifest, from the project's version.
enable_language(RC)
set(CLOCKMATCH_VERSION_PATCH 0)
if(PROJECT_VERSION_PATCH)
  set(CLOCKMATCH_VERSION_PATCH ${PROJECT_VERSION_PATCH})
endif()
configure_file(${PROJECT_SOURCE_DIR}/resources/clockmatch.exe.manifest.in ${PROJECT_BINARY_DIR}/resources/clockmatch.exe.manifest @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/clockmatch.rc.in ${PROJECT_BINARY_DIR}/resources/clockmatch.rc @ONLY)
target_sources(clockmatch PRIVATE ${PROJECT_BINARY_DIR}/resources/clockmatch.rc)
set_property(SOURCE ${PROJECT_BINARY_DIR}/resources/clockmatch.rc APPEND PROPERTY OBJECT_DEPENDS
             ${PROJECT_BINARY_DIR}/resources/clockmatch.exe.manifest)
