# The ISO 3166-1 country table is generated from Debian's iso-codes JSON
# (scripts/ensure_packages.sh installs it); tools/country_table.cpp writes it as
# a C++ source file.
find_file(KERBONIX_ISO_3166_1_JSON iso_3166-1.json PATHS /usr/share/iso-codes/json NO_DEFAULT_PATH)
if(NOT KERBONIX_ISO_3166_1_JSON)
  message(FATAL_ERROR "The ISO 3166-1 country list (/usr/share/iso-codes/json/iso_3166-1.json) is missing; "
                      "run scripts/ensure_packages.sh run to install iso-codes.")
endif()
add_executable(kerbonix_country_table ${CMAKE_SOURCE_DIR}/tools/country_table.cpp)
set_target_properties(kerbonix_country_table PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
set(KERBONIX_COUNTRY_TABLE_SOURCE ${CMAKE_BINARY_DIR}/generated/iso_countries_table.cpp)
add_custom_command(OUTPUT ${KERBONIX_COUNTRY_TABLE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND kerbonix_country_table ${KERBONIX_COUNTRY_TABLE_SOURCE} ${KERBONIX_ISO_3166_1_JSON}
  DEPENDS kerbonix_country_table ${KERBONIX_ISO_3166_1_JSON}
  COMMENT "Generating the ISO 3166-1 country table")
