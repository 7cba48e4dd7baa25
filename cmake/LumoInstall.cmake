# The install step (cmake --install BUILD [--prefix DIR]): the three libraries
# with their public headers and a pkg-config file each, the private platform
# libraries they need, and lumoplayer. Every path inside the tree is relative
# (RPATHs from $ORIGIN, pkg-config files from their own folder), so the tree
# works wherever it is installed or moved.
set(_lumo_private_libdir ${CMAKE_INSTALL_LIBDIR}/lumo)
set(_lumo_platform_libraries platform_base platform_display platform_gdi platform_ui)
file(RELATIVE_PATH LUMO_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)

set_target_properties(${_lumo_platform_libraries} PROPERTIES INSTALL_RPATH "\$ORIGIN")
set_target_properties(OlvNetSDK OlvPlayerDll OlvPlayerV4 PROPERTIES
  INSTALL_RPATH "\$ORIGIN:\$ORIGIN/lumo")
# Sanitized builds link the libraries the control brings into lumoplayer.
set_target_properties(lumoplayer PROPERTIES
  INSTALL_RPATH "\$ORIGIN/${LUMO_BIN_TO_LIBDIR}/lumo:\$ORIGIN/${LUMO_BIN_TO_LIBDIR}")

install(TARGETS OlvNetSDK OlvPlayerDll OlvPlayerV4 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ${_lumo_platform_libraries} LIBRARY DESTINATION ${_lumo_private_libdir})
install(TARGETS lumoplayer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# olvplayerdll.h takes its result codes from player/engine/player_result.h.
set(_lumo_includedir ${CMAKE_INSTALL_INCLUDEDIR}/lumo)
install(FILES ${CMAKE_SOURCE_DIR}/netsdk/olvnetsdk.h ${CMAKE_SOURCE_DIR}/player/api/olvplayerdll.h
        DESTINATION ${_lumo_includedir})
install(FILES ${CMAKE_SOURCE_DIR}/player/engine/player_result.h
        DESTINATION ${_lumo_includedir}/player/engine)

foreach(_pc olvnetsdk olvplayerdll olvplayerv4)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${_pc}.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${_pc}.pc
                 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${_pc}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
