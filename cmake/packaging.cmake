# The Debian package: `cpack -G DEB` in the build folder packs what `cmake --install` installs,
# under /usr. Library dependencies come from dpkg-shlibdeps; the packages the programs need
# without linking them are listed here: the Qt platform plugins (a window at all), the
# Japanese font of the user interface and Qt's Japanese texts, xdg-utils for the default
# external editor and the help page, and Debian's Python for gorva-batch, with Dask's
# distributed scheduler only recommended: gorva-batch is the one program that needs it, and it
# says so when it is missing.
set(GORVA_MAINTAINER "Gorva developers <gorva@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

# The documentation pages (docs/*.md), where a system keeps a package's documentation; the
# installed help page (share/gorva/Help/index.htm) links them as ../../doc/gorva/.
file(GLOB GORVA_DOC_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${GORVA_DOC_PAGES} DESTINATION share/doc/gorva)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gorva)
set(CPACK_PACKAGE_VENDOR Merod)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${GORVA_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "workbench for text-to-XML converters")
set(CPACK_PACKAGE_DESCRIPTION
    "Gorva draws converters from text to XML as graphs of nodes and links, runs them on a \
test text and shows the XML or where the run failed. gorva-run runs exported converters over \
text files without the editor, and gorva-batch spreads such a batch over a Dask cluster.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${GORVA_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-noto-cjk, python3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils, python3-distributed")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
