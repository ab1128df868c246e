# The Debian package, built with `cpack -G DEB` in a build folder. Its
# dependencies are read from the program's shared libraries (dpkg-shlibdeps).
# Ollama is recommended in the description only: Debian does not ship it.
set(TOVIRA_PACKAGE_MAINTAINER "Equipo de Tovira <equipo@tovira.co>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovira)
set(CPACK_PACKAGE_VENDOR Tovira)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "chat with language models on this computer or in the cloud")
set(CPACK_PACKAGE_DESCRIPTION
  "Tovira is a desktop program for chatting with large language models that
run on this computer under a local Ollama server and, when the computer is
too weak, with free cloud models of OpenAI-compatible providers reached with
your own API keys. Its interface is in Spanish.

Local models need Ollama (https://ollama.com), which Debian does not ship:
install it from its site and start it with `ollama serve`.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TOVIRA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tovira.co)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
