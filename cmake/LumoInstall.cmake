# The install step (cmake --install BUILD [--prefix DIR]): the three libraries
# with their public headers and a pkg-config file each, the private platform
# libraries they need, and lumoplayer. The libraries and the program find each
# other from their own folders (RPATHs from $ORIGIN), so the tree works
# wherever it is installed or moved; the pkg-config files name the prefix it
# was installed under (cmake/LumoPkgConfig.cmake).
set(_lumo_private_libdir ${CMAKE_INSTALL_LIBDIR}/lumo)
set(_lumo_platform_libraries platform_audio platform_base platform_com platform_display platform_gdi
  platform_ui)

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

# The pkg-config files, written with the prefix the tree is installed under.
install(CODE "
  set(LUMO_PC_TEMPLATES \"${CMAKE_CURRENT_LIST_DIR}\")
  set(LUMO_PC_NAMES olvnetsdk olvplayerdll olvplayerv4)
  set(LUMO_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(LUMO_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(LUMO_PC_VERSION \"${PROJECT_VERSION}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/LumoPkgConfig.cmake)
