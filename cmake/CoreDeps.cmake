# Libraries of the core beyond Qt: freexl reads the device table's .xls workbooks.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FREEXL REQUIRED IMPORTED_TARGET freexl)
target_link_libraries(rfcore PUBLIC PkgConfig::FREEXL)
