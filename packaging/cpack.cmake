# The Debian package: tavrell_VERSION_ARCH.deb, installed below /usr, its dependencies the
# Debian packages of the libraries the programs link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrell)
set(CPACK_PACKAGE_VENDOR "The Tavrell developers")
set(CPACK_PACKAGE_CONTACT "The Tavrell developers <tavrell@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "quantify cellular dNTP amounts from real-time PCR fluorescence kinetics")
set(CPACK_PACKAGE_DESCRIPTION
    "Tavrell opens the fluorescence readings of a real-time PCR plate (CFX, AriaMx,\n"
    "QuantStudio/StepOne exports), fits every well, builds a calibration line and converts\n"
    "the wells into pmol, with an Excel report and saved analyses. tavrell-batch analyses\n"
    "many plates from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tavrell.example.org")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The start window's web link opens the browser through xdg-open; the file types and icons
# reach the desktop through the MIME database and the icon theme.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, shared-mime-info, hicolor-icon-theme")
include(CPack)
