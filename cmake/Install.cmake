# What `make install` (cmake --install build --prefix PREFIX) puts where:
#   bin/           the programs, and Cest.ini, which the CEST analysis reads from the
#                  program's folder
#   lib/           the shared libraries the programs load (found through $ORIGIN/../lib)
#   share/         component "desktop": the desktop entry, the series file type for
#                  shared-mime-info and the program's icon (the shell registration of
#                  series files); the MIME database of the prefix is updated afterwards.
include(GNUInstallDirs)

# Programs and shared libraries are taken from every folder under src/, so a new one is
# installed without an edit here; tests and benchmarks live elsewhere and stay out.
function(vorn_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vorn_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

vorn_collect_targets(${PROJECT_SOURCE_DIR}/src vorn_targets)
set(vorn_programs)
set(vorn_shared_libraries)
foreach(t IN LISTS vorn_targets)
  get_target_property(type ${t} TYPE)
  if(type STREQUAL "EXECUTABLE")
    list(APPEND vorn_programs ${t})
  elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    list(APPEND vorn_shared_libraries ${t})
  endif()
endforeach()

if(vorn_shared_libraries)
  set_target_properties(${vorn_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS ${vorn_shared_libraries}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS ${vorn_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/Cest.ini DESTINATION ${CMAKE_INSTALL_BINDIR})

# The shell registration.
install(FILES ${PROJECT_SOURCE_DIR}/data/vorn-series.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME vorn.xml COMPONENT desktop)
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/vorn.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT desktop)
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/vorn.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes
  RENAME application-x-vorn-series.svg COMPONENT desktop)
# The desktop entry names the installed program by its full path, which is known only
# when installing (the prefix may be given then).
install(CODE "set(vorn_desktop_template \"${PROJECT_SOURCE_DIR}/data/vorn.desktop.in\")
  set(vorn_desktop_staging \"${CMAKE_BINARY_DIR}/vorn.desktop\")
  set(vorn_bindir \"${CMAKE_INSTALL_BINDIR}\")
  set(vorn_datadir \"${CMAKE_INSTALL_DATADIR}\")" COMPONENT desktop)
install(CODE [[
  set(VORN_PROGRAM "${CMAKE_INSTALL_PREFIX}/${vorn_bindir}/vorn")
  configure_file("${vorn_desktop_template}" "${vorn_desktop_staging}" @ONLY)
  file(INSTALL "${vorn_desktop_staging}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${vorn_datadir}/applications")
  # A staged install (DESTDIR) leaves the database to the package's own scripts.
  find_program(vorn_update_mime update-mime-database)
  if(vorn_update_mime AND "$ENV{DESTDIR}" STREQUAL "")
    execute_process(COMMAND "${vorn_update_mime}" "${CMAKE_INSTALL_PREFIX}/${vorn_datadir}/mime"
      RESULT_VARIABLE vorn_mime_result OUTPUT_QUIET ERROR_QUIET)
    if(NOT vorn_mime_result EQUAL 0)
      message(WARNING "update-mime-database failed; the series file type is installed but not yet known")
    endif()
  endif()
]] COMPONENT desktop)
