# What `cmake --install` puts under the prefix. Everything is found relative to the prefix, so
# an installed folder may be moved or copied as a whole:
#   include/                     venlark_sdk.h, venlark_platform.h
#   lib/                         libvenlark_sdk_base.so, libvenlark_platform.so (stripped) and
#                                their debug info (*.so.debug, linked by .gnu_debuglink)
#   lib/cmake/VenlarkSDK/        find_package(VenlarkSDK)
#   lib/pkgconfig/venlark-sdk.pc
#   share/venlark-sdk/resources/ the localised strings, copied into a game's resource folder
#   share/venlark-sdk/examples/  the example host and example configuration files
#   bin/venlark_platform_server  the local platform server
include(CMakePackageConfigHelpers)

set(VENLARK_INSTALL_LIBDIR lib)
set(VENLARK_INSTALL_DATADIR share/venlark-sdk)
set(VENLARK_INSTALL_CMAKEDIR ${VENLARK_INSTALL_LIBDIR}/cmake/VenlarkSDK)

install(TARGETS venlark_sdk_base venlark_platform
  LIBRARY DESTINATION ${VENLARK_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/venlark_sdk.h ${CMAKE_SOURCE_DIR}/include/venlark_platform.h
  DESTINATION include)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources DESTINATION ${VENLARK_INSTALL_DATADIR})
install(FILES ${CMAKE_SOURCE_DIR}/examples/example_host.c ${CMAKE_SOURCE_DIR}/examples/CMakeLists.txt
  DESTINATION ${VENLARK_INSTALL_DATADIR}/examples)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/config DESTINATION ${VENLARK_INSTALL_DATADIR}/examples)
if(TARGET venlark_platform_server)
  install(TARGETS venlark_platform_server RUNTIME DESTINATION bin)
endif()

# Stripped after they are in place; the debug info stays beside each library.
install(CODE "
  foreach(library libvenlark_sdk_base.so libvenlark_platform.so)
    set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VENLARK_INSTALL_LIBDIR}/\${library}\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"\${file}\" \"\${file}.debug\"
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --strip-unneeded \"\${file}\"
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --add-gnu-debuglink=\${file}.debug \"\${file}\"
                    COMMAND_ERROR_IS_FATAL ANY)
    file(CHMOD \"\${file}.debug\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    message(STATUS \"Stripped: \${file} (debug info: \${file}.debug)\")
  endforeach()
")

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/VenlarkSDKConfig.cmake.in
  ${CMAKE_BINARY_DIR}/VenlarkSDKConfig.cmake
  INSTALL_DESTINATION ${VENLARK_INSTALL_CMAKEDIR}
  PATH_VARS VENLARK_INSTALL_LIBDIR VENLARK_INSTALL_DATADIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/VenlarkSDKConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/VenlarkSDKConfig.cmake ${CMAKE_BINARY_DIR}/VenlarkSDKConfigVersion.cmake
  DESTINATION ${VENLARK_INSTALL_CMAKEDIR})

configure_file(${CMAKE_SOURCE_DIR}/cmake/venlark-sdk.pc.in ${CMAKE_BINARY_DIR}/venlark-sdk.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/venlark-sdk.pc DESTINATION ${VENLARK_INSTALL_LIBDIR}/pkgconfig)
