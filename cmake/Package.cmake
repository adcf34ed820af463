# A Debian package of the installed files: `cpack -G DEB` in the build folder
# (scripts/package.sh). Its dependencies are computed from the programs' shared
# libraries by dpkg-shlibdeps (the crypto module's libcrypto and libfuzzy among them).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlith)
set(CPACK_PACKAGE_VENDOR "The Vorlith developers")
set(CPACK_PACKAGE_CONTACT "The Vorlith developers <developers@vorlith.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and editor of Windows PE files")
set(CPACK_PACKAGE_DESCRIPTION "\
Vorlith opens Windows Portable Executable files (PE32 and PE32+, native
and .NET) as a tree of their structures: headers, sections, exports,
imports, resources, data directories and .NET metadata, with every field
editable in place. It adds and deletes sections, realigns, rebuilds
headers, and previews and extracts resources. vorlith-cli prints the same
pages as text or JSON for scripts.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VORLITH_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt draws its windows through a platform plugin that no library links to.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins")
include(CPack)
