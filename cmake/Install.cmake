# What `cmake --install` puts in place: the shared library (with its SONAME
# and version), its header, the `vexa` tool, and next to the library the soft
# token and the personalisation stand-in, which the library finds there
# through its RUNPATH of $ORIGIN. Also a pkg-config file and a CMake package
# config, both relocatable: the tree may be installed under any prefix.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VEXA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vexa_tk)
# Loadable modules lie next to the library: in lib/ on Linux, in bin/ beside
# the DLL on Windows.
if(WIN32)
  set(VEXA_MODULE_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(VEXA_MODULE_DIR ${CMAKE_INSTALL_LIBDIR})
endif()

set_target_properties(vexa_tk_dll PROPERTIES EXPORT_NAME vexa_tk)
install(TARGETS vexa_tk_dll EXPORT vexa_tkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/vexa_tk.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The soft token and the command-line tool need OpenSSL; the personalisation
# stand-in is always built.
install(TARGETS vexa_personalisation LIBRARY DESTINATION ${VEXA_MODULE_DIR})
if(VEXA_WITH_OPENSSL)
  install(TARGETS vexa_softtoken LIBRARY DESTINATION ${VEXA_MODULE_DIR})
  install(TARGETS vexa RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# CMake: find_package(vexa_tk CONFIG) gives the imported target vexa_tk::vexa_tk.
install(EXPORT vexa_tkTargets NAMESPACE vexa_tk:: DESTINATION ${VEXA_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vexa_tkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vexa_tkConfig.cmake INSTALL_DESTINATION ${VEXA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vexa_tkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vexa_tkConfig.cmake
  ${PROJECT_BINARY_DIR}/vexa_tkConfigVersion.cmake DESTINATION ${VEXA_CMAKE_DIR})

# pkg-config: the prefix is found from the .pc file's own place.
file(RELATIVE_PATH VEXA_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/vexa_tk.pc.in ${PROJECT_BINARY_DIR}/vexa_tk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vexa_tk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/cli.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
