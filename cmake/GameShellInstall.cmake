# What `cmake --install` puts under the prefix:
#   include/gameshell/{platform,sdk}/...   the SDK's headers, with the paths code includes them by
#   lib/                                   the SDK's static layers and the platform's shared libraries
#   lib/cmake/GameShellSdk/                the CMake package: find_package(GameShellSdk) gives
#                                          GameShellSdk::sdk (the whole SDK) and one target per library
#   lib/pkgconfig/gameshell-sdk.pc         the same for pkg-config
#   lib/gameshell/GameShell.app/           the app bundle, self-contained: the executable, its
#                                          resources and, in Frameworks/, every shared library of
#                                          ours it loads
# Components: sdk (headers, libraries, packages) and bundle (the app).
#
# Installed binaries find each other through $ORIGIN-relative run paths, so the prefix, and
# a copy of the bundle alone, can be moved anywhere. The build tree keeps its own absolute
# run paths; cmake --install rewrites them in the copies it makes.
if(GS_FUZZ)
  return()
endif()

set(GS_INSTALL_INCLUDE include/gameshell)
set(GS_INSTALL_LIB lib)
set(GS_INSTALL_CMAKE ${GS_INSTALL_LIB}/cmake/GameShellSdk)
set(GS_INSTALL_APP ${GS_INSTALL_LIB}/gameshell/GameShell.app)

get_directory_property(gs_sdk_layers DIRECTORY ${PROJECT_SOURCE_DIR}/sdk DEFINITION GS_SDK_LAYERS)
set(gs_platform_libraries platform_foundation platform_security platform_net platform_uikit
  platform_storekit platform_services platform_mqtt platform_webkit)
set(gs_sdk_libraries)
foreach(layer ${gs_sdk_layers})
  list(APPEND gs_sdk_libraries sdk_${layer})
endforeach()

# Shared libraries find their neighbours in their own folder (lib/, or the bundle's Frameworks/).
set_target_properties(${gs_platform_libraries} host_game_framework platform_webkit_gtk PROPERTIES INSTALL_RPATH "$ORIGIN")

# --- the SDK ---------------------------------------------------------------------------
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR}/sdk
  DESTINATION ${GS_INSTALL_INCLUDE} COMPONENT sdk
  FILES_MATCHING PATTERN "*.h" PATTERN "*.inc"
  PATTERN "testing" EXCLUDE PATTERN "*_fake.h" EXCLUDE PATTERN "*_test_fixture.h" EXCLUDE
  PATTERN "*_test.h" EXCLUDE)
install(TARGETS ${gs_platform_libraries} ${gs_sdk_libraries} sdk
  EXPORT GameShellSdkTargets COMPONENT sdk
  LIBRARY DESTINATION ${GS_INSTALL_LIB}
  ARCHIVE DESTINATION ${GS_INSTALL_LIB})
# The web engine's module, opened at run time from beside libplatform_webkit.so: no target
# links it, so it is in no export set.
install(TARGETS platform_webkit_gtk LIBRARY DESTINATION ${GS_INSTALL_LIB} COMPONENT sdk)
install(EXPORT GameShellSdkTargets NAMESPACE GameShellSdk:: DESTINATION ${GS_INSTALL_CMAKE} COMPONENT sdk)
include(CMakePackageConfigHelpers)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/install/GameShellSdkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/gs_package/GameShellSdkConfig.cmake INSTALL_DESTINATION ${GS_INSTALL_CMAKE})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/gs_package/GameShellSdkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/gs_package/GameShellSdkConfig.cmake
  ${PROJECT_BINARY_DIR}/gs_package/GameShellSdkConfigVersion.cmake
  DESTINATION ${GS_INSTALL_CMAKE} COMPONENT sdk)

# pkg-config: the static layers top first (each uses only those after it), then the shared
# platform libraries; the layers' own outside libraries come through Requires.
set(GS_PC_LIBS)
list(REVERSE gs_sdk_libraries)
foreach(lib ${gs_sdk_libraries})
  string(APPEND GS_PC_LIBS " -l${lib}")
endforeach()
foreach(lib platform_services platform_mqtt platform_storekit platform_webkit platform_uikit platform_net
            platform_security platform_foundation)
  string(APPEND GS_PC_LIBS " -l${lib}")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/install/gameshell-sdk.pc.in
  ${PROJECT_BINARY_DIR}/gs_package/gameshell-sdk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/gs_package/gameshell-sdk.pc DESTINATION ${GS_INSTALL_LIB}/pkgconfig COMPONENT sdk)

# --- the app bundle ----------------------------------------------------------------------
# The bundle's files as the build made them, but the binaries: installed as targets so that
# their run paths are rewritten.
install(DIRECTORY ${GS_APP_DIR}/ DESTINATION ${GS_INSTALL_APP} COMPONENT bundle
  USE_SOURCE_PERMISSIONS
  PATTERN "GameShell" EXCLUDE PATTERN "UnityFramework" EXCLUDE)
set_target_properties(GameShell PROPERTIES INSTALL_RPATH "$ORIGIN/Frameworks")
install(TARGETS GameShell RUNTIME DESTINATION ${GS_INSTALL_APP} COMPONENT bundle)
# The engine sits in Frameworks/UnityFramework.framework/, one below the libraries it links.
set_target_properties(host_engine PROPERTIES INSTALL_RPATH "$ORIGIN/..")
install(TARGETS host_engine LIBRARY DESTINATION ${GS_INSTALL_APP}/Frameworks/UnityFramework.framework
  COMPONENT bundle)
install(TARGETS ${gs_platform_libraries} host_game_framework platform_webkit_gtk
  LIBRARY DESTINATION ${GS_INSTALL_APP}/Frameworks COMPONENT bundle)
