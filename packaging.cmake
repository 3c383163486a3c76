# `cpack -G DEB` from the build folder: one package with the module in
# /usr/lib/vst and the tools in /usr/bin.
set(CPACK_PACKAGE_NAME "morvel")
set(CPACK_PACKAGE_VENDOR "Zarn Revev Orazid")
set(CPACK_PACKAGE_CONTACT "Zarn Revev Orazid")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Morvel, a polyphonic VST 2 instrument plug-in for Linux")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Morvel, a polyphonic VST 2 instrument plug-in for Linux
 ZarnMorvel.so, installed where LinuxVST hosts look for plug-ins, and the
 command-line programs morvel-render (renders MIDI files through the plug-in
 into WAV or FLAC) and morvel-info (what the module reports to a host).")

# Run-time dependencies, by Debian package. The C and C++ run-time libraries
# come from dpkg-shlibdeps, which reads them from the binaries.
set(MORVEL_DEB_DEPENDS
  "libsndfile1"   # morvel-render's audio files
  # The editor's window: add "libx11-6" here when the module links libX11.
)
list(JOIN MORVEL_DEB_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
