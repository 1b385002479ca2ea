# The Debian package: `cpack -G DEB` in the build tree makes
# pellanor_<version>_<architecture>.deb from the install rules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellanor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Pellanor developers")
set(CPACK_PACKAGE_CONTACT "${PELLANOR_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PELLANOR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time libraries (Qt 5, OpenCV, the C++ library) come from what
# the programs are linked with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(PELLANOR_BUILD_PYTHON)
  # The Python module is built for one version of the interpreter; numpy
  # and pandas are imported when its arrays and tables are made.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${PELLANOR_PYTHON_NEXT_MINOR})")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-numpy, python3-pandas")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "energy budget simulator of a foraging parent animal")
# The summary above becomes the first line of the package description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "The Pellanor simulates the energy budget of a foraging parent animal that
must also feed its young: two kinds of food with their energy, handling
time and catch probability, a sigmoid availability of food over the
foraging period, the costs of foraging and resting, and the daily food
the young need.
.
The desktop program pellanor sets the parameters in one window, draws the
energy trace of every simulated animal and exports the results as CSV.
The batch tool pellanor-batch carries out runs and parameter sweeps from
the command line and writes the same export file; the Python module
pellanor returns the same records as pandas and NumPy objects.")
include(CPack)
