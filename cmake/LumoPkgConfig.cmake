# Part of the install step (cmake/LumoInstall.cmake), run by cmake --install:
# writes the pkg-config files into the installed tree, naming its prefix as an
# absolute path without "." or ".." (pkg-config prints paths as they stand).
# A tree moved after installing: pkg-config --define-prefix finds it there.
# Set by the install step: LUMO_PC_TEMPLATES (folder of the .pc.in files),
# LUMO_PC_NAMES, LUMO_PC_LIBDIR, LUMO_PC_INCLUDEDIR, LUMO_PC_VERSION.
# A relative prefix is taken from the current folder, as the other files are.
cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE LUMO_PC_PREFIX)
# "/" itself becomes empty, so that "${prefix}/lib" stays "/lib".
string(REGEX REPLACE "/+$" "" LUMO_PC_PREFIX "${LUMO_PC_PREFIX}")
set(_lumo_pc_folder "$ENV{DESTDIR}${LUMO_PC_PREFIX}/${LUMO_PC_LIBDIR}/pkgconfig")
foreach(_pc ${LUMO_PC_NAMES})
  file(READ "${LUMO_PC_TEMPLATES}/${_pc}.pc.in" _template)
  message(STATUS "Installing: ${_lumo_pc_folder}/${_pc}.pc")
  file(CONFIGURE OUTPUT "${_lumo_pc_folder}/${_pc}.pc" CONTENT "${_template}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_lumo_pc_folder}/${_pc}.pc")
endforeach()
